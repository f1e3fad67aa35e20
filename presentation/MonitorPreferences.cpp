#include "presentation/MonitorPreferences.h"

#include "presentation/KTRUserDefaultsProxy.h"
#include "presentation/KnownRemoteConnections.h"
#include "presentation/PreferenceValues.h"

namespace preferences = ondara::preferences;

namespace {

// An interval of 1 to 3600 seconds; stored values compare as unsigned, so a
// negative one is very long.
uint32_t intervalInSeconds(int32_t stored) {
    return preferences::clamped<uint32_t>(static_cast<uint32_t>(stored), 1, 3600);
}

} // namespace

MonitorPreferences::MonitorPreferences(std::string localSerialNumber)
    : localSerialNumber_(std::move(localSerialNumber)) {}

void MonitorPreferences::readPreferences() {
    const int32_t version =
        KTRUserDefaultsProxy::standardUserDefaults().integerForKey("PreferencesVersion");
    if (version == 1) {
        importVersion1();
    } else if (version < 2) {
        firstLaunch_ = true; // the full edition never ran here
    } else {
        readVersion2();
    }
}

void MonitorPreferences::importVersion1() {
    const auto defaults = KTRUserDefaultsProxy::standardUserDefaults();
    temperatureOutputUnit_ = defaults.integerForKey("TemperatureUnit");
    updateInterval_ = intervalInSeconds(defaults.integerForKey("UpdateInterval"));
    const int32_t startupWindows = defaults.integerForKey("StartupWindowMask");
    standardWindowOpen_ = (startupWindows & 1) != 0;
    screenWindowOpen_ = (startupWindows & 2) != 0;
    numberOfDockValues_ = (startupWindows & 4) != 0 ? 1 : 0;
    historyWindowsOpen_ = (startupWindows & 8) != 0;
    numberOfMenuBarValues_ = (startupWindows & 16) != 0 ? 1 : 0;
    voiceMode_ = defaults.boolForKey("TalkingThermometer") ? 2 : 1;
    preferencesByMachine_.insert_or_assign(
        localSerialNumber_, MachinePreferences::machinePreferencesFromUserDefaultsVersion1());
    firstLaunch_ = true;
}

void MonitorPreferences::readVersion2() {
    const auto defaults = KTRUserDefaultsProxy::standardUserDefaults();
    for (auto& [serialNumber, set] :
         MachinePreferences::allMachinePreferencesFromUserDefaultsWithKey("MachinePreferences",
                                                                          localSerialNumber_)) {
        preferencesByMachine_.insert_or_assign(serialNumber, std::move(set));
    }
    // A missing key reads as NO or 0, except where it is said otherwise.
    const auto flag = [&](const char* key, bool missing = false) {
        return defaults.objectForKey(key) ? defaults.boolForKey(key) : missing;
    };
    const auto number = [&](const char* key) {
        return static_cast<uint32_t>(defaults.integerForKey(key));
    };
    temperatureOutputUnit_ = defaults.integerForKey("TemperatureUnit");
    suppressesSplashWindow_ = flag("SuppressesSplashWindow");
    graphsZoomValueRange_ = flag("GraphsZoomValueRange");
    displayAbsoluteTimes_ = flag("DisplayAbsoluteHistoryTimes");
    reconnectClientsOnLaunch_ = flag("ReconnectClientsAtLaunchTime", true);
    disableSleepWarnings_ = flag("DisableSleepWarnings");
    showPositiveBatteryCurrents_ = flag("ShowPositiveBatteryCurrents", true);
    updateInterval_ = intervalInSeconds(defaults.integerForKey("UpdateInterval"));
    smartUpdateInterval_ = intervalInSeconds(
        defaults.integerForKey("SMARTUppdateInterval")); // the full edition's spelling
    diskSaverInterval_ = std::min<uint32_t>(number("SMARTDiskSaverInterval"), 3600);
    autosaveHistoryMinutes_ = std::min<uint32_t>(number("AutosaveHistory"), 1440);
    numberOfDockValues_ = std::min<uint8_t>(static_cast<uint8_t>(number("DockValueMode")), 2);
    numberOfMenuBarValues_ = std::min<uint8_t>(static_cast<uint8_t>(number("MenuBarValueMode")), 8);
    voiceMode_ = defaults.integerForKey("VoiceMode");
    x86DriverDialogVersionCode_ = number("NoX86DialogVersionCode");
    const uint32_t policy = number("SMCSensorAccessPolicy");
    smcAccessPolicy_ = policy >= 3 ? 0 : static_cast<int32_t>(policy);
    standardWindowOpen_ = flag("SensorWindowOpen");
    screenWindowOpen_ = flag("FloatingWindowOpen");
    overviewOpen_ = flag("OverviewOpen");
    systemInfoOpen_ = flag("SystemInfoOpen");
    batteryInfoOpen_ = flag("BatteryInfoOpen");
    historyWindowsOpen_ = flag("HistoryWindowsOpen");
    minMaxWindowOpen_ = flag("ExtremeValuesWindowOpen");
    displayInfoOpen_ = flag("DisplayInfoOpen");
    if (const auto known = defaults.objectForKey("KnownRemoteConnections")) {
        for (auto& [serialNumber, connection] : ondara::knownRemoteConnections(*known)) {
            knownConnectionInfo_.insert_or_assign(serialNumber, std::move(connection));
        }
    }
    firstLaunch_ = false;
}

std::shared_ptr<MachinePreferences>
MonitorPreferences::preferencesForMachineWithSerialNumber(const std::string& serialNumber) const {
    const auto found = preferencesByMachine_.find(serialNumber);
    return found != preferencesByMachine_.end() ? found->second : nullptr;
}

std::optional<std::vector<std::string>> MonitorPreferences::listOfSerialsToReconnect() const {
    const auto stored =
        KTRUserDefaultsProxy::standardUserDefaults().objectForKey("ActiveRemoteConnections");
    return stored ? preferences::stringArrayValue(*stored) : std::nullopt;
}

void MonitorPreferences::addHostIdentification(const std::optional<std::string>& hostIdentification,
                                               uint16_t portNumber,
                                               const std::optional<std::string>& serialNumber) {
    if (!hostIdentification || !serialNumber) {
        return;
    }
    knownConnectionInfo_.insert_or_assign(*serialNumber,
                                          std::make_pair(*hostIdentification, portNumber));
}

bool MonitorPreferences::getHostIdentification(
    std::string* hostIdentification, uint16_t* portNumber,
    const std::optional<std::string>& serialNumber) const {
    if (!serialNumber) {
        return false;
    }
    const auto found = knownConnectionInfo_.find(*serialNumber);
    if (found == knownConnectionInfo_.end()) {
        return false;
    }
    if (hostIdentification) {
        *hostIdentification = found->second.first;
    }
    if (portNumber) {
        *portNumber = found->second.second;
    }
    return true;
}
