#include "app/LiteOptions.h"

#include <cstdlib>

#include "system/HostAndPort.h"

namespace ondara::app {

namespace {

// Where ondarad listens unless told otherwise.
constexpr uint16_t kDefaultPort = 37037;

} // namespace

const char* liteUsage() {
    return "usage: OndaraLite [--headless] [--connect HOST[:PORT]]... [--quit-after SECONDS]\n"
           "                  [--print-state]\n"
           "  --headless      run without a display: print the title, the menu and alerts\n"
           "  --connect       monitor the ondarad of HOST as well (port 37037 by default)\n"
           "  --quit-after    end after SECONDS\n"
           "  --print-state   (tray) print how the readings are shown (the panel's label,\n"
           "                  or each tray icon's place) and the menu on every update\n";
}

std::variant<LiteOptions, std::string> parseLiteOptions(const std::vector<std::string>& arguments) {
    LiteOptions options;
    for (size_t index = 0; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        const bool hasValue = index + 1 < arguments.size();
        if (argument == "--headless") {
            options.headless = true;
        } else if (argument == "--print-state") {
            options.printState = true;
        } else if (argument == "--help" || argument == "-h") {
            options.help = true;
        } else if (argument == "--connect" && hasValue) {
            const auto target = parseHostAndPort(arguments[++index], kDefaultPort);
            if (const auto* problem = std::get_if<std::string>(&target)) {
                return "not a host and port: " + *problem;
            }
            const auto& [host, port] = std::get<HostAndPort>(target);
            options.connect.emplace_back(host, port);
        } else if (argument == "--quit-after" && hasValue) {
            const std::string& text = arguments[++index];
            char* end = nullptr;
            const double seconds = std::strtod(text.c_str(), &end);
            if (text.empty() || end != text.c_str() + text.size() || !(seconds > 0) ||
                !(seconds <= 86400)) {
                return "not a number of seconds: " + text;
            }
            options.quitAfter = seconds;
        } else if (argument.starts_with("-psn_") || argument.starts_with("-qwindow") ||
                   argument == "-platform") {
            // Qt's own options are Qt's.
            if (argument == "-platform" && hasValue) {
                ++index;
            }
        } else {
            return "unknown argument: " + argument;
        }
    }
    return options;
}

} // namespace ondara::app
