#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace ondara {

// A computer to connect to, or an address to listen on, as a person types it.
struct HostAndPort {
    std::string host; // a host name or an IP address; an IPv6 address without brackets
    uint16_t port = 0;

    friend bool operator==(const HostAndPort&, const HostAndPort&) = default;
};

// Nobody can connect to port 0; a server told to listen there takes a port
// the system chooses.
enum class PortUse { Connect, Listen };

// A host name (letters, digits, "-" and "_" in labels of at most 63
// characters between dots, 253 characters in all, a final dot allowed), an
// IPv4 address or an IPv6 address (with its zone, "fe80::1%eth0", where it
// has one). Nothing else: no port, no brackets, no white space, none of the
// address forms of other libraries ("unix:/path").
bool isHostText(std::string_view text);

// "HOST", "HOST:PORT", "[IPV6]", "[IPV6]:PORT", or an IPv6 address alone.
// A text without a port takes `defaultPort`; without a default it must name
// one. The host and port, or what is wrong with the text.
std::variant<HostAndPort, std::string> parseHostAndPort(std::string_view text,
                                                        std::optional<uint16_t> defaultPort,
                                                        PortUse use = PortUse::Connect);

} // namespace ondara
