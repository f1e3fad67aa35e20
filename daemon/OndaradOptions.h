#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "system/HostAndPort.h"

namespace ondara::daemon {

// What ondarad is told on its command line.
struct OndaradOptions {
    uint16_t port = 37037;
    std::string address; // empty: every address
    std::string stateDirectory;
    size_t maximumClients = 1024;
    size_t maximumClientsPerAddress = 16; // an IPv6 network of /64 counts as one address
    unsigned idleLimitSeconds = 150;      // how long a connected peer may say nothing
    unsigned autosaveMinutes = 5;         // between saves of the history file; 0: none
    std::optional<HostAndPort> metrics;   // where the metrics server listens; none: no server
    bool allowFailureSimulation = false;
    bool help = false;
    bool version = false;
};

// The usage text that --help prints.
std::string ondaradUsage();

// The options, or the message for an argument that cannot be used.
// `stateDirectoryFromEnvironment` is systemd's $STATE_DIRECTORY, if set.
std::variant<OndaradOptions, std::string>
parseOndaradOptions(const std::vector<std::string>& arguments,
                    const char* stateDirectoryFromEnvironment);

} // namespace ondara::daemon
