#include "settings/SettingsDocument.h"

#include "presentation/KnownRemoteConnections.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <map>
#include <set>

#include "presentation/KnownRemoteConnections.h"
#include "presentation/MachinePreferences.h"
#include "presentation/PreferenceValues.h"
#include "sensors/KTRSensorTypes.h"
#include "sensors/StringFormat.h"

namespace ondara::settings {

using platform::Dictionary;
using platform::Value;

namespace {

constexpr std::string_view kMachinePreferences = "MachinePreferences";
constexpr std::string_view kPreferencesVersionKey = preferences::setting("PreferencesVersion").key;
constexpr std::string_view kAvailableGauges = "AvailableGauges";
constexpr std::string_view kMenuBarSensors = "MenuBarSensors";
constexpr std::string_view kMenuBarValueMode = preferences::setting("MenuBarValueMode").key;
constexpr std::string_view kTriggers = "Triggers";
// What the tray shows at most.
constexpr size_t kMaximumTrayValues = 8;

using preferences::SettingKind;
using preferences::SettingScope;

// The global settings a first start writes: the values the tray uses while
// no settings exist, which are not all the values it takes for a missing key.
template <class Each> void forEachFirstStartValue(Each each) {
    for (const auto& setting : preferences::kSettings) {
        if (setting.scope == SettingScope::global && setting.initial) {
            each(setting, setting.kind == SettingKind::boolean
                              ? preferences::storedFlag(*setting.initial != 0)
                              : preferences::storedNumber(setting, *setting.initial));
        }
    }
}

std::optional<bool> parseBool(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower == "yes" || lower == "true" || lower == "on" || lower == "1") {
        return true;
    }
    if (lower == "no" || lower == "false" || lower == "off" || lower == "0") {
        return false;
    }
    return std::nullopt;
}

std::optional<int64_t> parseInteger(std::string_view text) {
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> parseReal(std::string_view text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty() ||
        !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// The sensor a universal gauge identifier names on its computer.
std::string sensorIdentifierOf(const std::string& identifier) {
    std::string sensorIdentifier;
    if (KTRGauge::isUniversalGaugeIdentifierIndicatingRemoteSensor(identifier) &&
        KTRGauge::getSensorIdentifier(&sensorIdentifier, nullptr, identifier)) {
        return sensorIdentifier;
    }
    return identifier;
}

bool containsWordOfProcessor(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto word : {"cpu", "processor", "core", "package"}) {
        if (text.find(word) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// The tray's sensor of a first start: the first temperature of a processor in
// the list's order, else the first temperature, else none.
std::optional<std::string> firstProcessorTemperature(const MachinePreferences& set) {
    std::optional<std::string> firstTemperature;
    for (const auto& identifier : set.menuBarSensorNames()) {
        const auto found = set.gaugeDictionary().find(identifier);
        if (found == set.gaugeDictionary().end() ||
            found->second->sensorQuantityType() != KTRQuantityTypeTemperature) {
            continue;
        }
        const auto& gauge = *found->second;
        if (containsWordOfProcessor(gauge.sensorIdentifier() + ' ' +
                                    gauge.customName().value_or("") + ' ' +
                                    gauge.sensorName().value_or(""))) {
            return identifier;
        }
        if (!firstTemperature) {
            firstTemperature = identifier;
        }
    }
    return firstTemperature;
}

// A number of the setting's kind as --get shows it: booleans YES or NO.
std::string numberText(const preferences::Setting& setting, double number) {
    switch (setting.kind) {
    case SettingKind::boolean:
        return number != 0 ? "YES" : "NO";
    case SettingKind::integer:
        return std::to_string(static_cast<int64_t>(number));
    case SettingKind::real:
    case SettingKind::text:
        break;
    }
    return formatString("%g", number);
}

// What the tray reads when the setting is absent.
std::string missingText(const preferences::Setting& setting) {
    const Dictionary none;
    switch (setting.kind) {
    case SettingKind::boolean:
        return numberText(setting, preferences::readFlag(none, setting) ? 1 : 0);
    case SettingKind::integer:
        return numberText(setting, static_cast<double>(preferences::readNumber(none, setting)));
    case SettingKind::real:
        return numberText(setting, preferences::readReal(none, setting));
    case SettingKind::text:
        break;
    }
    return {};
}

} // namespace

const std::vector<const SettingsDocument::Setting*>& SettingsDocument::editableSettings() {
    static const std::vector<const Setting*> settings = [] {
        std::vector<const Setting*> editable;
        for (const auto& setting : preferences::kSettings) {
            if (setting.editable) {
                editable.push_back(&setting);
            }
        }
        return editable;
    }();
    return settings;
}

const SettingsDocument::Setting* SettingsDocument::settingNamed(std::string_view key) {
    const auto* setting = preferences::findSetting(key);
    return setting && setting->editable ? setting : nullptr;
}

std::string SettingsDocument::valuesTaken(const Setting& setting) {
    if (!setting.meaning.empty()) {
        return std::string(setting.meaning);
    }
    switch (setting.kind) {
    case SettingKind::boolean:
        return "YES or NO";
    case SettingKind::integer:
        if (setting.lowest == INT32_MIN && setting.highest == INT32_MAX) {
            return "a whole number";
        }
        [[fallthrough]];
    case SettingKind::real:
        return formatString("%lld to %lld", static_cast<long long>(setting.lowest),
                            static_cast<long long>(setting.highest));
    case SettingKind::text:
        return "a text";
    }
    return {};
}

SettingsDocument::SettingsDocument(std::shared_ptr<PreferenceDomain> domain,
                                   std::string localSerialNumber,
                                   std::shared_ptr<PreferenceDomain> trayDomain)
    : domain_(std::move(domain)), trayDomain_(std::move(trayDomain)),
      localSerialNumber_(std::move(localSerialNumber)) {}

bool SettingsDocument::hasCurrentVersion() const {
    const auto version = domain_->objectForKey(kPreferencesVersionKey);
    return version && preferences::integerValue(*version).value_or(0) >= 2;
}

bool SettingsDocument::hasLocalPreferences() const {
    return hasCurrentVersion() && localSet().has_value();
}

void SettingsDocument::createLocalPreferences(const KTRGauge::Client& localClient) {
    if (!localSet()) {
        KTRGauge::setPreferredTemperatureDisplayUnit(temperatureUnit());
        MachinePreferences set;
        if (localClient) {
            set.addNewSensorsWithUniversalIdentifiers(
                KTRGauge::universalGaugeIdentifiersForSensorsOfClient(*localClient), localClient);
        }
        auto& menuBar = set.menuBarSensorNames();
        size_t trayValues = 0;
        if (const auto tray = firstProcessorTemperature(set)) {
            menuBar.erase(std::find(menuBar.begin(), menuBar.end(), *tray));
            menuBar.insert(menuBar.begin(), *tray);
            trayValues = 1;
        }
        storeLocalSet(set.preferenceDictionary());
        domain_->setObject(kMenuBarValueMode, Value::integer(static_cast<int64_t>(trayValues)));
    }
    forEachFirstStartValue([&](const Setting& setting, Value value) {
        if (!domain_->objectForKey(setting.key)) {
            domain_->setObject(setting.key, std::move(value));
        }
    });
    domain_->setObject(kPreferencesVersionKey, Value::integer(kPreferencesVersion));
}

int32_t SettingsDocument::temperatureUnit() const {
    const auto stored = storedValue(*settingNamed("TemperatureUnit"));
    return stored ? static_cast<int32_t>(preferences::integerValue(*stored).value_or(0)) : 0;
}

std::vector<std::string>
SettingsDocument::setTemperatureUnit(int32_t unit, const std::vector<KTRGauge::Client>& clients) {
    const int32_t old = temperatureUnit();
    storeValue(*settingNamed("TemperatureUnit"), Value::integer(unit));
    std::map<std::string, KTRGauge::Client> reporting;
    for (const auto& client : clients) {
        if (client) {
            for (const auto& identifier :
                 KTRGauge::universalGaugeIdentifiersForSensorsOfClient(*client)) {
                reporting.emplace(identifier, client);
            }
        }
    }
    std::vector<std::string> unconverted;
    for (const auto& identifier : gaugeIdentifiers()) {
        const auto found = reporting.find(identifier);
        auto stored = gauge(identifier);
        if (found == reporting.end() || !stored) {
            unconverted.push_back(identifier);
            continue;
        }
        // The gauge's own rule: temperatures only, between differing scales.
        stored->connectToClient(found->second);
        stored->changeTemperatureTriggerUnitFrom(old, unit);
        stored->connectToClient(nullptr);
        storeGauge(identifier, *stored);
    }
    return unconverted;
}

size_t SettingsDocument::addSensorsOfClient(const KTRGauge::Client& client) {
    if (!client) {
        return 0;
    }
    // New gauges get their default limits in the unit the settings keep.
    KTRGauge::setPreferredTemperatureDisplayUnit(temperatureUnit());
    const auto set = localSetCopy();
    const auto* gauges = storedGauges(set);
    size_t added = 0;
    for (const auto& identifier : KTRGauge::universalGaugeIdentifiersForSensorsOfClient(*client)) {
        if (gauges && gauges->contains(identifier)) {
            continue;
        }
        if (const auto gauge =
                KTRGauge::initForSensorIdentifier(sensorIdentifierOf(identifier), client)) {
            storeGauge(identifier, *gauge);
            ++added;
        }
    }
    return added;
}

std::optional<Value> SettingsDocument::storedValue(const Setting& setting) const {
    if (setting.scope != SettingScope::perComputer) {
        return domain_->objectForKey(setting.key);
    }
    const auto set = localSet();
    const auto* value = set ? platform::find(*set, setting.key) : nullptr;
    return value ? std::optional(*value) : std::nullopt;
}

void SettingsDocument::storeValue(const Setting& setting, Value value) {
    if (setting.scope != SettingScope::perComputer) {
        domain_->setObject(setting.key, std::move(value));
        return;
    }
    storeLocalSetEntry(setting.key, std::move(value));
}

std::string SettingsDocument::valueText(const Setting& setting) const {
    const auto stored = storedValue(setting);
    if (stored) {
        return valueText(setting, *stored);
    }
    // Without settings of the current form the tray keeps its own
    // defaults, which a first start writes.
    if (!hasCurrentVersion() && setting.initial) {
        return numberText(setting, *setting.initial);
    }
    return missingText(setting);
}

std::string SettingsDocument::valueText(const Setting& setting, const Value& stored) {
    std::optional<double> number;
    switch (setting.kind) {
    case SettingKind::boolean:
        number = preferences::boolValue(stored);
        break;
    case SettingKind::integer:
        if (const auto whole = preferences::integerValue(stored)) {
            return std::to_string(*whole);
        }
        break;
    case SettingKind::real:
        number = preferences::doubleValue(stored);
        break;
    case SettingKind::text:
        return preferences::stringValue(stored).value_or(missingText(setting));
    }
    return number ? numberText(setting, *number) : missingText(setting);
}

std::optional<Value> SettingsDocument::parseValueText(const Setting& setting, std::string_view text,
                                                      std::string& problem) {
    const std::string key(setting.key);
    const auto outOfRange = [&] {
        problem = setting.meaning.empty()
                      ? formatString("%s takes values from %lld to %lld", key.c_str(),
                                     static_cast<long long>(setting.lowest),
                                     static_cast<long long>(setting.highest))
                      : key + " takes " + std::string(setting.meaning);
        return std::nullopt;
    };
    switch (setting.kind) {
    case SettingKind::boolean:
        if (const auto flag = parseBool(text)) {
            return Value(*flag);
        }
        problem = key + " takes YES or NO";
        return std::nullopt;
    case SettingKind::integer:
        if (const auto number = parseInteger(text)) {
            if (*number < setting.lowest || *number > setting.highest) {
                return outOfRange();
            }
            return preferences::integerNumber(*number);
        }
        problem = key + " takes " +
                  (setting.meaning.empty() ? "a whole number" : std::string(setting.meaning));
        return std::nullopt;
    case SettingKind::real:
        if (const auto number = parseReal(text)) {
            if (*number < static_cast<double>(setting.lowest) ||
                *number > static_cast<double>(setting.highest)) {
                return outOfRange();
            }
            return preferences::realNumber(*number);
        }
        problem = key + " takes a number";
        return std::nullopt;
    case SettingKind::text:
        return Value(std::string(text));
    }
    return std::nullopt;
}

std::string SettingsDocument::setValueText(const Setting& setting, std::string_view text) {
    std::string problem;
    if (auto value = parseValueText(setting, text, problem)) {
        storeValue(setting, std::move(*value));
    }
    return problem;
}

std::optional<Dictionary> SettingsDocument::localSet() const {
    const auto machines = domain_->objectForKey(kMachinePreferences);
    const auto* table = machines ? machines->asDictionary() : nullptr;
    const auto* set = table ? platform::find(*table, localSerialNumber_) : nullptr;
    return set && set->asDictionary() ? std::optional(*set->asDictionary()) : std::nullopt;
}

Dictionary SettingsDocument::localSetCopy() const {
    return localSet().value_or(Dictionary{});
}

const Dictionary* SettingsDocument::storedGauges(const Dictionary& set) {
    const auto* stored = platform::find(set, kAvailableGauges);
    return stored ? stored->asDictionary() : nullptr;
}

void SettingsDocument::storeLocalSet(Dictionary set) {
    Dictionary machines;
    if (const auto stored = domain_->objectForKey(kMachinePreferences);
        stored && stored->asDictionary()) {
        machines = *stored->asDictionary();
    }
    machines.insert_or_assign(localSerialNumber_, Value(std::move(set)));
    domain_->setObject(kMachinePreferences, Value(std::move(machines)));
}

std::vector<std::string> SettingsDocument::listOfLocalSet(std::string_view key) const {
    const auto set = localSet();
    return set ? preferences::stringArrayValue(*set, key).value_or(std::vector<std::string>{})
               : std::vector<std::string>{};
}

void SettingsDocument::storeListInLocalSet(std::string_view key,
                                           const std::vector<std::string>& list) {
    storeLocalSetEntry(key, preferences::stringArray(list));
}

std::vector<std::string> SettingsDocument::gaugeIdentifiers() const {
    const auto set = localSet();
    const auto* gauges = set ? storedGauges(*set) : nullptr;
    if (!gauges) {
        return {};
    }
    std::vector<std::string> identifiers;
    std::set<std::string, std::less<>> listed;
    for (const auto& identifier : listOfLocalSet(kMenuBarSensors)) {
        if (gauges->contains(identifier) && listed.insert(identifier).second) {
            identifiers.push_back(identifier);
        }
    }
    for (const auto& [identifier, entry] : *gauges) {
        if (entry.asDictionary() && !listed.contains(identifier)) {
            identifiers.push_back(identifier);
        }
    }
    return identifiers;
}

std::shared_ptr<KTRGauge> SettingsDocument::gauge(const std::string& identifier) const {
    const auto set = localSet();
    const auto* gauges = set ? storedGauges(*set) : nullptr;
    const auto* entry = gauges ? platform::find(*gauges, identifier) : nullptr;
    if (!entry || !entry->asDictionary()) {
        return nullptr;
    }
    return KTRGauge::initForSensorIdentifier(sensorIdentifierOf(identifier), *entry->asDictionary(),
                                             localSerialNumber_);
}

void SettingsDocument::storeGauge(const std::string& identifier, const KTRGauge& gauge) {
    auto set = localSetCopy();
    Dictionary gauges;
    if (const auto* stored = storedGauges(set)) {
        gauges = *stored;
    }
    // Merged over what is stored, so that keys of later editions stay.
    Dictionary entry;
    if (const auto* old = platform::find(gauges, identifier); old && old->asDictionary()) {
        entry = *old->asDictionary();
    }
    for (auto& [key, value] : gauge.preferenceDictionary()) {
        entry.insert_or_assign(key, value);
    }
    gauges.insert_or_assign(identifier, Value(std::move(entry)));
    set.insert_or_assign(std::string(kAvailableGauges), Value(std::move(gauges)));
    storeLocalSet(std::move(set));
}

size_t SettingsDocument::numberOfTrayValues() const {
    // As the tray reads it: the low byte, at most 8.
    const auto stored = domain_->objectForKey(kMenuBarValueMode);
    const auto mode = stored ? preferences::integerValue(*stored).value_or(0) : 0;
    return std::min<size_t>(static_cast<uint8_t>(mode), kMaximumTrayValues);
}

std::vector<std::string> SettingsDocument::trayIdentifiers() const {
    auto list = listOfLocalSet(kMenuBarSensors);
    list.resize(std::min(list.size(), numberOfTrayValues()));
    return list;
}

std::vector<std::string> SettingsDocument::menuIdentifiers() const {
    auto list = listOfLocalSet(kMenuBarSensors);
    list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(
                                                std::min(list.size(), numberOfTrayValues())));
    return list;
}

std::string SettingsDocument::setTrayAndMenu(const std::vector<std::string>& tray,
                                             const std::vector<std::string>& menu) {
    if (tray.size() > kMaximumTrayValues) {
        return formatString("the tray shows at most %zu values", kMaximumTrayValues);
    }
    const auto known = gaugeIdentifiers();
    std::vector<std::string> list;
    std::set<std::string, std::less<>> listed;
    for (const auto* part : {&tray, &menu}) {
        for (const auto& identifier : *part) {
            if (std::find(known.begin(), known.end(), identifier) == known.end()) {
                return "no sensor " + identifier + " on this computer";
            }
            if (!listed.insert(identifier).second) {
                return "sensor " + identifier + " is listed twice";
            }
            list.push_back(identifier);
        }
    }
    storeListInLocalSet(kMenuBarSensors, list);
    domain_->setObject(kMenuBarValueMode, Value::integer(static_cast<int64_t>(tray.size())));
    return {};
}

std::optional<Value> SettingsDocument::localSetEntry(std::string_view key) const {
    const auto set = localSet();
    const auto* entry = set ? platform::find(*set, key) : nullptr;
    return entry ? std::optional(*entry) : std::nullopt;
}

void SettingsDocument::storeLocalSetEntry(std::string_view key, Value value) {
    auto set = localSetCopy();
    set.insert_or_assign(std::string(key), std::move(value));
    storeLocalSet(std::move(set));
}

std::vector<std::pair<std::string, uint16_t>> SettingsDocument::rememberedRemoteComputers() const {
    std::vector<std::pair<std::string, uint16_t>> computers;
    for (auto* domain : {trayDomain_.get(), domain_.get()}) {
        const auto known = domain ? domain->objectForKey("KnownRemoteConnections") : std::nullopt;
        if (!known) {
            continue;
        }
        for (const auto& [serialNumber, connection] : knownRemoteConnections(*known)) {
            if (std::find(computers.begin(), computers.end(), connection) == computers.end()) {
                computers.push_back(connection);
            }
        }
    }
    return computers;
}

bool SettingsDocument::isAlertTrigger(const std::string& identifier) const {
    const auto triggers = listOfLocalSet(kTriggers);
    return std::find(triggers.begin(), triggers.end(), identifier) != triggers.end();
}

void SettingsDocument::setAlertTrigger(const std::string& identifier, bool trigger) {
    auto triggers = listOfLocalSet(kTriggers);
    const auto found = std::find(triggers.begin(), triggers.end(), identifier);
    if (trigger == (found != triggers.end())) {
        return;
    }
    if (trigger) {
        triggers.push_back(identifier);
    } else {
        triggers.erase(found);
    }
    storeListInLocalSet(kTriggers, triggers);
}

platform::SaveResult SettingsDocument::save() {
    if (!hasCurrentVersion()) {
        domain_->setObject(kPreferencesVersionKey, Value::integer(kPreferencesVersion));
    }
    return domain_->synchronize();
}

} // namespace ondara::settings
