#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/Value.h"
#include "presentation/Color.h"
#include "presentation/Font.h"
#include "presentation/HistoryWindowPreferences.h"
#include "presentation/KTRGauge.h"
#include "presentation/SettingsTable.h"

// Everything the full edition stores for one computer: the gauges of every
// sensor it has seen, keyed by universal gauge identifier, the ordered sensor
// lists of its outputs (window, screen display, dock, menu bar, speech, alert
// triggers), their settings, the history windows and the alert actions.
class MachinePreferences {
  public:
    using GaugeDictionary = std::map<std::string, std::shared_ptr<KTRGauge>, std::less<>>;
    using SensorList = std::vector<std::string>;

    // A set with the defaults of every setting.
    MachinePreferences();

    // One set per entry of the dictionary under `key` of `userDefaults` (the
    // full edition's domain), by serial number; entries that are no set are
    // left out, and a value that is no dictionary gives none.
    static std::map<std::string, std::shared_ptr<MachinePreferences>>
    allMachinePreferencesFromUserDefaultsWithKey(const ondara::platform::Dictionary& userDefaults,
                                                 std::string_view key,
                                                 const std::string& localSerialNumber);
    // The set that the first settings version in `userDefaults` implies.
    static std::shared_ptr<MachinePreferences>
    machinePreferencesFromUserDefaultsVersion1(const ondara::platform::Dictionary& userDefaults);
    // A set from its stored dictionary; none when `stored` is no dictionary.
    // Gauges without "MachineSerial" belong to `localSerialNumber`.
    static std::shared_ptr<MachinePreferences>
    initWithDefaultsDictionary(const ondara::platform::Value& stored,
                               const std::string& localSerialNumber);

    // The stored form, as the full edition writes it: every setting under its
    // key, the gauges by universal identifier, colours archived. A font name
    // that stands for the system font is left out.
    ondara::platform::Dictionary preferenceDictionary() const;

    // Files gauges for sensors the client reports that the set does not know
    // yet, and lists them in the outputs and history windows.
    void addNewSensorsWithUniversalIdentifiers(const std::vector<std::string>& identifiers,
                                               const KTRGauge::Client& client);
    // Keeps each history window to the quantity of its first sensor, for
    // windows whose gauges are all ready.
    void removeTypeInvalidGaugesFromHistoryWindowPreferences();

    // The live dictionary of gauges.
    GaugeDictionary& gaugeDictionary() { return availableGauges_; }
    const GaugeDictionary& gaugeDictionary() const { return availableGauges_; }

    bool avoidsCheckForOutdatedSensorNames() const { return dontCheckForOutdatedNames_; }
    void setAvoidsCheckForOutdatedSensorNames(bool flag) { dontCheckForOutdatedNames_ = flag; }

    // Main window. Sensor lists are handed out live.
    const ondara::Color& standardWindowBackground() const { return standardWindowBackground_; }
    void setStandardWindowBackground(ondara::Color color) {
        standardWindowBackground_ = std::move(color);
    }
    bool standardWindowVertical() const { return standardWindowVertical_; }
    void setStandardWindowVertical(bool flag) { standardWindowVertical_ = flag; }
    bool standardWindowUsesForeground() const { return standardWindowUsesForeground_; }
    void setStandardWindowUsesForeground(bool flag) { standardWindowUsesForeground_ = flag; }
    const ondara::Color& standardWindowForeground() const { return standardWindowForeground_; }
    void setStandardWindowForeground(ondara::Color color) {
        standardWindowForeground_ = std::move(color);
    }
    ondara::Font standardWindowFont() const {
        return {standardWindowFontName_, standardWindowFontSize_};
    }
    void setStandardWindowFontName(std::string name, float size);
    float standardWindowFontRatio() const { return standardWindowFontRatio_; }
    void setStandardWindowFontRatio(float ratio) { standardWindowFontRatio_ = ratio; }
    int32_t standardWindowAlignment() const { return standardWindowAlignment_; }
    void setStandardWindowAlignment(int32_t alignment) { standardWindowAlignment_ = alignment; }
    SensorList& standardWindowSensorNames() { return standardWindowSensors_; }
    const SensorList& standardWindowSensorNames() const { return standardWindowSensors_; }

    // Floating screen display.
    bool screenDisplayVertical() const { return screenWindowVertical_; }
    void setScreenDisplayVertical(bool flag) { screenWindowVertical_ = flag; }
    bool screenDisplayUsesForeground() const { return screenWindowUsesForeground_; }
    void setScreenDisplayUsesForeground(bool flag) { screenWindowUsesForeground_ = flag; }
    const ondara::Color& screenDisplayForeground() const { return screenWindowForeground_; }
    void setScreenDisplayForeground(ondara::Color color) {
        screenWindowForeground_ = std::move(color);
    }
    float screenDisplayTransparency() const { return screenWindowTransparency_; }
    void setScreenDisplayTransparency(float transparency) {
        screenWindowTransparency_ = transparency;
    }
    bool screenDisplayHasShadow() const { return screenWindowHasShadow_; }
    void setScreenDisplayHasShadow(bool flag) { screenWindowHasShadow_ = flag; }
    ondara::Font screenDisplayFont() const {
        return {screenWindowFontName_, screenWindowFontSize_};
    }
    void setScreenDisplayFontName(std::string name, float size);
    float screenDisplayFontRatio() const { return screenWindowFontRatio_; }
    void setScreenDisplayFontRatio(float ratio) { screenWindowFontRatio_ = ratio; }
    bool screenDisplayIsBackdrop() const { return screenWindowIsBackdrop_; }
    void setScreenDisplayIsBackdrop(bool flag) { screenWindowIsBackdrop_ = flag; }
    bool screenDisplayIsFixed() const { return screenWindowIsFixed_; }
    void setScreenDisplayIsFixed(bool flag) { screenWindowIsFixed_ = flag; }
    int32_t screenDisplayAlignment() const { return screenWindowAlignment_; }
    void setScreenDisplayAlignment(int32_t alignment) { screenWindowAlignment_ = alignment; }
    SensorList& screenDisplaySensorNames() { return screenWindowSensors_; }
    const SensorList& screenDisplaySensorNames() const { return screenWindowSensors_; }

    // Dock.
    bool dockUsesTextDisplay() const { return dockUsesTextDisplay_; }
    void setDockUsesTextDisplay(bool flag) { dockUsesTextDisplay_ = flag; }
    bool dockTextUsesDefaultColors() const { return dockTextUsesDefaultColors_; }
    void setDockTextUsesDefaultColors(bool flag) { dockTextUsesDefaultColors_ = flag; }
    const ondara::Color& dockTextColor() const { return dockTextColor_; }
    void setDockTextColor(ondara::Color color) { dockTextColor_ = std::move(color); }
    SensorList& dockSensorNames() { return dockSensors_; }
    const SensorList& dockSensorNames() const { return dockSensors_; }

    // Menu bar.
    bool menuBarDisplaysShortNames() const { return displaysShortNames_; }
    void setMenuBarDisplaysShortNames(bool flag) { displaysShortNames_ = flag; }
    bool menuBarUsesColor() const { return menuBarUsesColor_; }
    void setMenuBarUsesColor(bool flag) { menuBarUsesColor_ = flag; }
    ondara::Font menuBarFont() const { return {menuBarFontName_, menuBarFontSize_}; }
    void setMenuBarFontName(std::string name, float size);
    SensorList& menuBarSensorNames() { return menuBarSensors_; }
    const SensorList& menuBarSensorNames() const { return menuBarSensors_; }

    std::vector<HistoryWindowPreferences>& historyWindowPreferences() {
        return historyWindowPrefs_;
    }
    const std::vector<HistoryWindowPreferences>& historyWindowPreferences() const {
        return historyWindowPrefs_;
    }

    // Speech.
    bool talksInIntervals() const { return talksInIntervals_; }
    void setTalksInIntervals(bool flag) { talksInIntervals_ = flag; }
    uint32_t talkIntervalMultiplier() const { return talkIntervalMultiplier_; }
    void setTalkIntervalMultiplier(uint32_t multiplier) { talkIntervalMultiplier_ = multiplier; }
    bool talkOnCustomizedDelta() const { return talkOnCustomizedDelta_; }
    void setTalkOnCustomizedDelta(bool flag) { talkOnCustomizedDelta_ = flag; }
    float talkDeltaValue() const { return talkDeltaValue_; }
    void setTalkDeltaValue(float delta) { talkDeltaValue_ = delta; }
    bool talksSensorNames() const { return talksSensorNames_; }
    void setTalksSensorNames(bool flag) { talksSensorNames_ = flag; }
    SensorList& talkingSensorNames() { return talkingSensors_; }
    const SensorList& talkingSensorNames() const { return talkingSensors_; }

    // Alerts.
    SensorList& alertTriggerSensorNames() { return alertTriggers_; }
    const SensorList& alertTriggerSensorNames() const { return alertTriggers_; }
    bool alertOpensWarning() const { return alertOpensWarning_; }
    void setAlertOpensWarning(bool flag) { alertOpensWarning_ = flag; }
    bool alertPlaysSound() const { return alertPlaysSound_; }
    void setAlertPlaysSound(bool flag) { alertPlaysSound_ = flag; }
    bool alertUsesVoice() const { return alertUsesVoice_; }
    void setAlertUsesVoice(bool flag) { alertUsesVoice_ = flag; }
    bool alertSendsGrowl() const { return alertSendsGrowl_; }
    void setAlertSendsGrowl(bool flag) { alertSendsGrowl_ = flag; }
    bool alertLaunchesObject() const { return alertOpensObject_; }
    void setAlertLaunchesObject(bool flag) { alertOpensObject_ = flag; }
    const std::string& alertObjectPath() const { return alertObjectPath_; }
    void setAlertObjectPath(std::string path) { alertObjectPath_ = std::move(path); }

    const ondara::platform::Array& probeDescriptions() const { return probeDescriptions_; }
    void setProbeDescriptions(ondara::platform::Array descriptions) {
        probeDescriptions_ = std::move(descriptions);
    }
    const ondara::platform::Dictionary& lcdModuleDescriptions() const { return lcdModules_; }
    void setLcdModuleDescriptions(ondara::platform::Dictionary modules) {
        lcdModules_ = std::move(modules);
    }

  private:
    using Field = ondara::preferences::SettingField<MachinePreferences>;
    // The single-valued settings of a set and the fields that hold them.
    static const std::vector<Field>& settingFields();

    void readStoredSettings(const ondara::platform::Dictionary& stored,
                            const std::string& localSerialNumber);

    // The fields of settingFields() are set from the settings table on construction.
    GaugeDictionary availableGauges_;
    bool dontCheckForOutdatedNames_{};
    ondara::Color standardWindowBackground_ = ondara::Color::windowBackground();
    bool standardWindowVertical_{};
    bool standardWindowUsesForeground_{};
    ondara::Color standardWindowForeground_ = ondara::Color::controlText();
    std::string standardWindowFontName_; // empty: the system font
    float standardWindowFontSize_{};
    float standardWindowFontRatio_{};
    int32_t standardWindowAlignment_{};
    SensorList standardWindowSensors_;
    bool screenWindowVertical_{};
    bool screenWindowUsesForeground_{};
    ondara::Color screenWindowForeground_ = ondara::Color::red();
    float screenWindowTransparency_{};
    bool screenWindowHasShadow_{};
    std::string screenWindowFontName_;
    float screenWindowFontSize_{};
    float screenWindowFontRatio_{};
    bool screenWindowIsBackdrop_{};
    bool screenWindowIsFixed_{};
    int32_t screenWindowAlignment_{};
    SensorList screenWindowSensors_;
    bool dockUsesTextDisplay_{};
    bool dockTextUsesDefaultColors_{};
    ondara::Color dockTextColor_ = ondara::Color::text();
    SensorList dockSensors_;
    bool displaysShortNames_{};
    bool menuBarUsesColor_{};
    std::string menuBarFontName_;
    float menuBarFontSize_{};
    SensorList menuBarSensors_;
    std::vector<HistoryWindowPreferences> historyWindowPrefs_;
    bool talksInIntervals_{};
    uint32_t talkIntervalMultiplier_{};
    bool talkOnCustomizedDelta_{};
    float talkDeltaValue_{};
    bool talksSensorNames_{};
    SensorList talkingSensors_;
    SensorList alertTriggers_;
    bool alertOpensWarning_{};
    bool alertPlaysSound_{};
    bool alertUsesVoice_{};
    bool alertSendsGrowl_{};
    bool alertOpensObject_{};
    std::string alertObjectPath_;
    ondara::platform::Array probeDescriptions_;
    ondara::platform::Dictionary lcdModules_;
};
