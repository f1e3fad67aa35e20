#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "presentation/KTRGauge.h"
#include "presentation/MonitorPreferences.h"
#include "sensors/Localization.h"
#include "tests/presentation/PreferenceFolder.h"

namespace {

using ondara::Color;
using ondara::Font;
using ondara::platform::Array;
using ondara::platform::Dictionary;
using ondara::platform::Value;
using ondara::test::PreferenceFolder;
using ondara::test::xmlDomain;
using SensorList = std::vector<std::string>;

// The fixtures of tests/make_preference_fixtures.py.
const std::string kLocalSerial = "W8A1B2C3D4E";
const std::string kRemoteSerial = "C02.XK\\1";
const std::string kRemoteGauge = "remote.C02\\DXK\\\\1.smc.temperature.TA0P";

class MonitorPreferencesTest : public ::testing::Test {
  protected:
    void SetUp() override { ondara::removeAllLocalizationTables(); }

    MonitorPreferences read(const std::string& fixture) {
        folder.useFixture(fixture);
        MonitorPreferences preferences(folder.domain(), kLocalSerial);
        preferences.readPreferences();
        return preferences;
    }

    PreferenceFolder folder;
};

class FullDomain : public MonitorPreferencesTest,
                   public ::testing::WithParamInterface<const char*> {};

TEST_P(FullDomain, EveryGlobalSettingAsWritten) {
    const auto preferences = read(GetParam());
    EXPECT_FALSE(preferences.isFirstLaunchOfApplication());
    EXPECT_EQ(preferences.temperatureDisplayUnit(), 4);
    EXPECT_TRUE(preferences.suppressesSplashWindow());
    EXPECT_TRUE(preferences.graphsZoomValueRange());
    EXPECT_TRUE(preferences.displaysAbsoluteHistoryTimes());
    EXPECT_FALSE(preferences.reconnectClientsOnLaunch());
    EXPECT_TRUE(preferences.areSleepWarningsDisabled());
    EXPECT_FALSE(preferences.showsPositiveBatteryCurrents());
    EXPECT_EQ(preferences.sensorUpdateInterval(), 7U);
    EXPECT_EQ(preferences.smartUpdateInterval(), 300U);
    EXPECT_EQ(preferences.smartDiskSaverInterval(), 900U);
    EXPECT_EQ(preferences.autosaveHistoryMinutes(), 30U);
    EXPECT_EQ(preferences.numberOfDockValues(), 2);
    EXPECT_EQ(preferences.numberOfMenuBarValues(), 5);
    EXPECT_EQ(preferences.voiceMode(), 3);
    EXPECT_EQ(preferences.dontAskForX86DriverInApplicationVersion(), 4980U);
    EXPECT_EQ(preferences.smcAccessPolicy(), 2);
    EXPECT_TRUE(preferences.standardWindowShouldOpen());
    EXPECT_TRUE(preferences.screenDisplayShouldOpen());
    EXPECT_TRUE(preferences.overviewShouldOpen());
    EXPECT_TRUE(preferences.systemInfoShouldOpen());
    EXPECT_TRUE(preferences.batteryInfoShouldOpen());
    EXPECT_TRUE(preferences.historyWindowsShouldOpen());
    EXPECT_TRUE(preferences.minMaxWindowShouldOpen());
    EXPECT_TRUE(preferences.displayInfoShouldOpen());

    std::string host;
    uint16_t port = 0;
    ASSERT_TRUE(preferences.getHostIdentification(&host, &port, kRemoteSerial));
    EXPECT_EQ(host, "imac.local");
    EXPECT_EQ(port, 37038);
    ASSERT_TRUE(preferences.getHostIdentification(&host, nullptr, "C02ZZ"));
    EXPECT_EQ(host, "192.0.2.7");
    EXPECT_FALSE(preferences.getHostIdentification(&host, &port, "unknown"));
    EXPECT_EQ(preferences.listOfSerialsToReconnect(), SensorList{kRemoteSerial});
}

TEST_P(FullDomain, EveryMachineSettingAsWritten) {
    const auto preferences = read(GetParam());
    const auto set = preferences.preferencesForMachineWithSerialNumber(kLocalSerial);
    ASSERT_TRUE(set);
    EXPECT_FALSE(preferences.preferencesForMachineWithSerialNumber(kRemoteSerial));
    EXPECT_TRUE(set->avoidsCheckForOutdatedSensorNames());
    EXPECT_EQ(set->standardWindowBackground(), Color::calibratedRGB(0.25F, 0.5F, 0.75F, 1));
    EXPECT_TRUE(set->standardWindowVertical());
    EXPECT_FALSE(set->standardWindowUsesForeground());
    EXPECT_EQ(set->standardWindowForeground(), Color::deviceRGB(0.1F, 0.2F, 0.3F, 0.4F));
    EXPECT_EQ(set->standardWindowFont(), (Font{"Helvetica", 36}));
    EXPECT_EQ(set->standardWindowFontRatio(), 1.5F);
    EXPECT_EQ(set->standardWindowAlignment(), 2);
    EXPECT_EQ(set->standardWindowSensorNames(), (SensorList{"smc.temperature.TC0D", kRemoteGauge}));
    EXPECT_TRUE(set->screenDisplayVertical());
    EXPECT_FALSE(set->screenDisplayUsesForeground());
    EXPECT_EQ(set->screenDisplayForeground(), Color::calibratedWhite(0.5F, 1));
    EXPECT_EQ(set->screenDisplayTransparency(), 0.75F);
    EXPECT_FALSE(set->screenDisplayHasShadow());
    EXPECT_EQ(set->screenDisplayFont(), (Font{"Menlo", 48}));
    EXPECT_EQ(set->screenDisplayFontRatio(), 2.0F);
    EXPECT_TRUE(set->screenDisplayIsBackdrop());
    EXPECT_TRUE(set->screenDisplayIsFixed());
    EXPECT_EQ(set->screenDisplayAlignment(), 0);
    EXPECT_EQ(set->screenDisplaySensorNames(), SensorList{kRemoteGauge});
    EXPECT_TRUE(set->dockUsesTextDisplay());
    EXPECT_FALSE(set->dockTextUsesDefaultColors());
    EXPECT_EQ(set->dockTextColor(),
              Color::catalog("System", "selectedTextColor", Color::deviceWhite(0, 1)));
    EXPECT_EQ(set->dockSensorNames(), SensorList{"smc.temperature.TC0D"});
    EXPECT_FALSE(set->menuBarDisplaysShortNames());
    EXPECT_TRUE(set->menuBarUsesColor());
    EXPECT_EQ(set->menuBarFont(), (Font{"Lucida Grande", 11}));
    EXPECT_EQ(set->menuBarSensorNames(), (SensorList{kRemoteGauge, "smc.temperature.TC0D"}));
    EXPECT_TRUE(set->talksInIntervals());
    EXPECT_EQ(set->talkIntervalMultiplier(), 5U);
    EXPECT_TRUE(set->talkOnCustomizedDelta());
    EXPECT_EQ(set->talkDeltaValue(), 2.5F);
    EXPECT_TRUE(set->talksSensorNames());
    EXPECT_EQ(set->talkingSensorNames(), SensorList{kRemoteGauge});
    EXPECT_EQ(set->alertTriggerSensorNames(), (SensorList{"smc.temperature.TC0D", kRemoteGauge}));
    EXPECT_FALSE(set->alertOpensWarning());
    EXPECT_FALSE(set->alertPlaysSound());
    EXPECT_TRUE(set->alertUsesVoice());
    EXPECT_TRUE(set->alertSendsGrowl());
    EXPECT_TRUE(set->alertLaunchesObject());
    EXPECT_EQ(set->alertObjectPath(), "/home/user/alarm.wav");
    EXPECT_EQ(set->probeDescriptions(), (Array{Value(Dictionary{{"Name", Value("probe")}})}));
    EXPECT_EQ(set->lcdModuleDescriptions(),
              (Dictionary{{"Module1", Value(Dictionary{{"Port", Value::integer(1)}})}}));

    ASSERT_EQ(set->historyWindowPreferences().size(), 1U);
    const auto& window = set->historyWindowPreferences().front();
    EXPECT_EQ(window.windowName(), "CPU");
    EXPECT_EQ(window.graphBackground(), Color::deviceWhite(0.125F, 0.5F));
    EXPECT_TRUE(window.longTermMode());
    EXPECT_TRUE(window.timeZoomedOut());
    EXPECT_FALSE(window.openOnLaunch());
    EXPECT_TRUE(window.openDrawer());
    EXPECT_TRUE(window.showRulers());
    EXPECT_TRUE(window.showCurveLabels());
    EXPECT_EQ(window.scaleSliderPosition(), 3.5);
    EXPECT_EQ(window.sensorIdentifierList(), SensorList{"smc.temperature.TC0D"});
    EXPECT_EQ(window.overlayReferenceList(),
              (Array{Value("smc.temperature.TC0D"), Value::integer(2)}));
    EXPECT_EQ(window.overlayIdentifier(), "1a2b3c4d");
}

TEST_P(FullDomain, EveryGaugeSettingAsWritten) {
    const auto preferences = read(GetParam());
    const auto& gauges =
        preferences.preferencesForMachineWithSerialNumber(kLocalSerial)->gaugeDictionary();
    ASSERT_EQ(gauges.size(), 3U);

    const auto& local = gauges.at("smc.temperature.TC0D");
    EXPECT_EQ(local->sensorIdentifier(), "smc.temperature.TC0D");
    EXPECT_EQ(local->serialNumberOfMachine(), kLocalSerial);
    EXPECT_EQ(local->customName(), "CPU Core");
    EXPECT_EQ(local->shortName(), "CORE");
    EXPECT_EQ(local->spokenName(), "processor core");
    EXPECT_EQ(local->formatTag(), 2);
    EXPECT_EQ(local->presentationColor(), Color::calibratedRGB(1, 0.5F, 0, 1));
    EXPECT_TRUE(local->isEnabledLowThresholdAlert());
    EXPECT_FALSE(local->isEnabledHighThresholdAlert());
    EXPECT_EQ(local->lowThreshold(), 12.5);
    EXPECT_EQ(local->highThreshold(), 88.25);
    EXPECT_FALSE(local->isEnabled());
    EXPECT_FALSE(local->isReadyAndConnected());

    const auto& remote = gauges.at(kRemoteGauge);
    EXPECT_EQ(remote->sensorIdentifier(), "smc.temperature.TA0P")
        << "taken out of the remote identifier";
    EXPECT_EQ(remote->serialNumberOfMachine(), kRemoteSerial);
    EXPECT_EQ(remote->customName(), "Ambient");
    EXPECT_EQ(remote->formatTag(), 3);
    EXPECT_EQ(remote->presentationColor(),
              Color::catalog("System", "textColor", Color::calibratedWhite(0, 1)));
    EXPECT_EQ(remote->lowThreshold(), -5.0);

    const auto& sparse = gauges.at("smart.temperature.disk0");
    EXPECT_EQ(sparse->serialNumberOfMachine(), kLocalSerial)
        << "a gauge without serial number is the local computer's";
    EXPECT_EQ(sparse->spokenName(), "Disk");
    EXPECT_TRUE(sparse->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(XMLAndBinary, FullDomain,
                         ::testing::Values("full.xml.plist", "full.binary.plist"));

TEST_F(MonitorPreferencesTest, OutOfRangeValuesAreClamped) {
    const auto preferences = read("out-of-range.plist");
    EXPECT_EQ(preferences.sensorUpdateInterval(), 3600U)
        << "-5 compares as a large unsigned number";
    EXPECT_EQ(preferences.smartUpdateInterval(), 1U);
    EXPECT_EQ(preferences.smartDiskSaverInterval(), 3600U);
    EXPECT_EQ(preferences.autosaveHistoryMinutes(), 1440U);
    EXPECT_EQ(preferences.numberOfDockValues(), 2) << "258 keeps its low byte, 2";
    EXPECT_EQ(preferences.numberOfMenuBarValues(), 8)
        << "300 keeps its low byte, 44, and becomes 8";
    EXPECT_EQ(preferences.smcAccessPolicy(), 0);
    std::string host;
    uint16_t port = 0;
    EXPECT_FALSE(preferences.getHostIdentification(&host, &port, "A")) << "a port beyond 16 bits";
    EXPECT_FALSE(preferences.getHostIdentification(&host, &port, "B"));
    EXPECT_FALSE(preferences.getHostIdentification(&host, &port, "C"));
    EXPECT_TRUE(preferences.getHostIdentification(&host, &port, "D"));
    EXPECT_EQ(port, 80);

    const auto set = preferences.preferencesForMachineWithSerialNumber(kLocalSerial);
    ASSERT_TRUE(set);
    EXPECT_EQ(set->standardWindowFont().size, 4.0F);
    EXPECT_EQ(set->screenDisplayFont().size, 128.0F);
    EXPECT_EQ(set->menuBarFont().size, 128.0F);
    EXPECT_EQ(set->standardWindowFontRatio(), 2.5F);
    EXPECT_EQ(set->screenDisplayFontRatio(), 1.0F);
    EXPECT_EQ(set->screenDisplayTransparency(), 1.0F);
    EXPECT_EQ(set->talkIntervalMultiplier(), 20U);
    EXPECT_EQ(set->talkDeltaValue(), 0.1F);
    ASSERT_EQ(set->historyWindowPreferences().size(), 2U)
        << "an entry that is no window is left out";
    EXPECT_EQ(set->historyWindowPreferences()[0].scaleSliderPosition(), 1.0);
    EXPECT_EQ(set->historyWindowPreferences()[1].scaleSliderPosition(), 7.0);
    const auto& gauges = set->gaugeDictionary();
    ASSERT_EQ(gauges.size(), 2U) << "an entry that is no gauge is left out";
    EXPECT_EQ(gauges.at("smc.temperature.TC0D")->formatTag(), 4);
    EXPECT_EQ(gauges.at("smc.temperature.TA0P")->formatTag(), 0);

    const auto other = preferences.preferencesForMachineWithSerialNumber("other");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->talkIntervalMultiplier(), 1U);
    EXPECT_EQ(other->talkDeltaValue(), 30.0F);
    EXPECT_EQ(other->screenDisplayTransparency(), 0.0F);
    EXPECT_FALSE(preferences.preferencesForMachineWithSerialNumber("no set"));
}

TEST_F(MonitorPreferencesTest, MissingKeysOfTheSecondVersion) {
    const auto preferences = read("missing.plist");
    EXPECT_FALSE(preferences.isFirstLaunchOfApplication());
    EXPECT_EQ(preferences.temperatureDisplayUnit(), 0);
    EXPECT_FALSE(preferences.suppressesSplashWindow());
    EXPECT_TRUE(preferences.reconnectClientsOnLaunch());
    EXPECT_TRUE(preferences.showsPositiveBatteryCurrents());
    EXPECT_EQ(preferences.sensorUpdateInterval(), 1U)
        << "a missing interval reads as 0, which becomes 1";
    EXPECT_EQ(preferences.smartUpdateInterval(), 1U);
    EXPECT_EQ(preferences.smartDiskSaverInterval(), 0U);
    EXPECT_EQ(preferences.autosaveHistoryMinutes(), 0U);
    EXPECT_EQ(preferences.numberOfDockValues(), 0);
    EXPECT_EQ(preferences.numberOfMenuBarValues(), 0);
    EXPECT_EQ(preferences.voiceMode(), 0);
    EXPECT_FALSE(preferences.standardWindowShouldOpen());
    EXPECT_FALSE(preferences.overviewShouldOpen());
    EXPECT_FALSE(preferences.preferencesForMachineWithSerialNumber(kLocalSerial));
    EXPECT_FALSE(preferences.listOfSerialsToReconnect());
}

TEST_F(MonitorPreferencesTest, NoPreferencesAtAll) {
    MonitorPreferences preferences(folder.domain(), kLocalSerial);
    preferences.readPreferences();
    EXPECT_TRUE(preferences.isFirstLaunchOfApplication());
    EXPECT_EQ(preferences.sensorUpdateInterval(), 2U);
    EXPECT_EQ(preferences.smartUpdateInterval(), 60U);
    EXPECT_TRUE(preferences.reconnectClientsOnLaunch());
    EXPECT_EQ(preferences.numberOfMenuBarValues(), 1);
    EXPECT_EQ(preferences.numberOfDockValues(), 1);
    EXPECT_EQ(preferences.voiceMode(), 1);
    EXPECT_TRUE(preferences.standardWindowShouldOpen());
    EXPECT_TRUE(preferences.overviewShouldOpen());
    EXPECT_FALSE(preferences.preferencesForMachineWithSerialNumber(kLocalSerial));
}

TEST_F(MonitorPreferencesTest, FirstVersionImport) {
    const auto preferences = read("version1.plist");
    EXPECT_TRUE(preferences.isFirstLaunchOfApplication());
    EXPECT_EQ(preferences.temperatureDisplayUnit(), 1);
    EXPECT_EQ(preferences.sensorUpdateInterval(), 3600U);
    EXPECT_TRUE(preferences.standardWindowShouldOpen()) << "bit 0 of 17";
    EXPECT_FALSE(preferences.screenDisplayShouldOpen());
    EXPECT_EQ(preferences.numberOfDockValues(), 0);
    EXPECT_FALSE(preferences.historyWindowsShouldOpen());
    EXPECT_EQ(preferences.numberOfMenuBarValues(), 1) << "bit 4 of 17";
    EXPECT_EQ(preferences.voiceMode(), 2);
    EXPECT_EQ(preferences.smartUpdateInterval(), 60U)
        << "what the first version lacks keeps its default";
    EXPECT_TRUE(preferences.overviewShouldOpen());

    const auto set = preferences.preferencesForMachineWithSerialNumber(kLocalSerial);
    ASSERT_TRUE(set);
    EXPECT_EQ(set->screenDisplayForeground(), Color::calibratedRGB(0, 0.5F, 1, 0.25F))
        << "from the keyed archive";
    EXPECT_TRUE(set->screenDisplayHasShadow());
    EXPECT_EQ(set->screenDisplayTransparency(), 1.5F) << "not clamped";
    EXPECT_TRUE(set->gaugeDictionary().empty());
    EXPECT_EQ(set->menuBarFont(), Font::systemFont(14));
}

TEST_F(MonitorPreferencesTest, FirstVersionWithoutItsOptionalKeys) {
    folder.write(xmlDomain("<key>PreferencesVersion</key><integer>1</integer>"
                           "<key>FloatWindowColor</key><data>AAE=</data>"));
    MonitorPreferences preferences(folder.domain(), kLocalSerial);
    preferences.readPreferences();
    EXPECT_EQ(preferences.sensorUpdateInterval(), 1U);
    EXPECT_EQ(preferences.numberOfMenuBarValues(), 0);
    EXPECT_EQ(preferences.voiceMode(), 1);
    const auto set = preferences.preferencesForMachineWithSerialNumber(kLocalSerial);
    ASSERT_TRUE(set);
    EXPECT_EQ(set->screenDisplayForeground(), Color::red())
        << "a colour that cannot be read keeps the default";
    EXPECT_FALSE(set->screenDisplayHasShadow());
    EXPECT_EQ(set->screenDisplayTransparency(), 0.0F);
}

TEST_F(MonitorPreferencesTest, IntervalAndPolicyEdges) {
    struct Case {
        int32_t interval;
        int32_t policy;
        uint32_t expectedInterval;
        int32_t expectedPolicy;
    };
    const Case cases[] = {
        {0, 3, 1, 0}, {5000, -1, 3600, 0}, {-1, 2, 3600, 2}, {3600, 0, 3600, 0}, {1, 1, 1, 1}};
    for (const auto& c : cases) {
        folder.write(xmlDomain(
            "<key>PreferencesVersion</key><integer>2</integer><key>UpdateInterval</key><integer>" +
            std::to_string(c.interval) + "</integer><key>SMCSensorAccessPolicy</key><integer>" +
            std::to_string(c.policy) + "</integer>"));
        MonitorPreferences preferences(folder.domainAsStored(), kLocalSerial);
        preferences.readPreferences();
        EXPECT_EQ(preferences.sensorUpdateInterval(), c.expectedInterval) << c.interval;
        EXPECT_EQ(preferences.smcAccessPolicy(), c.expectedPolicy) << c.policy;
    }
}

TEST_F(MonitorPreferencesTest, ValuesOfAnotherKindAreIgnored) {
    folder.write(xmlDomain("<key>PreferencesVersion</key><integer>2</integer>"
                           "<key>MachinePreferences</key><array/>"
                           "<key>KnownRemoteConnections</key><string>none</string>"));
    MonitorPreferences preferences(folder.domain(), kLocalSerial);
    preferences.readPreferences();
    EXPECT_FALSE(preferences.preferencesForMachineWithSerialNumber(kLocalSerial));
    EXPECT_FALSE(preferences.getHostIdentification(nullptr, nullptr, "x"));
}

TEST_F(MonitorPreferencesTest, ActiveConnectionsAreReadWhenAsked) {
    const auto preferences = read("full.xml.plist");
    folder.write(xmlDomain(
        "<key>ActiveRemoteConnections</key><array><string>A</string><string>B</string></array>"));
    EXPECT_EQ(preferences.listOfSerialsToReconnect(), (SensorList{"A", "B"}));
}

TEST_F(MonitorPreferencesTest, KnownConnectionsInMemory) {
    MonitorPreferences preferences;
    preferences.addHostIdentification("imac.local", 37037, "SERIAL");
    preferences.addHostIdentification("other.local", 1, "SERIAL");
    preferences.addHostIdentification(std::nullopt, 2, "SERIAL");
    preferences.addHostIdentification("x", 3, std::nullopt);
    std::string host;
    uint16_t port = 0;
    ASSERT_TRUE(preferences.getHostIdentification(&host, &port, "SERIAL"));
    EXPECT_EQ(host, "other.local");
    EXPECT_EQ(port, 1);
    EXPECT_FALSE(preferences.getHostIdentification(&host, &port, std::nullopt));
}

} // namespace
