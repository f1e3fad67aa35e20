#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>

#include "acquisition/KTRSensorHistoryFile.h"
#include "acquisition/WireRecords.h"
#include "hardware/machine/KTRMachineInfo.h"
#include "platform/Clock.h"
#include "tests/acquisition/AcquisitionTestSupport.h"
#include "tests/support/DescriptorShortage.h"
#include "tests/support/FakeSensors.h"
#include "tests/support/TestSupport.h"

// The long-term histories of a center: recorded on its history timer, read
// from the history file at `run`, written on request and by autosave.
namespace {

using namespace ondara::test;
using Date = KTRSensorHistory::Date;
using Histories = KTRSensorHistoryFile::SensorHistories;

const Date kStart = Date(std::chrono::seconds(1767225600));

ino_t inodeOf(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

std::string text(capnp::Text::Reader reader) {
    return std::string(reader.begin(), reader.size());
}

// The newest value of every history.
std::map<std::string, int32_t> newestValues(const Histories& histories) {
    std::map<std::string, int32_t> values;
    for (const auto& [identifier, history] : histories) {
        values[identifier] = history.presentRawValue();
    }
    return values;
}

class CenterHistories : public ::testing::Test {
  protected:
    using Family = FakeFamily<0>;

    void SetUp() override {
        machine = installShippedMachine("MacPro5,1", {}, clock);
        KTRSensor::removeAllSensorClassesForTesting();
        Family::reset();
        KTRSensor::registerSensorClass(Family::family("KTRSMCTemperatureSensor"));
        Family::blueprints = {{"fake.a", "A", KTRQuantityTypeTemperature, 41},
                              {"fake.b", "B", KTRQuantityTypeTemperature, 42}};
        harness = std::make_unique<CenterUnderTest>(loop, Transport::SocketPair, false,
                                                    testOptions(&powerEvents));
        serial = KTRMachineInfo::sharedMachineInfo()->machineSerialNumber();
    }
    void TearDown() override { Family::reset(); }

    KTRDataAcquisitionCenter& object() { return *harness->object; }
    CenterClient& center() { return harness->center; }
    KTRSensorHistoryFile file() const {
        return KTRSensorHistoryFile(harness->object->historyFolder());
    }
    Date now() const { return clock->wallTime(); }

    // Time passes, in steps of ten seconds, the wall clock moving with the
    // timers; by default one tick of the history timer.
    void tick(int seconds = 60) {
        for (int step = 0; step < seconds; step += 10) {
            clock->advance(10.0);
            loop.advance(10 * kj::SECONDS);
        }
    }
    void run() { loop.wait(center().runRequest().send()); }
    void setPeriod(double seconds) {
        auto request = center().setLongTermHistoryUpdateIntervalRequest();
        request.setInterval(seconds);
        loop.wait(request.send());
    }
    void setAutosave(uint32_t minutes) {
        auto request = center().setHistoryAutosaveTimeIntervalRequest();
        request.setMinutes(minutes);
        loop.wait(request.send());
    }
    uint32_t updateCount() {
        return loop.wait(center().sensorHistoryUpdateCountRequest().send()).getCount();
    }
    void block(const std::string& identifier, bool disable) {
        auto request = center().disableLocalAccessRequest();
        request.setDisable(disable);
        request.setIdentifier(identifier);
        loop.wait(request.send());
    }
    // The histories as a client receives them.
    Histories fetched() {
        Histories histories;
        auto answer = loop.wait(center().longTermSensorHistoriesRequest().send());
        for (const auto entry : answer.getHistories()) {
            auto history = ondara::acquisition::sensorHistoryFromWire(entry.getHistory(), now());
            EXPECT_TRUE(history);
            histories.emplace(text(entry.getIdentifier()), std::move(*history));
        }
        return histories;
    }

    std::shared_ptr<ondara::platform::ManualClock> clock =
        std::make_shared<ondara::platform::ManualClock>(1000.0, kStart);
    std::shared_ptr<ondara::platform::Platform> machine;
    std::unique_ptr<TestLoop> ownLoop = std::make_unique<TestLoop>();
    TestLoop& loop = *ownLoop;
    FakePowerEvents* powerEvents = nullptr;
    std::unique_ptr<CenterUnderTest> harness;
    std::string serial;
};

TEST_F(CenterHistories, RecordsEverySensorAtEachTickAndABlockedOneAsMissing) {
    run();
    EXPECT_EQ(updateCount(), 1u) << "the load counts";
    ASSERT_EQ(object().historyBuffers().size(), 2u);
    for (const auto& [identifier, history] : object().historyBuffers()) {
        EXPECT_EQ(history.valueCount(), 10080u);
        EXPECT_EQ(history.timeDelta(), 60.0);
        EXPECT_EQ(history.rawValueBuffer(), std::vector<int32_t>(10080, -1));
    }

    block("fake.b", true);
    tick();
    EXPECT_EQ(updateCount(), 2u);
    EXPECT_EQ(newestValues(object().historyBuffers()),
              (std::map<std::string, int32_t>{{"fake.a", 41}, {"fake.b", -1}}));
    block("fake.b", false);
    tick();
    EXPECT_EQ(newestValues(object().historyBuffers()),
              (std::map<std::string, int32_t>{{"fake.a", 41}, {"fake.b", 42}}));
    EXPECT_EQ(updateCount(), 3u);

    // What a client receives is what the center keeps.
    EXPECT_EQ(fetched(), object().historyBuffers());
}

TEST_F(CenterHistories, SensorsThatComeAndGoGainAndLoseTheirHistories) {
    run();
    tick();
    Family::blueprints = {{"fake.a", "A", KTRQuantityTypeTemperature, 51},
                          {"fake.c", "C", KTRQuantityTypeTemperature, 53}};
    loop.wait(center().rescanForSensorsRequest().send());
    const auto& histories = object().historyBuffers();
    ASSERT_EQ(histories.size(), 2u);
    EXPECT_EQ(histories.at("fake.a").presentRawValue(), 41) << "kept with its values";
    EXPECT_EQ(histories.at("fake.c").rawValueBuffer(), std::vector<int32_t>(10080, -1));
    EXPECT_FALSE(histories.contains("fake.b"));
}

TEST_F(CenterHistories, ANewPeriodEmptiesEveryHistoryAndRestartsTheTimer) {
    run();
    tick();
    setPeriod(60.0); // the same period changes nothing
    EXPECT_EQ(object().historyBuffers().at("fake.a").presentRawValue(), 41);

    setPeriod(120.0);
    for (const auto& [identifier, history] : object().historyBuffers()) {
        EXPECT_EQ(history.timeDelta(), 120.0);
        EXPECT_EQ(history.rawValueBuffer(), std::vector<int32_t>(10080, -1));
    }
    const uint32_t before = updateCount();
    tick(60);
    EXPECT_EQ(updateCount(), before) << "the old period no longer ticks";
    tick(60);
    EXPECT_EQ(updateCount(), before + 1);
}

TEST_F(CenterHistories, LoadsItsOwnEntryAtRunAndKeepsOtherComputersOnSave) {
    // A file from an earlier run, 90 minutes ago, beside another computer's entry.
    auto saved =
        KTRSensorHistory::initWithValueCount(10080, 60.0, now() - std::chrono::hours(2)).value();
    for (int minute = 120; minute >= 90; --minute) {
        saved.setPresentRawValue(30 + minute, now() - std::chrono::minutes(minute));
    }
    const Histories other = {{"smc.temperature.TC0D", saved}};
    ASSERT_TRUE(file().save("OTHER-COMPUTER", other, now()));
    // fake.b was kept at another period: its values would not fit the timer's.
    auto otherPeriod = KTRSensorHistory::initWithValueCount(10080, 120.0, now()).value();
    otherPeriod.setPresentRawValue(77, now());
    ASSERT_TRUE(file().save(
        serial, {{"fake.a", saved}, {"fake.b", otherPeriod}, {"fake.gone", saved}}, now()));

    run();
    const auto& histories = object().historyBuffers();
    ASSERT_EQ(histories.size(), 2u) << "a vanished sensor's history is dropped, a new one gets one";
    const auto& loaded = histories.at("fake.a");
    EXPECT_EQ(loaded.currentTime(), now()) << "moved to the time spent away";
    const auto& values = loaded.rawValueBuffer();
    EXPECT_EQ(values[size_t(loaded.currentIndex() + 10080 - 90) % 10080], 120)
        << "the last value, 90 minutes back";
    EXPECT_EQ(loaded.presentRawValue(), -1);
    EXPECT_EQ(histories.at("fake.b").rawValueBuffer(), std::vector<int32_t>(10080, -1));
    EXPECT_EQ(histories.at("fake.b").timeDelta(), 60.0);

    tick();
    EXPECT_TRUE(loop.wait(center().saveLongTermHistoryBuffersRequest().send()).getSaved());
    EXPECT_EQ(file().load(serial, now()), object().historyBuffers());
    EXPECT_EQ(file().load("OTHER-COMPUTER", now())->size(), 1u);
}

TEST_F(CenterHistories, LoadedHistoriesOfAnotherSizeStartAfresh) {
    // A week is 10080 values: a history of more would make every answer of
    // histories larger.
    auto larger = KTRSensorHistory::initWithValueCount(100000, 60.0, now()).value();
    larger.setPresentRawValue(55, now());
    ASSERT_TRUE(file().save(serial, {{"fake.a", larger}}, now()));
    run();
    EXPECT_EQ(object().historyBuffers().at("fake.a").rawValueBuffer(),
              std::vector<int32_t>(10080, -1));
}

TEST_F(CenterHistories, AFileThatCannotBeReadAtRunIsReadAgainAndNothingIsSavedOverItBefore) {
    auto week = KTRSensorHistory::initWithValueCount(10080, 60.0, now()).value();
    week.setPresentRawValue(33, now());
    ASSERT_TRUE(file().save(serial, {{"fake.a", week}}, now()));
    const std::string before = fileContents(file().path());
    ThreadSafeLogCapture log;
    // The center's histories as the center keeps them, loaded while the
    // process has no descriptor left. (Only the load in there: the
    // sanitizers' checks need descriptors of their own.)
    ondara::acquisition::CenterHistories histories(file(), serial);
    bool loaded = true;
    {
        DescriptorShortage shortage;
        loaded = histories.load(now());
    }
    EXPECT_FALSE(loaded);
    histories.synchronizeWith(object().sensors(), now());
    EXPECT_EQ(histories.histories().at("fake.a").rawValueBuffer(), std::vector<int32_t>(10080, -1));
    EXPECT_FALSE(histories.save(now()));
    EXPECT_EQ(fileContents(file().path()), before) << "nothing saved over last run's week";
    EXPECT_TRUE(log.contains("KTRSensorHistoryFile: did not save " + file().path() +
                             ": it has not been read yet\n"));

    // The next sample reads the file first, and goes on from there.
    const uint32_t count = histories.updateCount();
    histories.record(object().sensors(), now() + std::chrono::minutes(1));
    const auto& history = histories.histories().at("fake.a");
    EXPECT_EQ(history.presentRawValue(), 41);
    EXPECT_EQ(history.rawValueBuffer()[size_t(history.currentIndex() + 10079) % 10080], 33);
    EXPECT_EQ(histories.updateCount(), count + 2) << "the load and the sample";
    EXPECT_TRUE(histories.save(now()));
}

TEST_F(CenterHistories, SavesAreMadeOneAtATimeAndRequestsJoinTheSaveThatWaits) {
    run();
    tick();
    auto saved =
        [](kj::Promise<capnp::Response<
               ondara::wire::KTRDataAcquisitionProtocol::SaveLongTermHistoryBuffersResults>>
               request,
           bool& done) {
            return request.then([&done](auto answer) {
                done = true;
                return answer.getSaved();
            });
        };
    bool firstDone = false, secondDone = false, thirdDone = false;
    auto first = saved(center().saveLongTermHistoryBuffersRequest().send(), firstDone);
    auto second = saved(center().saveLongTermHistoryBuffersRequest().send(), secondDone);
    auto third = saved(center().saveLongTermHistoryBuffersRequest().send(), thirdDone);
    EXPECT_TRUE(loop.wait(kj::mv(first)));
    const auto firstInode = inodeOf(file().path());

    // The others wait for the spacing, on the test's clock, which stands still.
    loop.poll();
    EXPECT_FALSE(secondDone);
    EXPECT_FALSE(thirdDone);
    tick(10);
    EXPECT_TRUE(loop.wait(kj::mv(second)));
    EXPECT_TRUE(loop.wait(kj::mv(third)));
    EXPECT_NE(inodeOf(file().path()), firstInode) << "written again, once for both";
    EXPECT_EQ(file().load(serial, now()), object().historyBuffers());
}

TEST_F(CenterHistories, AnAnswerOfHistoriesAlwaysFitsAMessage) {
    // More sensors than a message holds weeks of: the answer leaves the
    // last out, rather than failing for every client.
    Family::blueprints.clear();
    for (int index = 0; index < 450; ++index) {
        Family::blueprints.push_back(
            {"fake." + std::to_string(1000 + index), "S", KTRQuantityTypeTemperature, 40});
    }
    loop.wait(center().rescanForSensorsRequest().send());
    ThreadSafeLogCapture log;
    run();
    const auto answered = fetched();
    EXPECT_GT(answered.size(), 350u);
    EXPECT_LT(answered.size(), 450u);
    EXPECT_EQ(answered.begin()->first, "fake.1000");
    EXPECT_TRUE(log.contains("KTRDataAcquisitionCenter: the histories of " +
                             std::to_string(450 - answered.size()) +
                             " sensors left out of an answer: a message holds no more\n"));
}

TEST_F(CenterHistories, AutosavesOnItsTimerButNeverOnStopping) {
    setPeriod(70.0); // samples at 70, 140, ... seconds; saves at 300, 600, ...
    setAutosave(5);
    run();
    tick(290);
    EXPECT_FALSE(std::filesystem::exists(file().path()));
    tick(10);
    // Saved on the worker thread.
    ASSERT_TRUE(loop.serveUntil([&] { return std::filesystem::exists(file().path()); }));
    EXPECT_EQ(file().load(serial, now()), object().historyBuffers());

    setAutosave(0);
    tick(400);
    EXPECT_NE(file().load(serial, now()), object().historyBuffers()) << "autosave stopped";
    setAutosave(1);
    loop.wait(center().stopActivitiesAndPrepareForShutdownRequest().send());
    tick(60);
    EXPECT_NE(file().load(serial, now()), object().historyBuffers()) << "stopping saves nothing";
}

TEST_F(CenterHistories, RunningAgainDoesNotReloadOverWhatWasRecorded) {
    ThreadSafeLogCapture log;
    run();
    tick();
    run();
    EXPECT_EQ(object().historyBuffers().at("fake.a").presentRawValue(), 41);
    EXPECT_EQ(updateCount(), 2u);
    EXPECT_TRUE(log.contains("KTRDataAcquisitionCenter: already running\n"));
}

TEST_F(CenterHistories, ACenterWithoutUserInfoNeitherLoadsNorSaves) {
    ASSERT_TRUE(file().save(
        serial, {{"fake.a", KTRSensorHistory::initWithValueCount(5, 60.0, now()).value()}}, now()));
    const auto before = std::filesystem::last_write_time(file().path());
    KTRServiceContext context(loop.io, [&] {
        auto options = testOptions(&powerEvents);
        options.historyFolder = harness->object->historyFolder();
        return options;
    }());
    context.useTimer(loop.timer);
    auto nameless = KTRDataAcquisitionCenter::makeService(false, "", context);
    auto& center = static_cast<KTRDataAcquisitionCenter&>(*nameless);
    EXPECT_FALSE(center.loadLongTermHistoryBuffers());
    EXPECT_FALSE(center.saveLongTermHistoryBuffers());
    EXPECT_TRUE(center.historyBuffers().empty());
    EXPECT_EQ(center.historyUpdateCount(), 0u);
    EXPECT_EQ(std::filesystem::last_write_time(file().path()), before);
}

// The host's folder first; otherwise, in local operation, the user's data
// folder that the program looked up at its start, below the user info.
TEST_F(CenterHistories, TheHistoryFolderIsTheHostsOrBelowTheUsersDataFolder) {
    struct Case {
        bool remote;
        std::optional<std::string> historyFolder;
        std::optional<std::filesystem::path> userDataFolder;
        std::string expected;
    };
    const Case cases[] = {
        {false, std::nullopt, "/home/user/.local/share", "/home/user/.local/share/Ondara"},
        {false, "/chosen", "/home/user/.local/share", "/chosen"},
        {true, std::nullopt, "/home/user/.local/share", "/var/lib/Ondara"},
    };
    for (const auto& c : cases) {
        auto options = testOptions(&powerEvents);
        options.historyFolder = c.historyFolder;
        options.userDataFolder = c.userDataFolder;
        KTRServiceContext context(loop.io, std::move(options));
        context.useTimer(loop.timer);
        auto service = KTRDataAcquisitionCenter::makeService(c.remote, "Ondara", context);
        EXPECT_EQ(static_cast<KTRDataAcquisitionCenter&>(*service).historyFolder(), c.expected)
            << c.expected;
    }
}

} // namespace
