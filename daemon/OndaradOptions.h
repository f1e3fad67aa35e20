#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace ondara::daemon {

// What ondarad is told on its command line.
struct OndaradOptions {
    uint16_t port = 37037;
    std::string address; // empty: every address
    std::string stateDirectory;
    size_t maximumClients = 1024;
    size_t maximumClientsPerAddress = 16; // an IPv6 network of /64 counts as one address
    unsigned idleLimitSeconds = 150;      // how long a connected peer may say nothing
    std::string metricsAddress;           // "ADDRESS:PORT" of the metrics server; empty: none
    bool allowFailureSimulation = false;
    bool help = false;
    bool version = false;
};

// The host and port of an "ADDRESS:PORT" text ("127.0.0.1:9100",
// "[::1]:9100", "localhost:9100"), an IPv6 address without its brackets; none
// when it has no port or an address that cannot be one.
std::optional<std::pair<std::string, uint16_t>> hostAndPort(const std::string& text);

// The usage text that --help prints.
std::string ondaradUsage();

// The options, or the message for an argument that cannot be used.
// `stateDirectoryFromEnvironment` is systemd's $STATE_DIRECTORY, if set.
std::variant<OndaradOptions, std::string>
parseOndaradOptions(const std::vector<std::string>& arguments,
                    const char* stateDirectoryFromEnvironment);

} // namespace ondara::daemon
