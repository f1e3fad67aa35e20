#include "presentation/MachinePreferences.h"

#include <algorithm>

#include "presentation/ColorKeyedArchive.h"
#include "presentation/PreferenceValues.h"
#include "sensors/KTRSensorTypes.h"
#include "sensors/SystemLog.h"

using ondara::platform::Dictionary;
using ondara::platform::Value;
namespace preferences = ondara::preferences;

namespace {

// Each replaces `field` when `key` holds a value of the field's kind.
void read(const Dictionary& stored, std::string_view key, std::vector<std::string>& field) {
    field = preferences::stringArrayValue(stored, key).value_or(field);
}

void read(const Dictionary& stored, std::string_view key, ondara::Color& field) {
    field = preferences::archivedColorValue(stored, key).value_or(field);
}

// The sensor identifier a universal gauge identifier names: the part after
// the client identification of a remote one, the identifier itself otherwise.
std::optional<std::string> sensorIdentifierOf(const std::string& universalIdentifier) {
    if (!KTRGauge::isUniversalGaugeIdentifierIndicatingRemoteSensor(universalIdentifier)) {
        return universalIdentifier;
    }
    std::string sensorIdentifier;
    if (!KTRGauge::getSensorIdentifier(&sensorIdentifier, nullptr, universalIdentifier)) {
        return std::nullopt;
    }
    return sensorIdentifier;
}

} // namespace

const std::vector<MachinePreferences::Field>& MachinePreferences::settingFields() {
    using M = MachinePreferences;
    using preferences::setting;
    static const std::vector<Field> fields{
        {setting("DontCheckForOutdatedSensorNames"), &M::dontCheckForOutdatedNames_},
        {setting("WindowsVertical"), &M::standardWindowVertical_},
        {setting("StandardWindowUsesForegroundColor"), &M::standardWindowUsesForeground_},
        {setting("StandardWindowFontName"), &M::standardWindowFontName_},
        {setting("StandardWindowFontSize"), &M::standardWindowFontSize_},
        {setting("StandardWindowFontRatio"), &M::standardWindowFontRatio_},
        {setting("StandardWindowAlignment"), &M::standardWindowAlignment_},
        {setting("FloatingWindowVertical"), &M::screenWindowVertical_},
        {setting("FloatingWindowUsesForegroundColor"), &M::screenWindowUsesForeground_},
        {setting("FloatingWindowTransparency"), &M::screenWindowTransparency_},
        {setting("FloatingWindowHasShadow"), &M::screenWindowHasShadow_},
        {setting("FloatingWindowFontName"), &M::screenWindowFontName_},
        {setting("FloatingWindwoFontSize"), &M::screenWindowFontSize_},
        {setting("FloatingWindowFontRatio"), &M::screenWindowFontRatio_},
        {setting("ScreenWindowIsBackdrop"), &M::screenWindowIsBackdrop_},
        {setting("ScreenWindowIsFixed"), &M::screenWindowIsFixed_},
        {setting("ScreenWindowAlignment"), &M::screenWindowAlignment_},
        {setting("DockUsesTextDisplay"), &M::dockUsesTextDisplay_},
        {setting("DockTextUsesDefaultColors"), &M::dockTextUsesDefaultColors_},
        {setting("MenuBarShowsShortNames"), &M::displaysShortNames_},
        {setting("MenuBarUsesColor"), &M::menuBarUsesColor_},
        {setting("MenuBarFontName"), &M::menuBarFontName_},
        {setting("MenuBarFontSize"), &M::menuBarFontSize_},
        {setting("TalkInIntervals"), &M::talksInIntervals_},
        {setting("TalkIntervalMultiplier"), &M::talkIntervalMultiplier_},
        {setting("TalkOnCustomizedDelta"), &M::talkOnCustomizedDelta_},
        {setting("TalkDeltaValue"), &M::talkDeltaValue_},
        {setting("TalkSensorNames"), &M::talksSensorNames_},
        {setting("AlertOpensPanel"), &M::alertOpensWarning_},
        {setting("AlertPlaySound"), &M::alertPlaysSound_},
        {setting("AlertUsesVoice"), &M::alertUsesVoice_},
        {setting("AlertSendsGrowl"), &M::alertSendsGrowl_},
        {setting("AlertOpensObject"), &M::alertOpensObject_},
        {setting("AlertObjectPath"), &M::alertObjectPath_},
    };
    return fields;
}

MachinePreferences::MachinePreferences() {
    for (const auto& field : settingFields()) {
        field.reset(*this);
    }
}

std::map<std::string, std::shared_ptr<MachinePreferences>>
MachinePreferences::allMachinePreferencesFromUserDefaultsWithKey(
    const Dictionary& userDefaults, std::string_view key, const std::string& localSerialNumber) {
    std::map<std::string, std::shared_ptr<MachinePreferences>> sets;
    const Value* stored = ondara::platform::find(userDefaults, key);
    if (!stored || !stored->asDictionary()) {
        return sets;
    }
    for (const auto& [serialNumber, entry] : *stored->asDictionary()) {
        if (auto set = initWithDefaultsDictionary(entry, localSerialNumber)) {
            sets.emplace(serialNumber, std::move(set));
        }
    }
    return sets;
}

std::shared_ptr<MachinePreferences>
MachinePreferences::machinePreferencesFromUserDefaultsVersion1(const Dictionary& userDefaults) {
    auto set = std::make_shared<MachinePreferences>();
    if (const Value* stored = ondara::platform::find(userDefaults, "FloatWindowColor");
        stored && stored->asData()) {
        set->screenWindowForeground_ =
            ondara::colorFromKeyedArchive(*stored->asData()).value_or(set->screenWindowForeground_);
    }
    // Read as user defaults read them: NO and 0.0 when absent, and not clamped.
    set->screenWindowHasShadow_ =
        preferences::boolValue(userDefaults, "FloatWindowHasShadow").value_or(false);
    set->screenWindowTransparency_ = static_cast<float>(
        preferences::doubleValue(userDefaults, "FloatWindowTransparency").value_or(0.0));
    return set;
}

std::shared_ptr<MachinePreferences>
MachinePreferences::initWithDefaultsDictionary(const Value& stored,
                                               const std::string& localSerialNumber) {
    const auto* table = stored.asDictionary();
    if (!table) {
        return nullptr;
    }
    auto set = std::make_shared<MachinePreferences>();
    set->readStoredSettings(*table, localSerialNumber);
    return set;
}

void MachinePreferences::readStoredSettings(const Dictionary& stored,
                                            const std::string& localSerialNumber) {
    if (const auto* gauges = ondara::platform::find(stored, "AvailableGauges");
        gauges && gauges->asDictionary()) {
        for (const auto& [identifier, entry] : *gauges->asDictionary()) {
            const auto* settings = entry.asDictionary();
            if (!settings) {
                continue;
            }
            const std::string sensorIdentifier =
                sensorIdentifierOf(identifier).value_or(identifier);
            if (auto gauge = KTRGauge::initForSensorIdentifier(sensorIdentifier, *settings,
                                                               localSerialNumber)) {
                availableGauges_.insert_or_assign(identifier, std::move(gauge));
            }
        }
    }
    for (const auto& field : settingFields()) {
        field.read(*this, stored);
    }
    read(stored, "StandardWindowBackgroundColor", standardWindowBackground_);
    read(stored, "StandardWindowForegroundColor", standardWindowForeground_);
    read(stored, "StandardWindowSensors", standardWindowSensors_);
    read(stored, "FloatingWindowForegroundColor", screenWindowForeground_);
    read(stored, "FloatingWindowSensors", screenWindowSensors_);
    read(stored, "DockTextColor", dockTextColor_);
    read(stored, "DockSensors", dockSensors_);
    read(stored, "MenuBarSensors", menuBarSensors_);
    if (const auto* windows = ondara::platform::find(stored, "HistoryWindows");
        windows && windows->asArray()) {
        for (const auto& window : *windows->asArray()) {
            if (auto preferences = HistoryWindowPreferences::initWithPreferenceDictionary(window)) {
                historyWindowPrefs_.push_back(std::move(*preferences));
            }
        }
    }
    read(stored, "TalkSensors", talkingSensors_);
    read(stored, "Triggers", alertTriggers_);
    if (const auto* probes = ondara::platform::find(stored, "LocalProbes");
        probes && probes->asArray()) {
        probeDescriptions_ = *probes->asArray();
    }
    if (const auto* modules = ondara::platform::find(stored, "LCDModules");
        modules && modules->asDictionary()) {
        lcdModules_ = *modules->asDictionary();
    }
}

void MachinePreferences::setStandardWindowFontName(std::string name, float size) {
    standardWindowFontName_ = std::move(name);
    standardWindowFontSize_ = size;
}

void MachinePreferences::setScreenDisplayFontName(std::string name, float size) {
    screenWindowFontName_ = std::move(name);
    screenWindowFontSize_ = size;
}

void MachinePreferences::setMenuBarFontName(std::string name, float size) {
    menuBarFontName_ = std::move(name);
    menuBarFontSize_ = size;
}

void MachinePreferences::addNewSensorsWithUniversalIdentifiers(
    const std::vector<std::string>& identifiers, const KTRGauge::Client& client) {
    if (identifiers.empty() || !client) {
        return;
    }
    std::vector<std::pair<std::string, std::shared_ptr<KTRGauge>>> added;
    std::optional<std::string> firstTemperature;
    std::map<int32_t, std::vector<std::string>> identifiersByQuantity;
    for (const auto& identifier : identifiers) {
        const auto sensorIdentifier = sensorIdentifierOf(identifier);
        if (!sensorIdentifier) {
            ondara::systemLog(
                "WARNING: could not create new gauge preference set for identifier %s\n",
                identifier.c_str());
            continue;
        }
        auto gauge = KTRGauge::initForSensorIdentifier(*sensorIdentifier, client);
        if (!gauge) {
            continue;
        }
        availableGauges_.insert_or_assign(identifier, gauge);
        const int32_t quantityType = gauge->sensorQuantityType();
        if (!firstTemperature && quantityType == KTRQuantityTypeTemperature) {
            firstTemperature = identifier;
        }
        identifiersByQuantity[quantityType].push_back(identifier);
        added.emplace_back(identifier, std::move(gauge));
    }

    std::stable_sort(added.begin(), added.end(),
                     [](const auto& a, const auto& b) { return a.second->compare(*b.second) < 0; });
    for (const auto& [identifier, gauge] : added) {
        standardWindowSensors_.push_back(identifier);
        screenWindowSensors_.push_back(identifier);
        menuBarSensors_.push_back(identifier);
    }
    if (firstTemperature) {
        if (dockSensors_.empty()) {
            dockSensors_.push_back(*firstTemperature);
        }
        if (talkingSensors_.empty()) {
            talkingSensors_.push_back(*firstTemperature);
        }
    }

    // Each quantity goes to the first window that already shows it.
    std::map<int32_t, size_t> windowOfQuantity;
    for (size_t index = 0; index < historyWindowPrefs_.size(); ++index) {
        const auto& list = historyWindowPrefs_[index].sensorIdentifierList();
        if (list.empty()) {
            continue;
        }
        if (const auto gauge = availableGauges_.find(list.front());
            gauge != availableGauges_.end()) {
            windowOfQuantity.emplace(gauge->second->sensorQuantityType(), index);
        }
    }
    for (auto& [quantityType, newIdentifiers] : identifiersByQuantity) {
        auto window = windowOfQuantity.find(quantityType);
        if (window == windowOfQuantity.end()) {
            HistoryWindowPreferences created;
            created.setWindowName(
                HistoryWindowPreferences::defaultWindowNameForSensorQuantity(quantityType));
            historyWindowPrefs_.push_back(std::move(created));
            window = windowOfQuantity.emplace(quantityType, historyWindowPrefs_.size() - 1).first;
        }
        std::sort(newIdentifiers.begin(), newIdentifiers.end());
        auto& list = historyWindowPrefs_[window->second].sensorIdentifierList();
        list.insert(list.end(), newIdentifiers.begin(), newIdentifiers.end());
    }
}

void MachinePreferences::removeTypeInvalidGaugesFromHistoryWindowPreferences() {
    const auto readyGauge = [&](const std::string& identifier) -> const KTRGauge* {
        const auto found = availableGauges_.find(identifier);
        return found != availableGauges_.end() && found->second->isReadyAndConnected()
                   ? found->second.get()
                   : nullptr;
    };
    for (auto& window : historyWindowPrefs_) {
        auto& list = window.sensorIdentifierList();
        if (list.empty() || !std::all_of(list.begin(), list.end(), readyGauge)) {
            continue;
        }
        const int32_t quantityType = readyGauge(list.front())->sensorQuantityType();
        std::erase_if(list, [&](const std::string& identifier) {
            return readyGauge(identifier)->sensorQuantityType() != quantityType;
        });
    }
}

Dictionary MachinePreferences::preferenceDictionary() const {
    Dictionary gauges;
    for (const auto& [identifier, gauge] : availableGauges_) {
        gauges.emplace(identifier, Value(gauge->preferenceDictionary()));
    }
    ondara::platform::Array windows;
    for (const auto& window : historyWindowPrefs_) {
        windows.emplace_back(window.preferenceDictionary());
    }
    const auto color = [](const ondara::Color& value) {
        return preferences::archivedColorData(value);
    };
    const auto list = [](const SensorList& identifiers) {
        return preferences::stringArray(identifiers);
    };
    Dictionary stored{
        {"AvailableGauges", Value(std::move(gauges))},
        {"StandardWindowBackgroundColor", color(standardWindowBackground_)},
        {"StandardWindowForegroundColor", color(standardWindowForeground_)},
        {"StandardWindowSensors", list(standardWindowSensors_)},
        {"FloatingWindowForegroundColor", color(screenWindowForeground_)},
        {"FloatingWindowSensors", list(screenWindowSensors_)},
        {"DockTextColor", color(dockTextColor_)},
        {"DockSensors", list(dockSensors_)},
        {"MenuBarSensors", list(menuBarSensors_)},
        {"HistoryWindows", Value(std::move(windows))},
        {"TalkSensors", list(talkingSensors_)},
        {"Triggers", list(alertTriggers_)},
        {"LocalProbes", Value(probeDescriptions_)},
        {"LCDModules", Value(lcdModules_)},
    };
    for (const auto& field : settingFields()) {
        stored.emplace(std::string(field.setting().key), field.stored(*this));
    }
    // An empty name stands for the system font, which has no name to store.
    for (const auto& [key, name] : {std::pair{"StandardWindowFontName", &standardWindowFontName_},
                                    std::pair{"FloatingWindowFontName", &screenWindowFontName_},
                                    std::pair{"MenuBarFontName", &menuBarFontName_}}) {
        if (name->empty()) {
            stored.erase(key);
        }
    }
    return stored;
}
