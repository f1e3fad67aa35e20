#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "platform/Value.h"

// The single-valued settings of the full edition's domain, in one table: the
// key, where it is kept, its kind, what a reader takes when it is absent, its
// range and what a reader makes of a number outside it. The tray's readers
// (MonitorPreferences, MachinePreferences) and ondara-settings take all of
// this from here; colours, sensor lists and the other compound settings are
// read by their owners.
namespace ondara::preferences {

enum class SettingKind { boolean, integer, real, text };

enum class SettingScope {
    global,        // at the top of the domain
    perComputer,   // in each computer's set under "MachinePreferences"
    sensorLibrary, // a switch that the sensor families test for by its presence
};

// What a reader makes of a stored number outside [lowest, highest]. Whole
// numbers are read as 32 bits and, unless kept, compared as unsigned numbers,
// so a negative one lies above the range.
enum class OutOfRange {
    kept,           // read as stored: codes whose meaning the reader leaves to others
    clamped,        // the nearer end
    lowByteClamped, // the low 8 bits, then the nearer end
    missing,        // the missing value
};

struct Setting {
    std::string_view key;
    SettingKind kind;
    SettingScope scope = SettingScope::global;
    // Read when the key is absent (within the range); a text is then empty.
    double missing = 0;
    // Where it differs from the missing value: what holds while no settings
    // exist at all, which is what a first start writes.
    std::optional<double> initial = std::nullopt;
    // The values ondara-settings accepts; what readers do outside them.
    double lowest = INT32_MIN;
    double highest = INT32_MAX;
    OutOfRange outOfRange = OutOfRange::kept;
    // ondara-settings reads and writes it (--get, --set and its window).
    bool editable = false;
    // What the values stand for, where numbers alone do not say.
    std::string_view meaning = {};

    double initialValue() const { return initial.value_or(missing); }
};

namespace table {

using enum SettingKind;
using enum SettingScope;
using enum OutOfRange;

inline constexpr Setting kSettings[] = {
    // Global settings, in the order ondara-settings lists them.
    {.key = "TemperatureUnit",
     .kind = integer,
     .initial = 0,
     .lowest = 0,
     .highest = 4,
     .editable = true,
     .meaning = "0 (Celsius), 1 (Fahrenheit), 2 (Kelvin), 3 (Celsius/Fahrenheit) or "
                "4 (Fahrenheit/Celsius)"},
    {.key = "UpdateInterval",
     .kind = integer,
     .initial = 2,
     .lowest = 1,
     .highest = 3600,
     .outOfRange = clamped,
     .editable = true},
    {.key = "MenuBarValueMode",
     .kind = integer,
     .initial = 1,
     .lowest = 0,
     .highest = 8,
     .outOfRange = lowByteClamped,
     .editable = true},
    {.key = "SMARTUppdateInterval", // the full edition's spelling
     .kind = integer,
     .initial = 60,
     .lowest = 1,
     .highest = 3600,
     .outOfRange = clamped,
     .editable = true},
    {.key = "SMARTDiskSaverInterval",
     .kind = integer,
     .lowest = 0,
     .highest = 3600,
     .outOfRange = clamped,
     .editable = true},
    {.key = "AutosaveHistory",
     .kind = integer,
     .lowest = 0,
     .highest = 1440,
     .outOfRange = clamped,
     .editable = true},
    {.key = "SMCSensorAccessPolicy",
     .kind = integer,
     .lowest = 0,
     .highest = 2,
     .outOfRange = missing,
     .editable = true},
    {.key = "DockValueMode",
     .kind = integer,
     .initial = 1,
     .lowest = 0,
     .highest = 2,
     .outOfRange = lowByteClamped,
     .editable = true},
    {.key = "VoiceMode", .kind = integer, .initial = 1, .editable = true},
    {.key = "NoX86DialogVersionCode",
     .kind = integer,
     .lowest = 0,
     .highest = UINT32_MAX,
     .editable = true},
    {.key = "ReconnectClientsAtLaunchTime",
     .kind = boolean,
     .missing = 1,
     .initial = 1,
     .editable = true},
    {.key = "DisableSleepWarnings", .kind = boolean, .editable = true},
    {.key = "ShowPositiveBatteryCurrents",
     .kind = boolean,
     .missing = 1,
     .initial = 1,
     .editable = true},
    {.key = "SuppressesSplashWindow", .kind = boolean, .editable = true},
    {.key = "GraphsZoomValueRange", .kind = boolean, .editable = true},
    {.key = "DisplayAbsoluteHistoryTimes", .kind = boolean, .editable = true},
    {.key = "SensorWindowOpen", .kind = boolean, .initial = 1, .editable = true},
    {.key = "FloatingWindowOpen", .kind = boolean, .editable = true},
    {.key = "OverviewOpen", .kind = boolean, .initial = 1, .editable = true},
    {.key = "SystemInfoOpen", .kind = boolean, .editable = true},
    {.key = "BatteryInfoOpen", .kind = boolean, .editable = true},
    {.key = "HistoryWindowsOpen", .kind = boolean, .editable = true},
    {.key = "ExtremeValuesWindowOpen", .kind = boolean, .editable = true},
    {.key = "DisplayInfoOpen", .kind = boolean, .editable = true},
    // Selects how the rest is read: 1 the first form, 2 and later the current one.
    {.key = "PreferencesVersion", .kind = integer},

    // Each computer's set, those ondara-settings edits first.
    {.key = "MenuBarShowsShortNames",
     .kind = boolean,
     .scope = perComputer,
     .missing = 1,
     .editable = true},
    {.key = "MenuBarUsesColor", .kind = boolean, .scope = perComputer, .editable = true},
    {.key = "MenuBarFontName", .kind = text, .scope = perComputer, .editable = true},
    {.key = "MenuBarFontSize",
     .kind = real,
     .scope = perComputer,
     .missing = 14,
     .lowest = 4,
     .highest = 128,
     .outOfRange = clamped,
     .editable = true},
    {.key = "AlertOpensPanel",
     .kind = boolean,
     .scope = perComputer,
     .missing = 1,
     .editable = true},
    {.key = "AlertPlaySound",
     .kind = boolean,
     .scope = perComputer,
     .missing = 1,
     .editable = true},
    {.key = "AlertOpensObject", .kind = boolean, .scope = perComputer, .editable = true},
    {.key = "AlertObjectPath", .kind = text, .scope = perComputer, .editable = true},
    {.key = "DontCheckForOutdatedSensorNames", .kind = boolean, .scope = perComputer},
    {.key = "WindowsVertical", .kind = boolean, .scope = perComputer},
    {.key = "StandardWindowUsesForegroundColor",
     .kind = boolean,
     .scope = perComputer,
     .missing = 1},
    {.key = "StandardWindowFontName", .kind = text, .scope = perComputer},
    {.key = "StandardWindowFontSize",
     .kind = real,
     .scope = perComputer,
     .missing = 24,
     .lowest = 4,
     .highest = 128,
     .outOfRange = clamped},
    {.key = "StandardWindowFontRatio",
     .kind = real,
     .scope = perComputer,
     .missing = 2.4,
     .lowest = 1,
     .highest = 2.5,
     .outOfRange = clamped},
    {.key = "StandardWindowAlignment", .kind = integer, .scope = perComputer, .missing = 1},
    {.key = "FloatingWindowVertical", .kind = boolean, .scope = perComputer},
    {.key = "FloatingWindowUsesForegroundColor",
     .kind = boolean,
     .scope = perComputer,
     .missing = 1},
    {.key = "FloatingWindowTransparency",
     .kind = real,
     .scope = perComputer,
     .missing = 1,
     .lowest = 0,
     .highest = 1,
     .outOfRange = clamped},
    {.key = "FloatingWindowHasShadow", .kind = boolean, .scope = perComputer, .missing = 1},
    {.key = "FloatingWindowFontName", .kind = text, .scope = perComputer},
    {.key = "FloatingWindwoFontSize", // the full edition's spelling
     .kind = real,
     .scope = perComputer,
     .missing = 24,
     .lowest = 4,
     .highest = 128,
     .outOfRange = clamped},
    {.key = "FloatingWindowFontRatio",
     .kind = real,
     .scope = perComputer,
     .missing = 2.4,
     .lowest = 1,
     .highest = 2.5,
     .outOfRange = clamped},
    {.key = "ScreenWindowIsBackdrop", .kind = boolean, .scope = perComputer},
    {.key = "ScreenWindowIsFixed", .kind = boolean, .scope = perComputer},
    {.key = "ScreenWindowAlignment", .kind = integer, .scope = perComputer, .missing = 1},
    {.key = "DockUsesTextDisplay", .kind = boolean, .scope = perComputer},
    {.key = "DockTextUsesDefaultColors", .kind = boolean, .scope = perComputer, .missing = 1},
    {.key = "TalkInIntervals", .kind = boolean, .scope = perComputer},
    {.key = "TalkIntervalMultiplier",
     .kind = integer,
     .scope = perComputer,
     .missing = 10,
     .lowest = 1,
     .highest = 20,
     .outOfRange = clamped},
    {.key = "TalkOnCustomizedDelta", .kind = boolean, .scope = perComputer},
    {.key = "TalkDeltaValue",
     .kind = real,
     .scope = perComputer,
     .missing = 0.1,
     .lowest = 0.1,
     .highest = 30,
     .outOfRange = clamped},
    {.key = "TalkSensorNames", .kind = boolean, .scope = perComputer},
    {.key = "AlertUsesVoice", .kind = boolean, .scope = perComputer},
    {.key = "AlertSendsGrowl", .kind = boolean, .scope = perComputer},

    // The sensor library's switches.
    {.key = "DebugSMARTAccess", .kind = boolean, .scope = sensorLibrary},
    {.key = "TraceSMARTTemperatures", .kind = boolean, .scope = sensorLibrary},
    {.key = "EnableCoreTempReadingsForXeon10670", .kind = boolean, .scope = sensorLibrary},
    {.key = "EnableFrequencyReadingsForCPU10670", .kind = boolean, .scope = sensorLibrary},
};

} // namespace table

using table::kSettings;

consteval bool keysAreUnique() {
    for (size_t i = 0; i < std::size(kSettings); ++i) {
        for (size_t j = i + 1; j < std::size(kSettings); ++j) {
            if (kSettings[i].key == kSettings[j].key) {
                return false;
            }
        }
    }
    return true;
}
static_assert(keysAreUnique(), "a key stands twice in the settings table");

// The setting of `key`; a key the table lacks does not compile.
consteval const Setting& setting(std::string_view key) {
    for (const auto& each : kSettings) {
        if (each.key == key) {
            return each;
        }
    }
    throw "no setting of this key in the table";
}

// The same at run time; none for a key the table lacks.
const Setting* findSetting(std::string_view key);

// A setting as the tray reads it from `stored` (the top of the domain, or one
// computer's set): the missing value when absent, the range applied. A global
// value of another kind reads as NO or 0, as user defaults read it; in a
// computer's set it gives the missing value.
bool readFlag(const platform::Dictionary& stored, const Setting& setting);
// The 32 bits read: signed where the range is kept, unsigned otherwise.
int64_t readNumber(const platform::Dictionary& stored, const Setting& setting);
double readReal(const platform::Dictionary& stored, const Setting& setting);
std::string readText(const platform::Dictionary& stored, const Setting& setting);

// The stored form of a value of the setting's kind.
platform::Value storedFlag(bool value);
platform::Value storedNumber(const Setting& setting, double value);

// The values of the sensor library's switches that `userDefaults` holds.
platform::Dictionary sensorLibrarySwitches(const platform::Dictionary& userDefaults);

// One field of `Owner` that holds a setting: the readers fill it, the
// writers store it. The field's type must suit the setting's kind, or the
// binding does not compile.
template <class Owner> class SettingField {
  public:
    template <class Field>
    consteval SettingField(const Setting& setting, Field Owner::*member)
        : setting_(&setting), member_(member) {
        if (setting.kind != kindOf<Field>()) {
            throw "the field's type does not suit the setting's kind";
        }
    }

    const Setting& setting() const { return *setting_; }

    // The value while no settings exist.
    void reset(Owner& owner) const {
        std::visit(
            [&](auto member) {
                using Field = std::remove_reference_t<decltype(owner.*member)>;
                if constexpr (std::is_same_v<Field, std::string>) {
                    (owner.*member).clear();
                } else {
                    owner.*member = static_cast<Field>(setting_->initialValue());
                }
            },
            member_);
    }

    void read(Owner& owner, const platform::Dictionary& stored) const {
        std::visit(
            [&](auto member) {
                using Field = std::remove_reference_t<decltype(owner.*member)>;
                if constexpr (std::is_same_v<Field, bool>) {
                    owner.*member = readFlag(stored, *setting_);
                } else if constexpr (std::is_same_v<Field, float>) {
                    owner.*member = static_cast<float>(readReal(stored, *setting_));
                } else if constexpr (std::is_same_v<Field, std::string>) {
                    owner.*member = readText(stored, *setting_);
                } else {
                    owner.*member = static_cast<Field>(readNumber(stored, *setting_));
                }
            },
            member_);
    }

    platform::Value stored(const Owner& owner) const {
        return std::visit(
            [&](auto member) -> platform::Value {
                const auto& value = owner.*member;
                using Field = std::remove_cvref_t<decltype(value)>;
                if constexpr (std::is_same_v<Field, bool>) {
                    return storedFlag(value);
                } else if constexpr (std::is_same_v<Field, std::string>) {
                    return platform::Value(value);
                } else {
                    return storedNumber(*setting_, static_cast<double>(value));
                }
            },
            member_);
    }

  private:
    template <class Field> static consteval SettingKind kindOf() {
        if constexpr (std::is_same_v<Field, bool>) {
            return SettingKind::boolean;
        } else if constexpr (std::is_same_v<Field, float>) {
            return SettingKind::real;
        } else if constexpr (std::is_same_v<Field, std::string>) {
            return SettingKind::text;
        } else {
            static_assert(std::is_integral_v<Field>);
            return SettingKind::integer;
        }
    }

    const Setting* setting_;
    std::variant<bool Owner::*, int32_t Owner::*, uint32_t Owner::*, uint8_t Owner::*,
                 float Owner::*, std::string Owner::*>
        member_;
};

} // namespace ondara::preferences
