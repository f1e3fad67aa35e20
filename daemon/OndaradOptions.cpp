#include "daemon/OndaradOptions.h"

#include <charconv>
#include <limits>
#include <optional>

namespace ondara::daemon {

namespace {

constexpr const char* kDefaultStateDirectory = "/var/lib/ondara";
constexpr size_t kMostClients = 65536;
constexpr unsigned kLongestIdleLimit = 86400;
constexpr unsigned kLongestAutosaveInterval = 1440;

template <class Number>
std::optional<Number> wholeNumber(const std::string& text, Number lowest, Number highest) {
    unsigned long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
        value < lowest || value > highest) {
        return std::nullopt;
    }
    return static_cast<Number>(value);
}

} // namespace

std::string ondaradUsage() {
    return "usage: ondarad [--port N] [--address ADDRESS] [--state-directory DIR] [--max-clients "
           "N]\n"
           "               [--max-clients-per-address N] [--idle-limit SECONDS]\n"
           "               [--autosave-interval MINUTES]\n"
           "               [--metrics ADDRESS:PORT] [--allow-failure-simulation]\n"
           "       ondarad --help | --version\n"
           "Vends this computer's acquisition center to monitors on other computers over TCP\n"
           "and advertises it by DNS-SD (\"_ondaranet._tcp\").\n"
           "  --port N                    TCP port to listen on (default 37037; 0 picks a free "
           "one)\n"
           "  --address ADDRESS           listen on this IPv4 or IPv6 address only (default: all)\n"
           "  --state-directory DIR       where the history file is kept\n"
           "                              (default: $STATE_DIRECTORY, else /var/lib/ondara)\n"
           "  --max-clients N             most clients served at once (default 1024)\n"
           "  --max-clients-per-address N most clients served at once from one address, an IPv6\n"
           "                              network of /64 counting as one (default 16)\n"
           "  --idle-limit SECONDS        close a client's connection after it said nothing\n"
           "                              for this long (default 150)\n"
           "  --autosave-interval MINUTES save the history file this often (default 5; 0: only\n"
           "                              when stopping); it is saved on SIGTERM and SIGINT too\n"
           "  --metrics ADDRESS:PORT      serve the readings to monitoring systems over HTTP\n"
           "                              at /metrics, in the OpenMetrics text format\n"
           "                              (\"127.0.0.1:9100\", \"[::1]:9100\"; default: off)\n"
           "  --allow-failure-simulation  let clients ask for a simulated failure (testing only)\n"
           "  --help                      print this text\n"
           "  --version                   print the version\n"
           "Reads the running computer, or the simulated machine that ONDARA_MACHINE names.\n"
           "Logs to standard error; stops on SIGTERM or SIGINT.\n";
}

std::variant<OndaradOptions, std::string>
parseOndaradOptions(const std::vector<std::string>& arguments,
                    const char* stateDirectoryFromEnvironment) {
    OndaradOptions options;
    if (stateDirectoryFromEnvironment != nullptr && stateDirectoryFromEnvironment[0] != '\0') {
        // systemd lists one folder per StateDirectory= entry, separated by colons.
        const std::string folders = stateDirectoryFromEnvironment;
        options.stateDirectory = folders.substr(0, folders.find(':'));
    } else {
        options.stateDirectory = kDefaultStateDirectory;
    }
    for (size_t index = 0; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        const bool takesValue = argument == "--port" || argument == "--address" ||
                                argument == "--state-directory" || argument == "--max-clients" ||
                                argument == "--max-clients-per-address" ||
                                argument == "--idle-limit" || argument == "--autosave-interval" ||
                                argument == "--metrics";
        if (takesValue && index + 1 == arguments.size()) {
            return "option " + argument + " needs a value";
        }
        if (argument == "--help" || argument == "-h") {
            options.help = true;
        } else if (argument == "--version") {
            options.version = true;
        } else if (argument == "--allow-failure-simulation") {
            options.allowFailureSimulation = true;
        } else if (argument == "--port") {
            const auto port =
                wholeNumber<uint16_t>(arguments[++index], 0, std::numeric_limits<uint16_t>::max());
            if (!port) {
                return "invalid port \"" + arguments[index] + "\" (0 to 65535)";
            }
            options.port = *port;
        } else if (argument == "--address") {
            options.address = arguments[++index];
        } else if (argument == "--state-directory") {
            options.stateDirectory = arguments[++index];
            if (!options.stateDirectory.starts_with('/')) {
                return "the state directory must be an absolute path";
            }
        } else if (argument == "--metrics") {
            const auto metrics =
                parseHostAndPort(arguments[++index], std::nullopt, PortUse::Listen);
            if (const auto* problem = std::get_if<std::string>(&metrics)) {
                return "invalid metrics address: " + *problem;
            }
            options.metrics = std::get<HostAndPort>(metrics);
        } else if (argument == "--max-clients") {
            const auto clients = wholeNumber<size_t>(arguments[++index], 1, kMostClients);
            if (!clients) {
                return "invalid number of clients \"" + arguments[index] + "\" (1 to 65536)";
            }
            options.maximumClients = *clients;
        } else if (argument == "--max-clients-per-address") {
            const auto clients = wholeNumber<size_t>(arguments[++index], 1, kMostClients);
            if (!clients) {
                return "invalid number of clients \"" + arguments[index] + "\" (1 to 65536)";
            }
            options.maximumClientsPerAddress = *clients;
        } else if (argument == "--idle-limit") {
            const auto seconds = wholeNumber<unsigned>(arguments[++index], 1, kLongestIdleLimit);
            if (!seconds) {
                return "invalid idle limit \"" + arguments[index] + "\" (1 to 86400 seconds)";
            }
            options.idleLimitSeconds = *seconds;
        } else if (argument == "--autosave-interval") {
            const auto minutes =
                wholeNumber<unsigned>(arguments[++index], 0, kLongestAutosaveInterval);
            if (!minutes) {
                return "invalid autosave interval \"" + arguments[index] + "\" (0 to 1440 minutes)";
            }
            options.autosaveMinutes = *minutes;
        } else {
            return "unknown argument \"" + argument + "\"";
        }
    }
    return options;
}

} // namespace ondara::daemon
