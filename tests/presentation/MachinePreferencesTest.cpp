#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "presentation/KTRGauge.h"
#include "presentation/MachinePreferences.h"
#include "presentation/PreferenceValues.h"
#include "sensors/Localization.h"
#include "tests/presentation/FakeGaugeDataSource.h"
#include "tests/presentation/PreferenceFolder.h"
#include "tests/support/LogCapture.h"

namespace {

using ondara::Color;
using ondara::Font;
using ondara::platform::Dictionary;
using ondara::platform::Value;
using ondara::test::FakeGaugeDataSource;
using SensorList = std::vector<std::string>;

class MachinePreferencesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ondara::removeAllLocalizationTables();
        KTRGauge::setPreferredTemperatureDisplayUnit(0);
        client = std::make_shared<FakeGaugeDataSource>();
        client->addSensor("smc.temperature.TC0D", "CPU", KTRQuantityTypeTemperature);
        client->addSensor("smc.temperature.TA0P", "Ambient", KTRQuantityTypeTemperature);
        client->addSensor("smc.voltage.VC0C", "Core", KTRQuantityTypeVoltage, "V");
        client->addSensor("smc.fan.F0Ac", "Exhaust", KTRQuantityTypeRevolutionSpeed, "rpm");
    }

    std::shared_ptr<FakeGaugeDataSource> client;
    MachinePreferences set;
};

TEST_F(MachinePreferencesTest, DefaultsOfAPlainSet) {
    EXPECT_EQ(set.standardWindowBackground(), Color::windowBackground());
    EXPECT_EQ(set.standardWindowForeground(), Color::controlText());
    EXPECT_EQ(set.screenDisplayForeground(), Color::red());
    EXPECT_EQ(set.dockTextColor(), Color::text());
    EXPECT_EQ(set.standardWindowFont(), Font::systemFont(24));
    EXPECT_EQ(set.screenDisplayFont(), Font::systemFont(24));
    EXPECT_EQ(set.menuBarFont(), Font::systemFont(14));
    EXPECT_EQ(set.standardWindowFontRatio(), 2.4F);
    EXPECT_EQ(set.standardWindowAlignment(), 1);
    EXPECT_TRUE(set.standardWindowUsesForeground());
    EXPECT_TRUE(set.screenDisplayHasShadow());
    EXPECT_EQ(set.screenDisplayTransparency(), 1.0F);
    EXPECT_TRUE(set.dockTextUsesDefaultColors());
    EXPECT_TRUE(set.menuBarDisplaysShortNames());
    EXPECT_FALSE(set.menuBarUsesColor());
    EXPECT_EQ(set.talkIntervalMultiplier(), 10U);
    EXPECT_EQ(set.talkDeltaValue(), 0.1F);
    EXPECT_TRUE(set.alertOpensWarning());
    EXPECT_TRUE(set.alertPlaysSound());
    EXPECT_EQ(set.alertObjectPath(), "");

    const HistoryWindowPreferences window;
    EXPECT_EQ(window.windowName(), "History Window");
    EXPECT_EQ(window.graphBackground(), Color::windowBackground());
    EXPECT_TRUE(window.openOnLaunch());
    EXPECT_EQ(window.scaleSliderPosition(), 1.0);
    EXPECT_NE(window.overlayIdentifier(), HistoryWindowPreferences().overlayIdentifier())
        << "unique per window";
    EXPECT_EQ(window.overlayIdentifier().find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST_F(MachinePreferencesTest, ReadingSetsSkipsWhatIsNoSet) {
    EXPECT_FALSE(MachinePreferences::initWithDefaultsDictionary(Value("no set"), ""));
    ASSERT_TRUE(MachinePreferences::initWithDefaultsDictionary(Value(Dictionary{}), ""));
    EXPECT_TRUE(MachinePreferences::allMachinePreferencesFromUserDefaultsWithKey(
                    Dictionary{{"MachinePreferences", Value("none")}}, "MachinePreferences", "")
                    .empty());
    const Dictionary userDefaults{
        {"MachinePreferences",
         Value(Dictionary{{"A", Value(Dictionary{})}, {"B", Value::integer(1)}})}};
    const auto sets = MachinePreferences::allMachinePreferencesFromUserDefaultsWithKey(
        userDefaults, "MachinePreferences", "");
    ASSERT_EQ(sets.size(), 1U);
    EXPECT_TRUE(sets.count("A"));
}

TEST_F(MachinePreferencesTest, AStoredRemoteKeyThatCannotBeSplitNamesItsSensor) {
    const auto read = MachinePreferences::initWithDefaultsDictionary(
        Value(Dictionary{
            {"AvailableGauges", Value(Dictionary{{"remote.ABC", Value(Dictionary{})}})}}),
        "LOCAL");
    ASSERT_EQ(read->gaugeDictionary().size(), 1U);
    EXPECT_EQ(read->gaugeDictionary().at("remote.ABC")->sensorIdentifier(), "remote.ABC");
}

TEST_F(MachinePreferencesTest, AddingSensorsToAnEmptySet) {
    set.addNewSensorsWithUniversalIdentifiers(
        {"smc.voltage.VC0C", "smc.temperature.TC0D", "smc.temperature.TA0P", "unknown.sensor"},
        client);

    EXPECT_EQ(set.gaugeDictionary().size(), 3U)
        << "a sensor the client cannot describe gets no gauge";
    const SensorList ordered = {"smc.temperature.TA0P", "smc.temperature.TC0D", "smc.voltage.VC0C"};
    EXPECT_EQ(set.standardWindowSensorNames(), ordered)
        << "by quantity, then custom name (Ambient before CPU)";
    EXPECT_EQ(set.screenDisplaySensorNames(), ordered);
    EXPECT_EQ(set.menuBarSensorNames(), ordered);
    EXPECT_EQ(set.dockSensorNames(), SensorList{"smc.temperature.TC0D"})
        << "the first temperature met";
    EXPECT_EQ(set.talkingSensorNames(), SensorList{"smc.temperature.TC0D"});
    EXPECT_TRUE(set.alertTriggerSensorNames().empty()) << "alert triggers are never extended";

    const auto& windows = set.historyWindowPreferences();
    ASSERT_EQ(windows.size(), 2U);
    EXPECT_EQ(windows[0].windowName(), "Temperature Sensors");
    EXPECT_EQ(windows[0].sensorIdentifierList(),
              (SensorList{"smc.temperature.TA0P", "smc.temperature.TC0D"}));
    EXPECT_EQ(windows[1].windowName(), "Voltage Sensors");
    EXPECT_EQ(windows[1].sensorIdentifierList(), SensorList{"smc.voltage.VC0C"});
}

TEST_F(MachinePreferencesTest, AddingATemperatureExtendsTheWindowThatShowsTemperatures) {
    set.addNewSensorsWithUniversalIdentifiers({"smc.fan.F0Ac", "smc.temperature.TC0D"}, client);
    set.dockSensorNames() = {"smc.fan.F0Ac"};
    set.addNewSensorsWithUniversalIdentifiers({"smc.temperature.TA0P"}, client);
    const auto& windows = set.historyWindowPreferences();
    ASSERT_EQ(windows.size(), 2U);
    EXPECT_EQ(windows[0].windowName(), "Temperature Sensors");
    EXPECT_EQ(windows[0].sensorIdentifierList(),
              (SensorList{"smc.temperature.TC0D", "smc.temperature.TA0P"}));
    EXPECT_EQ(windows[1].windowName(), "Fan Revolution Sensors");
    EXPECT_EQ(set.dockSensorNames(), SensorList{"smc.fan.F0Ac"})
        << "a dock list that is not empty stays";
    EXPECT_EQ(set.talkingSensorNames(), SensorList{"smc.temperature.TC0D"});
    EXPECT_EQ(set.menuBarSensorNames(),
              (SensorList{"smc.temperature.TC0D", "smc.fan.F0Ac", "smc.temperature.TA0P"}));
}

TEST_F(MachinePreferencesTest, AddingSensorsOfARemoteComputer) {
    client->identification = "C02\\DXK";
    ondara::test::LogCapture log;
    set.addNewSensorsWithUniversalIdentifiers(
        {"remote.C02\\DXK.smc.temperature.TC0D", "remote.C02\\DXK", "remote.C02\\DXK.smc.fan.F0Ac"},
        client);
    EXPECT_TRUE(log.contains(
        "WARNING: could not create new gauge preference set for identifier remote.C02\\DXK\n"));
    ASSERT_EQ(set.gaugeDictionary().size(), 2U);
    const auto& gauge = set.gaugeDictionary().at("remote.C02\\DXK.smc.temperature.TC0D");
    EXPECT_EQ(gauge->sensorIdentifier(), "smc.temperature.TC0D");
    EXPECT_TRUE(gauge->isReadyAndConnected());
    EXPECT_EQ(set.menuBarSensorNames(),
              (SensorList{"remote.C02\\DXK.smc.temperature.TC0D", "remote.C02\\DXK.smc.fan.F0Ac"}));
}

TEST_F(MachinePreferencesTest, AddingNothingChangesNothing) {
    set.addNewSensorsWithUniversalIdentifiers({}, client);
    set.addNewSensorsWithUniversalIdentifiers({"smc.temperature.TC0D"}, nullptr);
    EXPECT_TRUE(set.gaugeDictionary().empty());
    EXPECT_TRUE(set.historyWindowPreferences().empty());
}

TEST_F(MachinePreferencesTest, PruningKeepsTheQuantityOfTheFirstSensor) {
    set.addNewSensorsWithUniversalIdentifiers(
        {"smc.temperature.TC0D", "smc.fan.F0Ac", "smc.voltage.VC0C"}, client);
    auto& windows = set.historyWindowPreferences();
    ASSERT_EQ(windows.size(), 3U);
    windows[0].sensorIdentifierList() = {"smc.temperature.TC0D", "smc.fan.F0Ac",
                                         "smc.voltage.VC0C"};
    windows[1].sensorIdentifierList() = {"smc.fan.F0Ac", "smc.temperature.TC0D",
                                         "stored.but.unknown"};
    windows[2].sensorIdentifierList() = {"smc.voltage.VC0C", "smc.temperature.TC0D"};
    set.gaugeDictionary().at("smc.voltage.VC0C")->connectToClient(nullptr);

    set.removeTypeInvalidGaugesFromHistoryWindowPreferences();
    EXPECT_EQ(windows[0].sensorIdentifierList(),
              (SensorList{"smc.temperature.TC0D", "smc.fan.F0Ac", "smc.voltage.VC0C"}))
        << "a window with a gauge that is not ready stays as it is";
    EXPECT_EQ(windows[1].sensorIdentifierList(),
              (SensorList{"smc.fan.F0Ac", "smc.temperature.TC0D", "stored.but.unknown"}))
        << "a sensor without gauge is not ready either";
    EXPECT_EQ(windows[2].sensorIdentifierList(),
              (SensorList{"smc.voltage.VC0C", "smc.temperature.TC0D"}));

    set.gaugeDictionary().at("smc.voltage.VC0C")->connectToClient(client);
    windows[1].sensorIdentifierList() = {"smc.temperature.TC0D", "smc.fan.F0Ac"};
    set.removeTypeInvalidGaugesFromHistoryWindowPreferences();
    EXPECT_EQ(windows[0].sensorIdentifierList(), SensorList{"smc.temperature.TC0D"});
    EXPECT_EQ(windows[1].sensorIdentifierList(), SensorList{"smc.temperature.TC0D"});
    EXPECT_EQ(windows[2].sensorIdentifierList(), SensorList{"smc.voltage.VC0C"});
}

TEST_F(MachinePreferencesTest, HistoryWindowNamesByQuantity) {
    const std::pair<int32_t, const char*> names[] = {
        {1, "Temperature Sensors"},
        {2, "Voltage Sensors"},
        {3, "Current (Amperage) Sensors"},
        {4, "Power Sensors"},
        {5, "Capacity Sensors"},
        {6, "Fan Revolution Sensors"},
        {7, "Fan Pulse Width Sensors"},
        {8, "Light Sensors"},
        {9, "Load Sensors"},
        {10, "Memory and Storage Sensors"},
        {11, "Status Sensors"},
        {12, "Counter Sensors"},
        {13, "Frequency Sensors"},
        {0, "Untitled History Window"},
        {9999, "Untitled History Window"},
    };
    for (const auto& [quantityType, name] : names) {
        EXPECT_EQ(HistoryWindowPreferences::defaultWindowNameForSensorQuantity(quantityType), name);
    }
}

TEST_F(MachinePreferencesTest, HistoryWindowOverlayIdentifierOnlyFromText) {
    const auto window = HistoryWindowPreferences::initWithPreferenceDictionary(
        Value(Dictionary{{"OverlayIdentifier", Value::integer(5)}}));
    ASSERT_TRUE(window);
    EXPECT_FALSE(window->overlayIdentifier().empty())
        << "a number is no identifier: the default stays";
    EXPECT_NE(window->overlayIdentifier(), "5");
    EXPECT_FALSE(HistoryWindowPreferences::initWithPreferenceDictionary(Value("window")));
}

// Whether a value we write matches what the full edition stored: the same
// kind everywhere, reals to float precision (settings are floats in memory),
// colours as colours (a typed stream may hold a whole float in short form).
::testing::AssertionResult sameStoredValue(const Value& written, const Value& stored,
                                           const std::string& path) {
    if (written.storage().index() != stored.storage().index()) {
        return ::testing::AssertionFailure() << path << ": another kind";
    }
    if (const auto* number = stored.asNumber(); number && number->isReal) {
        if (!written.asNumber()->isReal ||
            std::abs(written.asNumber()->real - number->real) > 1e-6 * std::abs(number->real)) {
            return ::testing::AssertionFailure()
                   << path << ": " << written.asNumber()->real << " for " << number->real;
        }
        return ::testing::AssertionSuccess();
    }
    if (const auto colour = ondara::preferences::archivedColorValue(stored)) {
        return ondara::preferences::archivedColorValue(written) == colour
                   ? ::testing::AssertionSuccess()
                   : ::testing::AssertionFailure() << path << ": another colour";
    }
    if (const auto* table = stored.asDictionary()) {
        for (const auto& [key, value] : *table) {
            const auto* mine = ondara::platform::find(*written.asDictionary(), key);
            if (!mine) {
                return ::testing::AssertionFailure() << path << "/" << key << ": missing";
            }
            if (auto result = sameStoredValue(*mine, value, path + "/" + key); !result) {
                return result;
            }
        }
        return ::testing::AssertionSuccess();
    }
    if (const auto* array = stored.asArray()) {
        if (written.asArray()->size() != array->size()) {
            return ::testing::AssertionFailure() << path << ": another length";
        }
        for (size_t index = 0; index < array->size(); ++index) {
            if (auto result = sameStoredValue((*written.asArray())[index], (*array)[index],
                                              path + "/" + std::to_string(index));
                !result) {
                return result;
            }
        }
        return ::testing::AssertionSuccess();
    }
    return written == stored ? ::testing::AssertionSuccess()
                             : ::testing::AssertionFailure() << path << ": another value";
}

// A set as the full edition stored it is written back key for key: what
// ondara-settings writes, the tray reads as the full edition meant it.
TEST_F(MachinePreferencesTest, TheStoredFormIsTheFullEditions) {
    ondara::test::PreferenceFolder folder;
    folder.useFixture("full.xml.plist");
    const auto machines = folder.domain()->objectForKey("MachinePreferences");
    ASSERT_TRUE(machines && machines->asDictionary());
    const auto& stored = ondara::platform::find(*machines->asDictionary(), "W8A1B2C3D4E");
    ASSERT_TRUE(stored);
    const auto read = MachinePreferences::initWithDefaultsDictionary(*stored, "W8A1B2C3D4E");
    ASSERT_TRUE(read);
    const Value written(read->preferenceDictionary());
    EXPECT_TRUE(sameStoredValue(written, *stored, "set"));

    // And what is written reads back the same.
    const auto again = MachinePreferences::initWithDefaultsDictionary(written, "W8A1B2C3D4E");
    ASSERT_TRUE(again);
    EXPECT_EQ(Value(again->preferenceDictionary()), written);
}

} // namespace
