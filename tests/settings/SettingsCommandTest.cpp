#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <tuple>

#include "presentation/ColorArchive.h"
#include "presentation/PreferenceValues.h"
#include "settings/SettingsCommand.h"
#include "settings/SettingsDocument.h"
#include "tests/settings/SettingsTestSupport.h"
#include "tests/support/MisbehavingSystemCalls.h"

namespace ondara::test {
namespace {

using settings::runSettingsCommand;

struct CommandRun {
    int status;
    std::string out;
    std::string err;
};

class SettingsCommandTest : public ::testing::Test {
  protected:
    // The command on the fixture's domain; saved through `calls` when given.
    CommandRun run(const std::vector<std::string>& arguments,
                   std::shared_ptr<platform::SystemCalls> calls = nullptr) {
        auto context = fixture.context();
        if (calls) {
            context.domain =
                PreferenceStore(fixture.folder.path(), platform::AtomicFileWriter(std::move(calls)))
                    .domain(kMasterDomain);
        }
        std::ostringstream out;
        std::ostringstream err;
        const int status = runSettingsCommand(arguments, context, out, err);
        return {status, out.str(), err.str()};
    }
    std::string fileBytes() const {
        std::ifstream in(fixture.folder.domainFile(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    SettingsFixture fixture;
};

TEST_F(SettingsCommandTest, AFirstWriteMakesThisComputersSettingsWithAProcessorInTheTray) {
    // Before anything is written the tray's own defaults are reported.
    EXPECT_EQ(run({"--get", "UpdateInterval"}).out, "2\n");
    EXPECT_EQ(run({"--get", "MenuBarValueMode"}).out, "1\n");
    EXPECT_EQ(fixture.sensorReads, 0);
    EXPECT_FALSE(std::filesystem::exists(fixture.folder.domainFile()));

    ASSERT_EQ(run({"--set", "UpdateInterval", "5"}).status, 0);
    EXPECT_EQ(fixture.sensorReads, 1);

    MonitorPreferences preferences(fixture.folder.domainAsStored(), kLocalSerial);
    const auto local = fixture.localPreferencesAsTheTrayReadsThem(preferences);
    ASSERT_TRUE(local);
    EXPECT_FALSE(preferences.isFirstLaunchOfApplication());
    EXPECT_EQ(preferences.sensorUpdateInterval(), 5u);
    EXPECT_EQ(preferences.smartUpdateInterval(), 60u);
    EXPECT_EQ(preferences.numberOfMenuBarValues(), 1);
    EXPECT_TRUE(preferences.reconnectClientsOnLaunch());
    // The first processor temperature leads; the others follow in the
    // order the tray itself gives new sensors (quantity, then name).
    EXPECT_THAT(local->menuBarSensorNames(),
                ::testing::ElementsAre("smc.TC0D", "smc.TA0P", "smc.TC1D", "smc.VC0C", "smc.F0Ac"));
    EXPECT_EQ(local->gaugeDictionary().size(), 5u);
    const auto& cpu = *local->gaugeDictionary().at("smc.TC0D");
    EXPECT_EQ(cpu.customName(), "CPU A Diode");
    EXPECT_EQ(cpu.shortName(), "CPU A");
    EXPECT_EQ(local->gaugeDictionary().at("smc.F0Ac")->formatTag(), 0);
    ASSERT_EQ(local->historyWindowPreferences().size(), 3u);
    EXPECT_EQ(local->dockSensorNames(), std::vector<std::string>{"smc.TA0P"});

    // The next write finds the settings and asks for no sensors.
    ASSERT_EQ(run({"--set", "UpdateInterval", "7"}).status, 0);
    EXPECT_EQ(fixture.sensorReads, 1);

    // A new unit converts the limits of the temperatures this computer
    // reports, which it asks for: 75 °C is 167 °F, a voltage's limits stay.
    const double voltageHigh = local->gaugeDictionary().at("smc.VC0C")->highThreshold();
    ASSERT_EQ(run({"--set", "TemperatureUnit", "1"}).status, 0);
    EXPECT_EQ(fixture.sensorReads, 2);
    EXPECT_EQ(run({"--get", "TemperatureUnit"}).out, "1\n");
    MonitorPreferences inFahrenheit(fixture.folder.domainAsStored(), kLocalSerial);
    const auto converted = fixture.localPreferencesAsTheTrayReadsThem(inFahrenheit);
    ASSERT_TRUE(converted);
    EXPECT_DOUBLE_EQ(converted->gaugeDictionary().at("smc.TC0D")->highThreshold(), 167);
    EXPECT_DOUBLE_EQ(converted->gaugeDictionary().at("smc.TC0D")->lowThreshold(), 50);
    EXPECT_DOUBLE_EQ(converted->gaugeDictionary().at("smc.VC0C")->highThreshold(), voltageHigh);
    // Back in Kelvin from Fahrenheit.
    ASSERT_EQ(run({"--set", "TemperatureUnit", "2"}).status, 0);
    MonitorPreferences inKelvin(fixture.folder.domainAsStored(), kLocalSerial);
    EXPECT_NEAR(fixture.localPreferencesAsTheTrayReadsThem(inKelvin)
                    ->gaugeDictionary()
                    .at("smc.TC0D")
                    ->highThreshold(),
                348.15, 1e-9);
}

TEST_F(SettingsCommandTest, BeforeAnySettingsTheListShowsAFirstStartsAndWritesNothing) {
    const auto list = run({"--list"});
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(list.out, "tray  smc.TC0D  CPU A Diode\n"
                        "menu  smc.TA0P  Ambient\n"
                        "menu  smc.TC1D  CPU B Diode\n"
                        "menu  smc.VC0C  CPU Core Voltage\n"
                        "menu  smc.F0Ac  Exhaust Fan\n");
    EXPECT_THAT(list.err, ::testing::HasSubstr("this computer (serial number W8A1B2C3D4E) has no "
                                               "settings yet"));
    EXPECT_EQ(fixture.sensorReads, 1);
    EXPECT_FALSE(std::filesystem::exists(fixture.folder.domainFile()));

    ASSERT_EQ(run({"--tray", "smc.TA0P"}).status, 0);
    const auto saved = run({"--list"});
    EXPECT_THAT(saved.out, ::testing::StartsWith("tray  smc.TA0P  Ambient\n"));
    EXPECT_EQ(saved.err, "");
}

TEST_F(SettingsCommandTest, ASettingOfEachComputerTellsWhenThisOneHasNone) {
    const auto before = run({"--get", "MenuBarUsesColor"});
    EXPECT_EQ(before.out, "NO\n");
    EXPECT_THAT(before.err, ::testing::HasSubstr("MenuBarUsesColor is kept for each computer, and "
                                                 "this computer (serial number W8A1B2C3D4E) has "
                                                 "no settings yet"));
    // A global setting reads the same on every computer.
    EXPECT_EQ(run({"--get", "UpdateInterval"}).err, "");

    ASSERT_EQ(run({"--set", "MenuBarUsesColor", "YES"}).status, 0);
    EXPECT_EQ(run({"--get", "MenuBarUsesColor"}).out, "YES\n");
    EXPECT_EQ(run({"--get", "MenuBarUsesColor"}).err, "");
}

TEST_F(SettingsCommandTest, HelpShowsEveryKeyWithWhatItTakes) {
    const auto help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_THAT(help.out, ::testing::StartsWith("usage: ondara-settings "));
    for (const auto& setting : settings::SettingsDocument::editableSettings()) {
        EXPECT_THAT(help.out, ::testing::HasSubstr("\n  " + std::string(setting->key) + " "));
    }
    EXPECT_THAT(help.out, ::testing::HasSubstr("  TemperatureUnit               0 (Celsius), "
                                               "1 (Fahrenheit), 2 (Kelvin), 3 "
                                               "(Celsius/Fahrenheit) or 4 (Fahrenheit/Celsius)\n"));
    EXPECT_THAT(help.out, ::testing::HasSubstr("  UpdateInterval                1 to 3600\n"));
    EXPECT_THAT(run({"--set", "TemperatureUnit", "5"}).err,
                ::testing::HasSubstr("TemperatureUnit takes 0 (Celsius), 1 (Fahrenheit)"));
    // The keys of each computer's own set come after the line naming this one.
    const auto local = help.out.find("keys of this computer (serial number W8A1B2C3D4E)");
    ASSERT_NE(local, std::string::npos);
    EXPECT_GT(help.out.find("\n  MenuBarUsesColor "), local);
    EXPECT_LT(help.out.find("\n  TemperatureUnit "), local);
}

TEST_F(SettingsCommandTest, SettingsAreCheckedAndReadBackAsTheTrayReadsThem) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string stored; // what --get answers afterwards
    };
    const Case cases[] = {
        {{"--set", "UpdateInterval", "3600"}, 0, "3600"},
        {{"--set", "UpdateInterval", "0"}, 2, "3600"},
        {{"--set", "UpdateInterval", "12s"}, 2, "3600"},
        {{"--set", "TemperatureUnit", "5"}, 2, "0"},
        {{"--set", "TemperatureUnit", "kelvin"}, 2, "0"},
        {{"--set", "TemperatureUnit", "4"}, 0, "4"},
        {{"--set", "MenuBarShowsShortNames", "no"}, 0, "NO"},
        {{"--set", "MenuBarShowsShortNames", "maybe"}, 2, "NO"},
        {{"--set", "MenuBarUsesColor", "true"}, 0, "YES"},
        {{"--set", "MenuBarFontSize", "2"}, 2, "14"},
        {{"--set", "MenuBarFontSize", "11.5"}, 0, "11.5"},
        {{"--set", "MenuBarFontName", "DejaVu Sans"}, 0, "DejaVu Sans"},
        {{"--set", "AlertObjectPath", "/usr/share/sounds/alarm.oga"},
         0,
         "/usr/share/sounds/alarm.oga"},
        {{"--set", "AlertPlaySound", "NO"}, 0, "NO"},
        {{"--set", "NoSuchKey", "1"}, 2, ""},
        {{"--set", "UpdateInterval"}, 2, "3600"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        EXPECT_EQ(run(c.arguments).status, c.status);
        if (!c.stored.empty()) {
            EXPECT_EQ(run({"--get", c.arguments[1]}).out, c.stored + "\n");
        }
    }

    MonitorPreferences preferences(fixture.folder.domainAsStored(), kLocalSerial);
    const auto local = fixture.localPreferencesAsTheTrayReadsThem(preferences);
    ASSERT_TRUE(local);
    EXPECT_EQ(preferences.sensorUpdateInterval(), 3600u);
    EXPECT_EQ(preferences.temperatureDisplayUnit(), 4);
    EXPECT_FALSE(local->menuBarDisplaysShortNames());
    EXPECT_TRUE(local->menuBarUsesColor());
    EXPECT_EQ(local->menuBarFont().name, "DejaVu Sans");
    EXPECT_FLOAT_EQ(local->menuBarFont().size, 11.5F);
    EXPECT_EQ(local->alertObjectPath(), "/usr/share/sounds/alarm.oga");
    EXPECT_FALSE(local->alertPlaysSound());
    EXPECT_TRUE(local->alertOpensWarning());
}

TEST_F(SettingsCommandTest, TheTrayListTakesKnownSensorsInOrderAndTheRestMoveToTheMenu) {
    ASSERT_EQ(run({"--tray", "smc.F0Ac", "smc.TA0P"}).status, 0);
    {
        MonitorPreferences preferences(fixture.folder.domainAsStored(), kLocalSerial);
        const auto local = fixture.localPreferencesAsTheTrayReadsThem(preferences);
        ASSERT_TRUE(local);
        EXPECT_EQ(preferences.numberOfMenuBarValues(), 2);
        EXPECT_THAT(
            local->menuBarSensorNames(),
            ::testing::ElementsAre("smc.F0Ac", "smc.TA0P", "smc.TC0D", "smc.TC1D", "smc.VC0C"));
    }
    const auto list = run({"--list"});
    EXPECT_EQ(list.status, 0);
    EXPECT_THAT(list.out, ::testing::StartsWith("tray  smc.F0Ac  Exhaust Fan\n"
                                                "tray  smc.TA0P  Ambient\n"
                                                "menu  smc.TC0D  CPU A Diode\n"));

    // Refused lists change nothing.
    const auto before = fileBytes();
    const auto unknown = run({"--tray", "smc.TA0P", "smc.NONE"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_THAT(unknown.err, ::testing::HasSubstr("no sensor smc.NONE"));
    EXPECT_EQ(run({"--tray", "smc.TA0P", "smc.TA0P"}).status, 2);
    EXPECT_EQ(run({"--tray", "smc.TA0P", "smc.TC0D", "smc.TC1D", "smc.VC0C", "smc.F0Ac", "smc.TA0P",
                   "smc.TC0D", "smc.TC1D", "smc.VC0C"})
                  .status,
              2);
    EXPECT_EQ(fileBytes(), before);

    // An empty tray shows the icon only; every sensor stays in the menu.
    ASSERT_EQ(run({"--tray"}).status, 0);
    MonitorPreferences preferences(fixture.folder.domainAsStored(), kLocalSerial);
    const auto local = fixture.localPreferencesAsTheTrayReadsThem(preferences);
    EXPECT_EQ(preferences.numberOfMenuBarValues(), 0);
    EXPECT_EQ(local->menuBarSensorNames().size(), 5u);
}

TEST_F(SettingsCommandTest, WhatThisProgramDoesNotKnowIsWrittenBackUntouched) {
    // A domain the full edition wrote: another computer's set, keys of a
    // later edition, and a gauge colour in a space this program never writes.
    const auto white = archivedColor(Color::deviceWhite(0.5F));
    using platform::Dictionary;
    using platform::Value;
    {
        auto& domain = *fixture.folder.store->domain(kMasterDomain);
        domain.setObject("PreferencesVersion", Value::integer(3));
        domain.setObject("LaterEditionSetting", Value("kept"));
        domain.setObject("MenuBarValueMode", Value::integer(1));
        const Dictionary gauge{{"CustomName", Value("Room")},
                               {"Color", Value(platform::Data(white.begin(), white.end()))},
                               {"GaugeOfALaterEdition", Value::integer(7)}};
        const Dictionary local{{"SetOfALaterEdition", Value(true)},
                               {"MenuBarSensors", preferences::stringArray({"smc.TA0P"})},
                               {"AvailableGauges", Value(Dictionary{{"smc.TA0P", Value(gauge)}})}};
        domain.setObject(
            "MachinePreferences",
            Value(Dictionary{{"OTHERSERIAL", Value(Dictionary{{"MenuBarSensors", Value("x")}})},
                             {kLocalSerial, Value(local)}}));
        ASSERT_TRUE(domain.synchronize());
    }

    ASSERT_EQ(run({"--set", "MenuBarUsesColor", "YES"}).status, 0);
    EXPECT_EQ(fixture.sensorReads, 0); // the computer's settings exist

    auto& domain = *fixture.folder.store->domain(kMasterDomain);
    EXPECT_EQ(domain.objectForKey("LaterEditionSetting"), platform::Value("kept"));
    EXPECT_EQ(domain.objectForKey("PreferencesVersion"), platform::Value::integer(3));
    const auto machines = *domain.objectForKey("MachinePreferences");
    const auto& sets = *machines.asDictionary();
    EXPECT_TRUE(sets.contains("OTHERSERIAL"));
    const auto& local = *sets.at(kLocalSerial).asDictionary();
    EXPECT_EQ(local.at("SetOfALaterEdition"), platform::Value(true));
    EXPECT_EQ(local.at("MenuBarUsesColor"), platform::Value(true));
    const auto& gauge = *local.at("AvailableGauges").asDictionary()->at("smc.TA0P").asDictionary();
    EXPECT_EQ(gauge.at("GaugeOfALaterEdition"), platform::Value::integer(7));
    EXPECT_EQ(gauge.at("Color"), platform::Value(platform::Data(white.begin(), white.end())));
}

// The written domain read by Python's plistlib, a reader that is not ours.
TEST_F(SettingsCommandTest, PythonsPropertyListReaderSeesTheFullEditionsKeysAndTypes) {
    ASSERT_EQ(run({"--tray", "smc.TC1D"}).status, 0);
    ASSERT_EQ(run({"--set", "MenuBarFontSize", "12"}).status, 0);
    const std::string command = "/usr/bin/python3 '" +
                                sourcePath("tests/settings/check_domain.py") + "' '" +
                                fixture.folder.domainFile().string() + "' " + kLocalSerial;
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << command;
}

TEST_F(SettingsCommandTest, ASaveInterruptedBeforeTheRenameLeavesThePreviousDomain) {
    ASSERT_EQ(run({"--set", "UpdateInterval", "7"}).status, 0);
    const auto before = fileBytes();
    EXPECT_EXIT(
        {
            auto calls = std::make_shared<MisbehavingSystemCalls>();
            calls->endProcessBefore("rename", 9);
            run({"--set", "UpdateInterval", "8"}, calls);
        },
        ::testing::ExitedWithCode(9), "");
    EXPECT_EQ(fileBytes(), before);
    MonitorPreferences preferences(fixture.folder.domainAsStored(), kLocalSerial);
    preferences.readPreferences();
    EXPECT_EQ(preferences.sensorUpdateInterval(), 7u);
}

TEST_F(SettingsCommandTest, ASaveThatFailsSaysWhy) {
    auto calls = std::make_shared<MisbehavingSystemCalls>();
    calls->failingCalls["write"] = ENOSPC;
    const auto failed = run({"--set", "UpdateInterval", "8"}, calls);
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.err, "ondara-settings: cannot write " + fixture.folder.domainFile().string() +
                              ": No space left on device\n");
}

// The remote computers the tray connected are kept in its own domain, the
// full edition's in the master domain: the settings list both, each once.
TEST_F(SettingsCommandTest, RemoteComputersOfTheTrayAndOfTheFullEditionAreListedOnce) {
    const auto known = [](std::vector<std::tuple<std::string, std::string, int64_t>> entries) {
        platform::Dictionary computers;
        for (const auto& [serial, host, port] : entries) {
            computers.emplace(serial,
                              platform::Value(platform::Array{platform::Value(host),
                                                              preferences::integerNumber(port)}));
        }
        return platform::Value(std::move(computers));
    };
    const auto master = fixture.folder.store->domain(kMasterDomain);
    const auto tray = fixture.folder.store->domain(PreferenceStore::kTrayBundleIdentifier);
    master->setObject("KnownRemoteConnections",
                      known({{"SER1", "192.0.2.1", 37037}, {"SER2", "imac.local", 37038}}));
    tray->setObject("KnownRemoteConnections",
                    known({{"SER2", "imac.local", 37038}, {"SER3", "192.0.2.3", 37037}}));

    const settings::SettingsDocument document(master, kLocalSerial, tray);
    using Computers = std::vector<std::pair<std::string, uint16_t>>;
    EXPECT_EQ(document.rememberedRemoteComputers(),
              (Computers{{"imac.local", 37038}, {"192.0.2.3", 37037}, {"192.0.2.1", 37037}}));
    EXPECT_EQ(settings::SettingsDocument(master, kLocalSerial).rememberedRemoteComputers(),
              (Computers{{"192.0.2.1", 37037}, {"imac.local", 37038}}));
}

TEST_F(SettingsCommandTest, WrongArgumentsShowTheUsage) {
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"--get"}, {"--get", "A", "B"}, {"--bogus"}, {"--list", "x"}}) {
        const auto result = run(arguments);
        EXPECT_EQ(result.status, 2);
        EXPECT_THAT(result.err, ::testing::HasSubstr("usage: ondara-settings"));
    }
}

} // namespace
} // namespace ondara::test
