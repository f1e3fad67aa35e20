#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "presentation/SettingsTable.h"

namespace {

using ondara::platform::Dictionary;
using ondara::platform::Value;
using namespace ondara::preferences;

// Stored values of every kind, as a domain may hold them.
const Dictionary kStored{
    {"Yes", Value(true)},
    {"One", Value::integer(1)},
    {"YesText", Value("YES")},
    {"Word", Value("twelve")},
    {"Big", Value::integer(4294967302)},
    {"Negative", Value::integer(-5)},
    {"Wide", Value::integer(300)},
    {"Real", Value::real(2.75)},
    {"Text", Value("12")},
    {"Data", Value(ondara::platform::Data{0, 1})},
};

Setting global(std::string_view key, SettingKind kind, double missing = 0) {
    return {.key = key, .kind = kind, .missing = missing};
}

Setting ofAComputer(std::string_view key, SettingKind kind, double missing) {
    return {.key = key, .kind = kind, .scope = SettingScope::perComputer, .missing = missing};
}

TEST(SettingsTable, FlagsReadAsUserDefaultsReadThemAtTheTopAndKeepTheirDefaultInASet) {
    struct Case {
        Setting setting;
        bool expected;
    };
    const Case cases[] = {
        {global("Yes", SettingKind::boolean), true},
        {global("One", SettingKind::boolean), true},
        {global("YesText", SettingKind::boolean), true},
        {global("Absent", SettingKind::boolean, 1), true},
        {global("Word", SettingKind::boolean, 1), false},
        {global("Data", SettingKind::boolean, 1), false},
        {ofAComputer("Word", SettingKind::boolean, 1), true},
        {ofAComputer("Absent", SettingKind::boolean, 0), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(readFlag(kStored, c.setting), c.expected) << c.setting.key;
    }
}

TEST(SettingsTable, NumbersAreRead32BitsWideWithTheirRangeRule) {
    const auto ranged = [](std::string_view key, OutOfRange rule, double lowest, double highest,
                           double missing = 0) {
        return Setting{.key = key,
                       .kind = SettingKind::integer,
                       .missing = missing,
                       .lowest = lowest,
                       .highest = highest,
                       .outOfRange = rule};
    };
    struct Case {
        Setting setting;
        int64_t expected;
    };
    const Case cases[] = {
        {global("One", SettingKind::integer), 1},
        {global("Big", SettingKind::integer), 6},
        {global("Real", SettingKind::integer), 2},
        {global("Text", SettingKind::integer), 12},
        {global("Yes", SettingKind::integer), 1},
        {global("Word", SettingKind::integer), 0},
        {global("Negative", SettingKind::integer), -5},
        {ranged("Absent", OutOfRange::clamped, 1, 3600), 1},
        {ranged("Negative", OutOfRange::clamped, 1, 3600), 3600},
        {ranged("Wide", OutOfRange::clamped, 0, 8), 8},
        {ranged("Wide", OutOfRange::lowByteClamped, 0, 8), 8},
        {ranged("Wide", OutOfRange::lowByteClamped, 0, 255), 44},
        {ranged("Negative", OutOfRange::missing, 0, 2), 0},
        {ranged("One", OutOfRange::missing, 0, 2), 1},
        {Setting{.key = "Word",
                 .kind = SettingKind::integer,
                 .scope = SettingScope::perComputer,
                 .missing = 10,
                 .lowest = 1,
                 .highest = 20,
                 .outOfRange = OutOfRange::clamped},
         10},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(readNumber(kStored, c.setting), c.expected)
            << c.setting.key << " " << static_cast<int>(c.setting.outOfRange);
    }
}

TEST(SettingsTable, RealsAndTexts) {
    EXPECT_EQ(readReal(kStored, ofAComputer("Real", SettingKind::real, 14)), 2.75);
    EXPECT_EQ(readReal(kStored, ofAComputer("One", SettingKind::real, 14)), 1.0);
    EXPECT_EQ(readReal(kStored, ofAComputer("Text", SettingKind::real, 14)), 14.0)
        << "a text is no number";
    EXPECT_EQ(readReal(kStored, ofAComputer("Absent", SettingKind::real, 14)), 14.0);
    EXPECT_EQ(readReal(kStored, setting("MenuBarFontSize")), 14.0);
    EXPECT_EQ(
        readReal(Dictionary{{"TalkDeltaValue", Value::real(0.01)}}, setting("TalkDeltaValue")),
        0.1);
    EXPECT_EQ(readText(kStored, ofAComputer("Text", SettingKind::text, 0)), "12");
    EXPECT_EQ(readText(kStored, ofAComputer("One", SettingKind::text, 0)), "");
}

TEST(SettingsTable, TheSensorLibrarysSwitchesAreTakenAsStored) {
    const Dictionary userDefaults{
        {"DebugSMARTAccess", Value(false)},
        {"EnableFrequencyReadingsForCPU10670", Value::integer(1)},
        {"UpdateInterval", Value::integer(5)},
    };
    EXPECT_EQ(sensorLibrarySwitches(userDefaults),
              (Dictionary{{"DebugSMARTAccess", Value(false)},
                          {"EnableFrequencyReadingsForCPU10670", Value::integer(1)}}))
        << "a switch counts by its presence, whatever its value";
}

} // namespace
