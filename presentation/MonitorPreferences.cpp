#include "presentation/MonitorPreferences.h"

#include "presentation/KnownRemoteConnections.h"
#include "presentation/PreferenceValues.h"

using ondara::platform::Dictionary;
namespace preferences = ondara::preferences;
using preferences::setting;

const std::vector<MonitorPreferences::Field>& MonitorPreferences::globalFields() {
    using M = MonitorPreferences;
    static const std::vector<Field> fields{
        {setting("TemperatureUnit"), &M::temperatureOutputUnit_},
        {setting("SuppressesSplashWindow"), &M::suppressesSplashWindow_},
        {setting("GraphsZoomValueRange"), &M::graphsZoomValueRange_},
        {setting("DisplayAbsoluteHistoryTimes"), &M::displayAbsoluteTimes_},
        {setting("ReconnectClientsAtLaunchTime"), &M::reconnectClientsOnLaunch_},
        {setting("DisableSleepWarnings"), &M::disableSleepWarnings_},
        {setting("ShowPositiveBatteryCurrents"), &M::showPositiveBatteryCurrents_},
        {setting("UpdateInterval"), &M::updateInterval_},
        {setting("SMARTUppdateInterval"), &M::smartUpdateInterval_},
        {setting("SMARTDiskSaverInterval"), &M::diskSaverInterval_},
        {setting("AutosaveHistory"), &M::autosaveHistoryMinutes_},
        {setting("DockValueMode"), &M::numberOfDockValues_},
        {setting("MenuBarValueMode"), &M::numberOfMenuBarValues_},
        {setting("VoiceMode"), &M::voiceMode_},
        {setting("NoX86DialogVersionCode"), &M::x86DriverDialogVersionCode_},
        {setting("SMCSensorAccessPolicy"), &M::smcAccessPolicy_},
        {setting("SensorWindowOpen"), &M::standardWindowOpen_},
        {setting("FloatingWindowOpen"), &M::screenWindowOpen_},
        {setting("OverviewOpen"), &M::overviewOpen_},
        {setting("SystemInfoOpen"), &M::systemInfoOpen_},
        {setting("BatteryInfoOpen"), &M::batteryInfoOpen_},
        {setting("HistoryWindowsOpen"), &M::historyWindowsOpen_},
        {setting("ExtremeValuesWindowOpen"), &M::minMaxWindowOpen_},
        {setting("DisplayInfoOpen"), &M::displayInfoOpen_},
    };
    return fields;
}

MonitorPreferences::MonitorPreferences(std::shared_ptr<ondara::PreferenceDomain> domain,
                                       std::string localSerialNumber)
    : domain_(std::move(domain)), localSerialNumber_(std::move(localSerialNumber)) {
    for (const auto& field : globalFields()) {
        field.reset(*this);
    }
}

void MonitorPreferences::readPreferences() {
    // One reading of the file, so that a save of the full edition meanwhile
    // cannot mix two versions.
    const Dictionary stored = domain_ ? domain_->dictionaryRepresentation() : Dictionary();
    const auto version = preferences::readNumber(stored, setting("PreferencesVersion"));
    if (version == 1) {
        importVersion1(stored);
    } else if (version < 2) {
        firstLaunch_ = true; // the full edition never ran here
    } else {
        readVersion2(stored);
    }
}

void MonitorPreferences::importVersion1(const Dictionary& stored) {
    // Numbers and flags of the first form, read as user defaults read them.
    const auto number = [&](std::string_view key) {
        return static_cast<int32_t>(preferences::integerValue(stored, key).value_or(0));
    };
    temperatureOutputUnit_ =
        static_cast<int32_t>(preferences::readNumber(stored, setting("TemperatureUnit")));
    updateInterval_ =
        static_cast<uint32_t>(preferences::readNumber(stored, setting("UpdateInterval")));
    const int32_t startupWindows = number("StartupWindowMask");
    standardWindowOpen_ = (startupWindows & 1) != 0;
    screenWindowOpen_ = (startupWindows & 2) != 0;
    numberOfDockValues_ = (startupWindows & 4) != 0 ? 1 : 0;
    historyWindowsOpen_ = (startupWindows & 8) != 0;
    numberOfMenuBarValues_ = (startupWindows & 16) != 0 ? 1 : 0;
    voiceMode_ = preferences::boolValue(stored, "TalkingThermometer").value_or(false) ? 2 : 1;
    preferencesByMachine_.insert_or_assign(
        localSerialNumber_, MachinePreferences::machinePreferencesFromUserDefaultsVersion1(stored));
    firstLaunch_ = true;
}

void MonitorPreferences::readVersion2(const Dictionary& stored) {
    for (auto& [serialNumber, set] :
         MachinePreferences::allMachinePreferencesFromUserDefaultsWithKey(
             stored, "MachinePreferences", localSerialNumber_)) {
        preferencesByMachine_.insert_or_assign(serialNumber, std::move(set));
    }
    for (const auto& field : globalFields()) {
        field.read(*this, stored);
    }
    if (const auto* known = ondara::platform::find(stored, "KnownRemoteConnections")) {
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
    const auto stored = domain_ ? domain_->objectForKey("ActiveRemoteConnections") : std::nullopt;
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
