#include "system/HostAddressLookUp.h"

#include <algorithm>
#include <exception>

#include "messaging/AnswerFromThread.h"
#include "system/NetworkAddress.h"

namespace ondara {

kj::Promise<std::vector<std::string>> addressesOfHost(kj::UnixEventPort& events, std::string host,
                                                      ResolverFunction resolver) {
    // A link-local address keeps its zone ("fe80::1%eth0").
    if (NetworkAddress::fromText(host.substr(0, host.find('%')))) {
        return std::vector<std::string>{host};
    }
    using Answer = AnswerFromThread<std::vector<std::string>>;
    auto [answer, sender] = Answer::make(events);
    const bool started =
        resolver && startResolverThread([sender = sender, resolver, host] {
            std::vector<std::string> addresses;
            try {
                addresses = resolver({ResolverQuery::Kind::name, host}).addresses;
            } catch (const std::exception&) {
                // As a name service that knows no such host.
            }
            std::stable_partition(addresses.begin(), addresses.end(), [](const std::string& text) {
                return text.find(':') == std::string::npos;
            });
            sender.send(std::move(addresses));
        });
    if (!started) {
        return std::vector<std::string>();
    }
    return kj::mv(answer);
}

} // namespace ondara
