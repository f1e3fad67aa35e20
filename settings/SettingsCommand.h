#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "presentation/KTRGauge.h"
#include "presentation/PreferenceDomain.h"

namespace ondara::settings {

// The full edition's preference domain, which the tray reads.
inline constexpr char kMasterDomain[] = "org.ondara.Ondara";

// What the command line and the window work on.
struct SettingsContext {
    std::shared_ptr<PreferenceDomain> domain;
    std::string localSerialNumber;
    // The sensors of this computer, asked for only when a first start has to
    // make this computer's settings; none when they cannot be read.
    std::function<KTRGauge::Client()> localSensors;
    // The user's data folder, where this computer's acquisition service
    // keeps its history file; none: the service looks it up.
    std::optional<std::filesystem::path> userDataFolder = std::nullopt;
    // How readings write their numbers: the user's decimal separator
    // (ondara::decimalSeparatorOfUsersLocale).
    std::string decimalSeparator = ".";
    // OndaraLite's own domain, read for the remote computers it connected;
    // none: only the full edition's are known.
    std::shared_ptr<PreferenceDomain> trayDomain = nullptr;
};

// Whether the arguments ask for the command-line form rather than the window.
bool isCommandLine(const std::vector<std::string>& arguments);

// The command-line form:
//   --get KEY            the value of a setting as the tray reads it
//   --set KEY VALUE      changes a setting
//   --tray [SENSOR-ID…]  the sensors the tray shows, in order; the others of
//                        the menu-bar list move to the menu
//   --list               the sensors of this computer's settings (without
//                        any, those a first start would make, unsaved)
//   --help               the usage text, with every key and what it takes
// Exit status 0 on success, 1 when the settings cannot be written, 2 for
// wrong arguments.
int runSettingsCommand(const std::vector<std::string>& arguments, const SettingsContext& context,
                       std::ostream& out, std::ostream& err);

} // namespace ondara::settings
