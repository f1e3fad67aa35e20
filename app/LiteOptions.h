#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/UserFolders.h"
#include "presentation/PreferenceStore.h"

namespace ondara::app {

// The command line of OndaraLite.
struct LiteOptions {
    bool headless = false;
    bool help = false;
    // Remote computers to monitor from the start.
    std::vector<std::pair<std::string, uint16_t>> connect;
    // Ends the program after this many seconds (tests, benchmarks).
    std::optional<double> quitAfter;
    // The tray prints how it shows the readings and its menu on every update.
    bool printState = false;
};

inline constexpr int kExitUsage = 64;

// The options, or a message saying what is wrong.
std::variant<LiteOptions, std::string> parseLiteOptions(const std::vector<std::string>& arguments);
const char* liteUsage();

// Runs OndaraLite without a display until it ends, with the user's folders
// and preference domains; answers the exit status.
int runHeadless(const LiteOptions& options, const platform::UserFolders& folders,
                std::shared_ptr<PreferenceStore> preferences);

} // namespace ondara::app
