#include "system/HostAndPort.h"

#include <algorithm>
#include <initializer_list>

#include "sensors/PrintableText.h"
#include "system/KTRIPv6Address.h"

namespace ondara {

namespace {

constexpr size_t kLongestHostName = 253;
constexpr size_t kLongestLabel = 63;
// Interface names are shorter than IF_NAMESIZE (16) with its NUL.
constexpr size_t kLongestZone = 15;

bool isNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

// Also every dotted IPv4 form, whose labels are digits.
bool isHostName(std::string_view text) {
    if (text.ends_with('.')) {
        text.remove_suffix(1);
    }
    if (text.empty() || text.size() > kLongestHostName) {
        return false;
    }
    for (size_t start = 0; start <= text.size();) {
        const size_t end = std::min(text.find('.', start), text.size());
        const auto label = text.substr(start, end - start);
        if (label.empty() || label.size() > kLongestLabel || label.front() == '-' ||
            label.back() == '-' || !std::all_of(label.begin(), label.end(), isNameCharacter)) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

bool isIPv6Address(std::string_view text) {
    if (const auto percent = text.find('%'); percent != std::string_view::npos) {
        const auto zone = text.substr(percent + 1);
        if (zone.empty() || zone.size() > kLongestZone ||
            !std::all_of(zone.begin(), zone.end(),
                         [](char c) { return isNameCharacter(c) || c == '.'; })) {
            return false;
        }
        text = text.substr(0, percent);
    }
    return KTRIPv6Address::isValidAddress(text);
}

// A message of its pieces, with `text` quoted in place of each empty piece.
// Appended piece by piece: GCC 12 misreads "a" + b at -O3 as overlapping copies.
std::string message(std::string_view text, std::initializer_list<std::string_view> pieces) {
    std::string joined;
    for (const auto piece : pieces) {
        if (piece.empty()) {
            joined += '"';
            appendPrintableText(joined, text);
            joined += '"';
        } else {
            joined += piece;
        }
    }
    return joined;
}

std::optional<uint16_t> portNumber(std::string_view text, PortUse use) {
    if (text.empty() || text.size() > 5 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    unsigned long number = 0;
    for (const char digit : text) {
        number = number * 10 + unsigned(digit - '0');
    }
    if (number > 65535 || (number == 0 && use == PortUse::Connect)) {
        return std::nullopt;
    }
    return uint16_t(number);
}

} // namespace

bool isHostText(std::string_view text) {
    return isHostName(text) || isIPv6Address(text);
}

std::variant<HostAndPort, std::string>
parseHostAndPort(std::string_view text, std::optional<uint16_t> defaultPort, PortUse use) {
    if (text.empty()) {
        return std::string("no host given");
    }
    std::string_view host = text;
    std::optional<std::string_view> port;
    if (text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string_view::npos) {
            return message(text, {"an IPv6 address in brackets lacks its \"]\" in ", ""});
        }
        host = text.substr(1, close - 1);
        const auto rest = text.substr(close + 1);
        if (!rest.empty() && rest.front() != ':') {
            return message(text, {"only \":PORT\" may follow \"]\" in ", ""});
        }
        if (!isIPv6Address(host)) {
            return message(host, {"", " is no IPv6 address"});
        }
        if (!rest.empty()) {
            port = rest.substr(1);
        }
    } else if (isIPv6Address(text)) {
        // Its colons are the address's: it names no port.
        if (!defaultPort) {
            return "an IPv6 address takes brackets before its port ([ADDRESS]:PORT)";
        }
    } else if (const auto colon = text.rfind(':'); colon != std::string_view::npos) {
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    if (host.empty()) {
        return message(text, {"no host given in ", ""});
    }
    if (!isHostText(host)) {
        return message(host, {"", " is no host name or IP address"});
    }
    if (!port) {
        if (!defaultPort) {
            return message(text, {"no port given in ", "", " (HOST:PORT)"});
        }
        return HostAndPort{std::string(host), *defaultPort};
    }
    const auto number = portNumber(*port, use);
    if (!number) {
        return message(*port, {"invalid port ", "",
                               use == PortUse::Connect ? " (1 to 65535)" : " (0 to 65535)"});
    }
    return HostAndPort{std::string(host), *number};
}

} // namespace ondara
