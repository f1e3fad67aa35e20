#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "presentation/MachinePreferences.h"
#include "presentation/PreferenceDomain.h"
#include "presentation/SettingsTable.h"

// The global settings and the per-computer sets of the full edition, read
// once at launch from its domain. Setters change only the values in memory;
// nothing is written back.
class MonitorPreferences {
  public:
    // Reads the full edition's `domain` (none: there are no settings).
    // `localSerialNumber` is this computer's: the first settings version's
    // set is filed under it, and stored gauges without a serial number belong to it.
    explicit MonitorPreferences(std::shared_ptr<ondara::PreferenceDomain> domain = nullptr,
                                std::string localSerialNumber = {});

    void readPreferences();

    bool isFirstLaunchOfApplication() const { return firstLaunch_; }
    std::shared_ptr<MachinePreferences>
    preferencesForMachineWithSerialNumber(const std::string& serialNumber) const;
    // "ActiveRemoteConnections" as the domain holds it now; none when absent.
    std::optional<std::vector<std::string>> listOfSerialsToReconnect() const;

    // Host identification and port of a remote computer, by serial number.
    void addHostIdentification(const std::optional<std::string>& hostIdentification,
                               uint16_t portNumber, const std::optional<std::string>& serialNumber);
    bool getHostIdentification(std::string* hostIdentification, uint16_t* portNumber,
                               const std::optional<std::string>& serialNumber) const;

    int32_t temperatureDisplayUnit() const { return temperatureOutputUnit_; }
    void setTemperatureDisplayUnit(int32_t unit) { temperatureOutputUnit_ = unit; }
    bool suppressesSplashWindow() const { return suppressesSplashWindow_; }
    void setSuppressesSplashWindow(bool flag) { suppressesSplashWindow_ = flag; }
    bool graphsZoomValueRange() const { return graphsZoomValueRange_; }
    void setGraphsZoomValueRange(bool flag) { graphsZoomValueRange_ = flag; }
    bool displaysAbsoluteHistoryTimes() const { return displayAbsoluteTimes_; }
    void setDisplaysAbsoluteHistoryTimes(bool flag) { displayAbsoluteTimes_ = flag; }
    bool reconnectClientsOnLaunch() const { return reconnectClientsOnLaunch_; }
    void setReconnectClientsOnLaunch(bool flag) { reconnectClientsOnLaunch_ = flag; }
    bool areSleepWarningsDisabled() const { return disableSleepWarnings_; }
    void setDisableSleepWarnings(bool flag) { disableSleepWarnings_ = flag; }
    bool showsPositiveBatteryCurrents() const { return showPositiveBatteryCurrents_; }
    void setShowsPositiveBatteryCurrents(bool flag) { showPositiveBatteryCurrents_ = flag; }
    uint32_t sensorUpdateInterval() const { return updateInterval_; }
    void setSensorUpdateInterval(uint32_t seconds) { updateInterval_ = seconds; }
    uint32_t smartUpdateInterval() const { return smartUpdateInterval_; }
    void setSMARTUpdateInterval(uint32_t seconds) { smartUpdateInterval_ = seconds; }
    uint32_t smartDiskSaverInterval() const { return diskSaverInterval_; }
    void setSMARTDiskSaverInterval(uint32_t seconds) { diskSaverInterval_ = seconds; }
    uint32_t autosaveHistoryMinutes() const { return autosaveHistoryMinutes_; }
    void setAutosaveHistoryMinutes(uint32_t minutes) { autosaveHistoryMinutes_ = minutes; }
    uint8_t numberOfDockValues() const { return numberOfDockValues_; }
    void setNumberOfDockValues(uint8_t count) { numberOfDockValues_ = count; }
    uint8_t numberOfMenuBarValues() const { return numberOfMenuBarValues_; }
    void setNumberOfMenuBarValues(uint8_t count) { numberOfMenuBarValues_ = count; }
    int32_t voiceMode() const { return voiceMode_; }
    void setVoiceMode(int32_t mode) { voiceMode_ = mode; }
    uint32_t dontAskForX86DriverInApplicationVersion() const { return x86DriverDialogVersionCode_; }
    void setDontAskForX86DriverInApplicationVersion(uint32_t versionCode) {
        x86DriverDialogVersionCode_ = versionCode;
    }
    int32_t smcAccessPolicy() const { return smcAccessPolicy_; }
    void setSMCAccessPolicy(int32_t policy) { smcAccessPolicy_ = policy; }
    bool standardWindowShouldOpen() const { return standardWindowOpen_; }
    void setStandardWindowShouldOpen(bool flag) { standardWindowOpen_ = flag; }
    bool screenDisplayShouldOpen() const { return screenWindowOpen_; }
    void setScreenDisplayShouldOpen(bool flag) { screenWindowOpen_ = flag; }
    bool overviewShouldOpen() const { return overviewOpen_; }
    void setOverviewShouldOpen(bool flag) { overviewOpen_ = flag; }
    bool systemInfoShouldOpen() const { return systemInfoOpen_; }
    void setSystemInfoShouldOpen(bool flag) { systemInfoOpen_ = flag; }
    bool batteryInfoShouldOpen() const { return batteryInfoOpen_; }
    void setBatteryInfoShouldOpen(bool flag) { batteryInfoOpen_ = flag; }
    bool historyWindowsShouldOpen() const { return historyWindowsOpen_; }
    void setHistoryWindowsShouldOpen(bool flag) { historyWindowsOpen_ = flag; }
    bool minMaxWindowShouldOpen() const { return minMaxWindowOpen_; }
    void setMinMaxWindowShouldOpen(bool flag) { minMaxWindowOpen_ = flag; }
    bool displayInfoShouldOpen() const { return displayInfoOpen_; }
    void setDisplayInfoShouldOpen(bool flag) { displayInfoOpen_ = flag; }

  private:
    using Field = ondara::preferences::SettingField<MonitorPreferences>;
    // The global settings and the fields that hold them.
    static const std::vector<Field>& globalFields();

    void importVersion1(const ondara::platform::Dictionary& stored);
    void readVersion2(const ondara::platform::Dictionary& stored);

    std::shared_ptr<ondara::PreferenceDomain> domain_;
    std::string localSerialNumber_;
    std::map<std::string, std::shared_ptr<MachinePreferences>> preferencesByMachine_;
    // Set from the settings table on construction.
    int32_t temperatureOutputUnit_{};
    bool suppressesSplashWindow_{};
    bool graphsZoomValueRange_{};
    bool displayAbsoluteTimes_{};
    bool reconnectClientsOnLaunch_{};
    bool disableSleepWarnings_{};
    bool showPositiveBatteryCurrents_{};
    uint32_t updateInterval_{};
    uint32_t smartUpdateInterval_{};
    uint32_t autosaveHistoryMinutes_{};
    uint32_t diskSaverInterval_{};
    uint8_t numberOfDockValues_{};
    uint8_t numberOfMenuBarValues_{};
    int32_t voiceMode_{};
    uint32_t x86DriverDialogVersionCode_{};
    int32_t smcAccessPolicy_{};
    bool standardWindowOpen_{};
    bool screenWindowOpen_{};
    bool overviewOpen_{};
    bool systemInfoOpen_{};
    bool batteryInfoOpen_{};
    bool historyWindowsOpen_{};
    bool minMaxWindowOpen_{};
    bool displayInfoOpen_{};
    std::map<std::string, std::pair<std::string, uint16_t>> knownConnectionInfo_;
    bool firstLaunch_ = false;
};
