#include "app/LocalEnvironment.h"

#include <system_error>

#include "app/LoginItems.h"
#include "app/MonitoringClientAdapter.h"
#include "client/X86DriverEnvironment.h"
#include "hardware/machine/KTRMachineInfo.h"
#include "presentation/KTRUserDefaultsProxy.h"
#include "presentation/LocalizedNumbers.h"

namespace ondara::app {

namespace {

// The last day of the computers this version was made for.
constexpr auto kHardwareSupportLimit = std::chrono::seconds(1388448000); // 2013-12-31

} // namespace

AppEnvironment localAppEnvironment(const KTRMonitoringClientEnvironment& clients,
                                   KTRMonitoringClientOptions options) {
    AppEnvironment environment;
    std::error_code error;
    environment.bundlePath = std::filesystem::read_symlink("/proc/self/exe", error);
    environment.preferenceStore =
        std::make_shared<PreferenceStore>(PreferenceStore::defaultFolder());
    environment.autostartFolder = LoginItems::defaultFolder();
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

void useUserPreferences(const AppEnvironment& environment) {
    KTRUserDefaultsProxy::usePreferenceStore(environment.preferenceStore,
                                             environment.bundleIdentifier);
}

std::optional<std::pair<std::string, uint16_t>> parseHostAndPort(const std::string& text,
                                                                 uint16_t defaultPort) {
    std::string host = text;
    std::string port;
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string::npos || (close + 1 < text.size() && text[close + 1] != ':')) {
            return std::nullopt;
        }
        host = text.substr(1, close - 1);
        port = close + 2 <= text.size() ? text.substr(std::min(close + 2, text.size())) : "";
    } else if (const auto colon = text.find(':');
               colon != std::string::npos && text.find(':', colon + 1) == std::string::npos) {
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    if (host.empty() || port.size() > 5 ||
        port.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    const unsigned long number = port.empty() ? defaultPort : std::stoul(port);
    if (number == 0 || number > 65535) {
        return std::nullopt;
    }
    return std::pair(host, uint16_t(number));
}

} // namespace ondara::app
