#include "presentation/SettingsTable.h"

#include "presentation/PreferenceValues.h"

namespace ondara::preferences {

using platform::Dictionary;
using platform::Value;

namespace {

// What a present value of another kind reads as.
double otherKindValue(const Setting& setting) {
    return setting.scope == SettingScope::global ? 0 : setting.missing;
}

int64_t withinRange(int32_t stored, const Setting& setting) {
    if (setting.outOfRange == OutOfRange::kept) {
        return stored;
    }
    uint32_t value = static_cast<uint32_t>(stored);
    if (setting.outOfRange == OutOfRange::lowByteClamped) {
        value = static_cast<uint8_t>(value);
    }
    const auto lowest = static_cast<uint32_t>(setting.lowest);
    const auto highest = static_cast<uint32_t>(setting.highest);
    if (value >= lowest && value <= highest) {
        return value;
    }
    if (setting.outOfRange == OutOfRange::missing) {
        return static_cast<uint32_t>(setting.missing);
    }
    return value < lowest ? lowest : highest;
}

} // namespace

const Setting* findSetting(std::string_view key) {
    for (const auto& each : kSettings) {
        if (each.key == key) {
            return &each;
        }
    }
    return nullptr;
}

bool readFlag(const Dictionary& stored, const Setting& setting) {
    const Value* value = platform::find(stored, setting.key);
    if (!value) {
        return setting.missing != 0;
    }
    return boolValue(*value).value_or(otherKindValue(setting) != 0);
}

int64_t readNumber(const Dictionary& stored, const Setting& setting) {
    const Value* value = platform::find(stored, setting.key);
    const int64_t number =
        !value ? static_cast<int64_t>(setting.missing)
               : integerValue(*value).value_or(static_cast<int64_t>(otherKindValue(setting)));
    return withinRange(static_cast<int32_t>(number), setting);
}

double readReal(const Dictionary& stored, const Setting& setting) {
    const Value* value = platform::find(stored, setting.key);
    const double number =
        !value ? setting.missing : doubleValue(*value).value_or(otherKindValue(setting));
    if (setting.outOfRange == OutOfRange::kept) {
        return number;
    }
    return clamped(number, setting.lowest, setting.highest);
}

std::string readText(const Dictionary& stored, const Setting& setting) {
    return stringValue(stored, setting.key).value_or(std::string());
}

Value storedFlag(bool value) {
    return Value(value);
}

Value storedNumber(const Setting& setting, double value) {
    return setting.kind == SettingKind::real ? realNumber(value)
                                             : integerNumber(static_cast<int64_t>(value));
}

Dictionary sensorLibrarySwitches(const Dictionary& userDefaults) {
    Dictionary switches;
    for (const auto& each : kSettings) {
        if (each.scope == SettingScope::sensorLibrary) {
            if (const Value* value = platform::find(userDefaults, each.key)) {
                switches.emplace(std::string(each.key), *value);
            }
        }
    }
    return switches;
}

} // namespace ondara::preferences
