#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "hardware/OndaraFamilies.h"
#include "hardware/machine/KTRMachineInfo.h"
#include "platform/PlatformFromEnvironment.h"
#include "presentation/LocalizedNumbers.h"
#include "presentation/PreferenceStore.h"
#include "settings/HistoryWindow.h"
#include "settings/SensorSnapshot.h"
#include "settings/SettingsCommand.h"
#include "settings/SettingsWindow.h"

namespace {

// How long this computer's acquisition service is given to describe its sensors.
constexpr double kLocalSnapshotSeconds = 15;

} // namespace

int main(int argc, char* argv[]) {
    using namespace ondara;
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    try {
        platform::install(platform::platformFromEnvironment());
    } catch (const platform::PlatformError& error) {
        std::cerr << "ondara-settings: " << error.what() << '\n';
        return 3;
    }
    cli::registerMonitorSensorFamilies();

    // The user's folders are looked up once, here, and handed down.
    const auto folders = platform::UserFolders::ofThisProcess();
    auto store = std::make_shared<PreferenceStore>(PreferenceStore::defaultFolder(folders));
    settings::SettingsContext context{
        store->domain(settings::kMasterDomain),
        KTRMachineInfo::sharedMachineInfo()->machineSerialNumber(),
        [dataFolder = folders.dataHome]() -> KTRGauge::Client {
            KTRMonitoringClientOptions options;
            options.captureThread.localCenterOptions.userDataFolder = dataFolder;
            auto snapshot =
                settings::SensorSnapshot::ofComputer("", 0, kLocalSnapshotSeconds, options);
            if (!snapshot) {
                std::cerr << "ondara-settings: cannot read the sensors of this computer\n";
                return nullptr;
            }
            return std::make_shared<settings::SensorSnapshot>(std::move(*snapshot));
        },
        folders.dataHome,
        decimalSeparatorOfUsersLocale(),
        store->domain(PreferenceStore::kTrayBundleIdentifier)};
    if (arguments == std::vector<std::string>{"--history"}) {
        return settings::runHistoryWindow(argc, argv, context);
    }
    if (settings::isCommandLine(arguments)) {
        return settings::runSettingsCommand(arguments, context, std::cout, std::cerr);
    }
    return settings::runSettingsWindow(argc, argv, context);
}
