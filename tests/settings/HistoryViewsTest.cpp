#include "settings/HistoryViews.h"
#include "presentation/MachinePreferences.h"
#include "presentation/MonitorPreferences.h"
#include "presentation/PreferenceValues.h"
#include "tests/settings/SettingsTestSupport.h"

// The history windows of this computer's settings as the history window
// reads and writes them.
namespace ondara::test {
namespace {

using history::HistorySpan;
using settings::HistoryView;
using settings::HistoryViews;
using settings::SettingsDocument;

HistoryView viewOf(std::vector<std::string> shown, HistorySpan span) {
    HistoryView view;
    view.shownSensors = std::move(shown);
    view.span = span;
    return view;
}

class HistoryViewsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        document.createLocalPreferences(fixture.computer);
        ASSERT_TRUE(document.save());
    }

    // The quantity types of the fake computer's sensors.
    HistoryViews views() {
        return HistoryViews(document, [this](const std::string& identifier) {
            const auto description = fixture.computer->sensorDescriptionForIdentifier(identifier);
            return description ? std::optional(description->quantityType()) : std::nullopt;
        });
    }
    platform::Array storedWindows() { return *document.localSetEntry("HistoryWindows")->asArray(); }
    void storeWindows(platform::Array windows) {
        document.storeLocalSetEntry("HistoryWindows", platform::Value(std::move(windows)));
    }

    SettingsFixture fixture;
    SettingsDocument document{fixture.folder.store->domain(kMasterDomain), kLocalSerial};
};

TEST_F(HistoryViewsTest, AFirstStartsWindowsAreTheViewsOfTheirTypes) {
    const auto temperatures = views().view(1, {});
    EXPECT_EQ(temperatures.windowName, "Temperature Sensors");
    EXPECT_EQ(temperatures.shownSensors,
              (std::vector<std::string>{"smc.TA0P", "smc.TC0D", "smc.TC1D"}));
    EXPECT_EQ(temperatures.span, HistorySpan::tenMinutes);
    EXPECT_EQ(views().view(6, {}).shownSensors, std::vector<std::string>{"smc.F0Ac"});
    // A type without a window: its default name, showing what it is given.
    const auto frequencies = views().view(13, {"cpu.clock"});
    EXPECT_EQ(frequencies.windowName, "Frequency Sensors");
    EXPECT_EQ(frequencies.shownSensors, std::vector<std::string>{"cpu.clock"});
}

TEST_F(HistoryViewsTest, AStoredViewReachesTheFileAndKeepsTheWindowsOtherSettings) {
    auto windows = storedWindows();
    auto temperatures = *windows[0].asDictionary();
    const auto overlay = temperatures.at("OverlayIdentifier");
    temperatures.insert_or_assign("LaterEditionKey", platform::Value(std::string("kept")));
    windows[0] = platform::Value(temperatures);
    storeWindows(windows);

    HistoryView view = views().view(1, {});
    view.shownSensors = {"smc.TC1D", "remote.C02X.smc.TA0P"};
    view.span = HistorySpan::day;
    views().store(1, view);
    views().store(13, viewOf({"cpu.clock"}, HistorySpan::week));
    ASSERT_TRUE(document.save());

    // As the tray reads the file.
    MonitorPreferences preferences(fixture.folder.domainAsStored());
    const auto set = fixture.localPreferencesAsTheTrayReadsThem(preferences);
    ASSERT_TRUE(set);
    const auto& read = set->historyWindowPreferences();
    ASSERT_EQ(read.size(), 4u);
    EXPECT_EQ(read[0].sensorIdentifierList(), view.shownSensors);
    EXPECT_TRUE(read[0].longTermMode());
    EXPECT_TRUE(read[0].timeZoomedOut());
    EXPECT_EQ(read[3].windowName(), "Frequency Sensors");
    EXPECT_EQ(read[3].sensorIdentifierList(), std::vector<std::string>{"cpu.clock"});

    const auto stored = *storedWindows()[0].asDictionary();
    EXPECT_EQ(preferences::integerValue(stored, "HistoryTimeSpan"), 86400);
    EXPECT_EQ(stored.at("OverlayIdentifier"), overlay);
    EXPECT_EQ(preferences::stringValue(stored, "LaterEditionKey"), "kept");
    EXPECT_EQ(views().view(1, {}).span, HistorySpan::day);
    EXPECT_EQ(views().view(13, {}).span, HistorySpan::week);
}

TEST_F(HistoryViewsTest, WithoutItsOwnKeyTheSpanIsWhatTheFullEditionsSwitchesSay) {
    struct Case {
        bool longTerm;
        bool zoomedOut;
        std::optional<int64_t> seconds;
        HistorySpan expected;
    };
    for (const auto& [longTerm, zoomedOut, seconds, expected] : std::vector<Case>{
             {false, false, {}, HistorySpan::tenMinutes},
             {false, true, {}, HistorySpan::tenMinutes},
             {true, false, {}, HistorySpan::hour},
             {true, true, {}, HistorySpan::week},
             {true, true, 3600, HistorySpan::hour},
             {true, false, 1234, HistorySpan::hour}, // no span of ours
         }) {
        auto windows = storedWindows();
        auto window = *windows[0].asDictionary();
        window.insert_or_assign("OpenInLongTermMode", platform::Value(longTerm));
        window.insert_or_assign("OpenInZoomedOutMode", platform::Value(zoomedOut));
        window.erase("HistoryTimeSpan");
        if (seconds) {
            window.insert_or_assign("HistoryTimeSpan", preferences::integerNumber(*seconds));
        }
        windows[0] = platform::Value(window);
        storeWindows(windows);
        EXPECT_EQ(views().view(1, {}).span, expected) << longTerm << zoomedOut;
    }
}

TEST_F(HistoryViewsTest, AWindowIsFoundByItsFirstSensorsTypeElseByItsDefaultName) {
    // The user renamed the temperature window; an empty one bears the fans' name.
    auto windows = storedWindows();
    auto temperatures = *windows[0].asDictionary();
    temperatures.insert_or_assign("HistoryWindowName", platform::Value(std::string("Heat")));
    windows[0] = platform::Value(temperatures);
    // The first start made them by type code: temperatures, voltages, fans.
    ASSERT_EQ(windows.size(), 3u);
    auto fans = *windows[2].asDictionary();
    ASSERT_EQ(preferences::stringValue(fans, "HistoryWindowName"), "Fan Revolution Sensors");
    fans.insert_or_assign("HistoryWindowSensors", preferences::stringArray({}));
    windows[2] = platform::Value(fans);
    storeWindows(windows);

    EXPECT_EQ(views().view(1, {}).windowName, "Heat");
    const auto fanView = views().view(6, {"smc.F0Ac"});
    EXPECT_EQ(fanView.windowName, "Fan Revolution Sensors");
    EXPECT_TRUE(fanView.shownSensors.empty()) << "the stored window, not a new one";
    views().store(6, viewOf({"smc.F0Ac"}, HistorySpan::hour));
    const auto stored = storedWindows();
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(preferences::stringArrayValue(*stored[2].asDictionary(), "HistoryWindowSensors"),
              std::vector<std::string>{"smc.F0Ac"});
    // The others stay as they were.
    EXPECT_EQ(stored[1], windows[1]);
}

} // namespace
} // namespace ondara::test
