#include "probe/ProbeTarget.h"

#include <charconv>

#include "acquisition/KTRDataAcquisitionCenter.h"

namespace ondara::probe {

std::optional<ProbeTarget> parseProbeTarget(const std::string& text) {
    std::string host = text;
    std::string port;
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string::npos) {
            return std::nullopt;
        }
        host = text.substr(1, close - 1);
        const std::string rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') {
                return std::nullopt;
            }
            port = rest.substr(1);
        }
    } else if (const auto colon = text.find(':');
               colon != std::string::npos && text.find(':', colon + 1) == std::string::npos) {
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    ProbeTarget target{host, KTRDataAcquisitionCenter::defaultNetworkPortNumber()};
    if (host.empty()) {
        return std::nullopt;
    }
    if (!port.empty()) {
        unsigned number = 0;
        const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
        if (error != std::errc() || end != port.data() + port.size() || number < 1 ||
            number > 65535) {
            return std::nullopt;
        }
        target.port = uint16_t(number);
    }
    return target;
}

} // namespace ondara::probe
