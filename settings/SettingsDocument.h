#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/AtomicFile.h"
#include "platform/Value.h"
#include "presentation/KTRGauge.h"
#include "presentation/PreferenceDomain.h"
#include "presentation/SettingsTable.h"

namespace ondara::settings {

// The full edition's domain as ondara-settings edits it: the global settings
// at its top, and the set of this computer under "MachinePreferences" with its
// gauges and sensor lists, all in the stored form the full edition writes and
// the tray reads. Edits change only what they touch: keys this program does
// not know, and the sets of other computers, are written back as they were.
// Nothing reaches the file before save().
class SettingsDocument {
  public:
    using Setting = preferences::Setting;
    // The settings that --get and --set reach by their stored keys, in the
    // table's order.
    static const std::vector<const Setting*>& editableSettings();
    static const Setting* settingNamed(std::string_view key);
    // What a setting takes, as the usage text shows it: "YES or NO", "1 to 3600", ...
    static std::string valuesTaken(const Setting& setting);

    // The settings version this program writes.
    static constexpr int64_t kPreferencesVersion = 2;

    // `trayDomain`, OndaraLite's own domain, is only read: for the remote
    // computers the tray keeps.
    SettingsDocument(std::shared_ptr<PreferenceDomain> domain, std::string localSerialNumber,
                     std::shared_ptr<PreferenceDomain> trayDomain = nullptr);

    const std::string& localSerialNumber() const { return localSerialNumber_; }

    // Whether the domain holds settings of the current form with a set for
    // this computer; without one the tray shows only placeholders.
    bool hasLocalPreferences() const;
    // The set a first start makes from the sensors of this computer's client:
    // every sensor in the menu, the first processor temperature in the tray.
    void createLocalPreferences(const KTRGauge::Client& localClient);

    // Files a gauge, listed nowhere, for each sensor of the client that the
    // set does not know yet (the client of this computer or of a remote one);
    // answers how many it filed.
    size_t addSensorsOfClient(const KTRGauge::Client& client);

    // A setting's value as text (booleans YES or NO), the missing value when absent.
    std::string valueText(const Setting& setting) const;
    // The stored form of a setting's text; none, and why in `problem`, when
    // the text does not fit the setting.
    static std::optional<platform::Value>
    parseValueText(const Setting& setting, std::string_view text, std::string& problem);
    // Empty when stored, otherwise why the text does not fit the setting.
    std::string setValueText(const Setting& setting, std::string_view text);

    // The display unit of temperatures ("TemperatureUnit").
    int32_t temperatureUnit() const;
    // Changes the display unit and, since limits are kept in it, converts
    // the limits of every temperature gauge whose sensor one of `clients`
    // reports from the old unit's scale to the new one's (75 °C becomes
    // 167 °F). Answers the gauges no client reported: their limits keep
    // their numbers.
    std::vector<std::string> setTemperatureUnit(int32_t unit,
                                                const std::vector<KTRGauge::Client>& clients);

    // Universal identifiers of this computer's gauges, in the menu-bar order
    // first and then the others.
    std::vector<std::string> gaugeIdentifiers() const;
    // None for an identifier without a gauge.
    std::shared_ptr<KTRGauge> gauge(const std::string& identifier) const;
    void storeGauge(const std::string& identifier, const KTRGauge& gauge);

    // The tray shows the first numberOfTrayValues() entries of the menu-bar
    // list; the rest appear in the menu.
    std::vector<std::string> trayIdentifiers() const;
    std::vector<std::string> menuIdentifiers() const;
    // At most 8 tray values (what the tray shows); the menu list gets every
    // other listed identifier in its old order after `menu`.
    std::string setTrayAndMenu(const std::vector<std::string>& tray,
                               const std::vector<std::string>& menu = {});

    // An entry of this computer's set in its stored form ("HistoryWindows",
    // ...), none when absent; storing one keeps every other entry.
    std::optional<platform::Value> localSetEntry(std::string_view key) const;
    void storeLocalSetEntry(std::string_view key, platform::Value value);

    // The remote computers remembered under "KnownRemoteConnections", as
    // host and port: those the tray keeps in its own domain, then those of
    // the full edition's that it does not, each in the order of the serial
    // numbers.
    std::vector<std::pair<std::string, uint16_t>> rememberedRemoteComputers() const;

    bool isAlertTrigger(const std::string& identifier) const;
    void setAlertTrigger(const std::string& identifier, bool trigger);

    // Writes the changes into the domain's file in one atomic replacement;
    // when it cannot, says why.
    platform::SaveResult save();

  private:
    static std::string valueText(const Setting& setting, const platform::Value& stored);
    bool hasCurrentVersion() const;
    std::optional<platform::Value> storedValue(const Setting& setting) const;
    void storeValue(const Setting& setting, platform::Value value);
    std::optional<platform::Dictionary> localSet() const;
    static const platform::Dictionary* storedGauges(const platform::Dictionary& set);
    platform::Dictionary localSetCopy() const;
    void storeLocalSet(platform::Dictionary set);
    std::vector<std::string> listOfLocalSet(std::string_view key) const;
    void storeListInLocalSet(std::string_view key, const std::vector<std::string>& list);
    size_t numberOfTrayValues() const;

    std::shared_ptr<PreferenceDomain> domain_;
    std::shared_ptr<PreferenceDomain> trayDomain_;
    std::string localSerialNumber_;
};

} // namespace ondara::settings
