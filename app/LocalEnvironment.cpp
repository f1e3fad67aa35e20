#include "app/LocalEnvironment.h"

#include <cstdlib>
#include <system_error>

#include "app/LoginItems.h"
#include "app/MonitoringClientAdapter.h"
#include "client/X86DriverEnvironment.h"
#include "hardware/machine/KTRMachineInfo.h"
#include "presentation/LocalizedNumbers.h"
#include "presentation/SettingsTable.h"

namespace ondara::app {

namespace {

// The last day of the computers this version was made for.
constexpr auto kHardwareSupportLimit = std::chrono::seconds(1388448000); // 2013-12-31

} // namespace

AppEnvironment localAppEnvironment(const KTRMonitoringClientEnvironment& clients,
                                   const platform::UserFolders& folders,
                                   std::shared_ptr<PreferenceStore> preferences,
                                   KTRMonitoringClientOptions options) {
    AppEnvironment environment;
    std::error_code error;
    environment.bundlePath = std::filesystem::read_symlink("/proc/self/exe", error);
    environment.preferenceStore = std::move(preferences);
    environment.autostartFolder = LoginItems::defaultFolder(folders);
    const char* path = std::getenv("PATH");
    environment.programSearchPath = LoginItems::searchPathOf(path ? path : "");
    options.captureThread.localCenterOptions.userDataFolder = folders.dataHome;
    const auto machine = KTRMachineInfo::sharedMachineInfo();
    environment.localSerialNumber = machine->machineSerialNumber();
    environment.localModelCode = machine->appleModelCode();
    // Linux has the login items of XDG autostart, whatever Mac OS X version
    // the machine document names.
    environment.operatingSystemVersionCode = 0;
    environment.x86Driver = currentX86DriverEnvironment();
    environment.hardwareSupportLimit = AppEnvironment::Date(kHardwareSupportLimit);
    environment.decimalSeparator = ondara::decimalSeparatorOfUsersLocale();
    environment.makeClient = [clients, options](const std::string& applicationName,
                                                const std::string& host, uint16_t port) {
        return MonitoringClientAdapter::create(applicationName, host, port, clients, options);
    };
    return environment;
}

platform::Dictionary liteUserDefaults(PreferenceStore& preferences) {
    const auto master = PreferenceStore::masterDomainForBundleIdentifier(kLiteBundleIdentifier);
    const auto domain = master ? preferences.domain(*master) : nullptr;
    return domain ? preferences::sensorLibrarySwitches(domain->dictionaryRepresentation())
                  : platform::Dictionary();
}

} // namespace ondara::app
