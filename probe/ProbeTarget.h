#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ondara::probe {

// A remote computer as the commands that reach one take it: HOST, HOST:PORT,
// [IPV6]:PORT or a bare IPv6 address; the port is the acquisition service's
// default when none is given.
struct ProbeTarget {
    std::string host;
    uint16_t port = 0;
};

// None for text that names no host, or a port that is not 1 to 65535.
std::optional<ProbeTarget> parseProbeTarget(const std::string& text);

} // namespace ondara::probe
