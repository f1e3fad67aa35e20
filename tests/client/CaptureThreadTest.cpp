#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include "client/KTRCaptureThread.h"
#include "client/SensorHistoryRingWire.h"
#include "sensors/KTRSensor.h"
#include "sensors/KTRSensorTypes.h"
#include "tests/client/ClientTestSupport.h"
#include "tests/client/ResolverFixtures.h"
#include "tests/support/FakeSensors.h"
#include "tests/support/MachineBuilder.h"

namespace {

using namespace ondara::test;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using CaptureThread = ondara::wire::KTRCaptureThreadProtocol::Client;

class CaptureThreadTest : public ::testing::Test {
  protected:
    using Family = FakeFamily<0>;

    void SetUp() override {
        installShippedMachine("MacPro5,1");
        KTRSensor::removeAllSensorClassesForTesting();
        Family::reset();
        Family::blueprints = {{"fake.alpha", "Alpha", KTRQuantityTypeTemperature, 41},
                              {"fake.beta", "Beta", KTRQuantityTypeTemperature, 52}};
        KTRSensor::registerSensorClass(Family::family("KTRFakeFamily"));
    }
    void TearDown() override {
        EXPECT_TRUE(detachedThreadsEnd());
        Family::reset();
    }

    // A capture thread whose local center is started and ready.
    std::unique_ptr<CaptureThreadUnderTest>
    readyLocalCaptureThread(KTRCaptureThreadOptions options = {}) {
        auto thread = std::make_unique<CaptureThreadUnderTest>(loop, std::move(options));
        EXPECT_TRUE(createLocalCenter(*thread, "Ondara"));
        EXPECT_TRUE(thread->becomesReady());
        return thread;
    }
    // The answer of a history request for `id`.
    template <class Request>
    static std::optional<ondara::SensorHistoryRing> history(CaptureThreadUnderTest& thread,
                                                            Request asking, const std::string& id) {
        asking.setIdentifier(id);
        const auto answer = thread.call(asking);
        if (!answer.hasHistory()) {
            return std::nullopt;
        }
        return ondara::sensorHistoryRingFromWire(answer.getHistory());
    }
    std::optional<ondara::SensorHistoryRing> shortTermHistory(CaptureThreadUnderTest& thread,
                                                              const std::string& id) {
        return history(thread, thread.captureThread().shortTermHistoryWithIdentifierRequest(), id);
    }
    std::optional<ondara::SensorHistoryRing> longTermHistory(CaptureThreadUnderTest& thread,
                                                             const std::string& id) {
        return history(thread, thread.captureThread().longTermHistoryWithIdentifierRequest(), id);
    }
    // The values of a short-term history, oldest first, without the empty slots.
    std::vector<int32_t> shortTermValues(CaptureThreadUnderTest& thread, const std::string& id) {
        const auto ring = shortTermHistory(thread, id);
        if (!ring) {
            return {};
        }
        std::vector<int32_t> values;
        for (const int32_t value : ring->valuesOldestFirst()) {
            if (value != KTRNoRawValue) {
                values.push_back(value);
            }
        }
        return values;
    }
    int32_t cachedRawValue(CaptureThreadUnderTest& thread, const std::string& id) {
        auto asking = thread.captureThread().cachedRawValueWithIdentifierRequest();
        asking.setIdentifier(id);
        return thread.call(asking).getRawValue();
    }
    void setMainUpdateInterval(CaptureThreadUnderTest& thread, double seconds) {
        auto setting = thread.captureThread().setMainUpdateIntervalRequest();
        setting.setInterval(seconds);
        thread.call(setting);
    }
    bool createLocalCenter(CaptureThreadUnderTest& thread, const char* name) {
        auto create =
            thread.captureThread().createLocalAcquisitionCenterForApplicationNamedRequest();
        if (name != nullptr) {
            create.setApplicationName(name);
        }
        return thread.call(create).getStarted();
    }
    bool connectToCenter(CaptureThreadUnderTest& thread, const char* host, uint16_t port) {
        auto connect = thread.captureThread().connectToAcquisitionCenterOnHostNamedRequest();
        if (host != nullptr) {
            connect.setHostName(host);
        }
        connect.setPortNumber(port);
        return thread.call(connect).getConnected();
    }
    bool configurationChanged(CaptureThreadUnderTest& thread) {
        return thread.call(thread.captureThread().hasDetectedConfigurationChangeRequest())
            .getChanged();
    }

    std::unique_ptr<TestLoop> ownLoop = std::make_unique<TestLoop>();
    TestLoop& loop = *ownLoop;
    ThreadSafeLogCapture log;
};

TEST_F(CaptureThreadTest, TheThreadEntryWantsExactlyTwoPorts) {
    KTRCaptureThreadOptions options;
    KTRCaptureContext context{loop.io, loop.timer, options};
    loop.wait(KTRCaptureThread::serveUsingPorts({}, context));

    // The first port is handed over: with one or three ports it is closed
    // at once, and the creator sees its connection end.
    for (const size_t count : {size_t(1), size_t(3)}) {
        const auto [captureEnd, creatorEnd] = KTRServiceConnection::socketPair();
        std::vector<int> ports(count, creatorEnd);
        ports.front() = captureEnd;
        loop.wait(KTRCaptureThread::serveUsingPorts(ports, context));
        char byte = 0;
        EXPECT_EQ(::read(creatorEnd, &byte, 1), 0) << count << " ports";
        ::close(creatorEnd);
    }
}

TEST_F(CaptureThreadTest, ALocalCenterIsReadyHalfASecondAfterItIsKnownAndPollsOnTheInterval) {
    CaptureThreadUnderTest thread(loop);
    EXPECT_TRUE(createLocalCenter(thread, "Ondara"));
    ASSERT_TRUE(thread.knowsItsCenter());
    loop.advance(KTRCaptureThread::kReadyDelay - 1 * kj::MILLISECONDS);
    thread.hearEverythingSaidSoFar();
    EXPECT_EQ(thread.messageCount("ready"), 0);
    loop.advance(1 * kj::MILLISECONDS);
    ASSERT_TRUE(loop.serveUntil([&] { return thread.messageCount("ready") == 1; }));

    // `run` polls at once: every reading in the cache, one value per history,
    // and the whole cache handed to the creator.
    thread.call(thread.captureThread().runRequest());
    EXPECT_EQ(cachedRawValue(thread, "fake.alpha"), 41);
    EXPECT_EQ(cachedRawValue(thread, "fake.beta"), 52);
    EXPECT_EQ(cachedRawValue(thread, "fake.gamma"), KTRNoRawValue);
    EXPECT_THAT(shortTermValues(thread, "fake.alpha"), ElementsAre(41));
    ASSERT_TRUE(loop.serveUntil([&] { return thread.state->rawValues.size() == 2; }));
    EXPECT_EQ(thread.state->rawValues.at("fake.beta"), 52);

    // Then once per interval (2 seconds), never in between.
    loop.advance(1900 * kj::MILLISECONDS);
    EXPECT_THAT(shortTermValues(thread, "fake.alpha"), ElementsAre(41));
    loop.advance(100 * kj::MILLISECONDS);
    EXPECT_TRUE(loop.serveUntil([&] { return shortTermValues(thread, "fake.alpha").size() == 2; }));
    loop.advance(2 * kj::SECONDS);
    EXPECT_TRUE(loop.serveUntil([&] { return shortTermValues(thread, "fake.beta").size() == 3; }));

    // A history holds 380 values at the polling period.
    const auto history = shortTermHistory(thread, "fake.alpha");
    ASSERT_TRUE(history);
    EXPECT_EQ(history->valueCount(), 380u);
    EXPECT_EQ(history->timeDelta(), 2.0);
    EXPECT_FALSE(shortTermHistory(thread, "fake.gamma"));

    // Clearing empties every history and keeps them.
    thread.call(thread.captureThread().clearShortTermHistoriesRequest());
    EXPECT_TRUE(shortTermValues(thread, "fake.alpha").empty());
    EXPECT_TRUE(shortTermHistory(thread, "fake.alpha"));
    EXPECT_EQ(log.lines(), std::vector<std::string>{});
}

TEST_F(CaptureThreadTest, ASensorAddedByARescanIsAConfigurationChange) {
    auto thread = readyLocalCaptureThread();
    thread->call(thread->captureThread().runRequest());
    EXPECT_FALSE(configurationChanged(*thread));

    Family::blueprints.push_back({"fake.gamma", "Gamma", KTRQuantityTypeTemperature, 63});
    thread->call(thread->asCenter().rescanForSensorsRequest());
    // The next poll notices it and keeps none of its values; the new sensor
    // starts with its first reading and an empty history.
    loop.advance(2 * kj::SECONDS);
    ASSERT_TRUE(loop.serveUntil([&] { return configurationChanged(*thread); }));
    EXPECT_THAT(shortTermValues(*thread, "fake.alpha"), ElementsAre(41));
    EXPECT_EQ(cachedRawValue(*thread, "fake.gamma"), 63);
    EXPECT_TRUE(shortTermValues(*thread, "fake.gamma").empty());
    // From the following poll on it has a history of its own.
    loop.advance(2 * kj::SECONDS);
    EXPECT_TRUE(
        loop.serveUntil([&] { return shortTermValues(*thread, "fake.gamma").size() == 1; }));
    EXPECT_THAT(shortTermValues(*thread, "fake.alpha"), ElementsAre(41, 41));

    thread->call(thread->captureThread().acknowledgeConfigurationChangeRequest());
    EXPECT_FALSE(configurationChanged(*thread));

    // A sensor that vanishes loses its history at once.
    Family::blueprints.erase(Family::blueprints.begin());
    thread->call(thread->asCenter().rescanForSensorsRequest());
    loop.advance(2 * kj::SECONDS);
    ASSERT_TRUE(loop.serveUntil([&] { return configurationChanged(*thread); }));
    EXPECT_EQ(cachedRawValue(*thread, "fake.alpha"), KTRNoRawValue);
    EXPECT_TRUE(shortTermValues(*thread, "fake.alpha").empty());
}

TEST_F(CaptureThreadTest, ANewPollingIntervalEmptiesTheHistoriesAndTakesEffect) {
    auto thread = readyLocalCaptureThread();
    thread->call(thread->captureThread().runRequest());
    loop.advance(2 * kj::SECONDS);
    ASSERT_TRUE(
        loop.serveUntil([&] { return shortTermValues(*thread, "fake.alpha").size() == 2; }));

    for (const double ignored : {0.5, 2.0, 0.0}) {
        setMainUpdateInterval(*thread, ignored);
        EXPECT_EQ(shortTermValues(*thread, "fake.alpha").size(), 2u) << ignored;
    }
    setMainUpdateInterval(*thread, 5.0);
    EXPECT_EQ(thread->call(thread->captureThread().mainUpdateIntervalRequest()).getInterval(), 5.0);
    EXPECT_TRUE(shortTermValues(*thread, "fake.alpha").empty());
    loop.advance(4 * kj::SECONDS);
    EXPECT_TRUE(shortTermValues(*thread, "fake.alpha").empty());
    loop.advance(1 * kj::SECONDS);
    EXPECT_TRUE(
        loop.serveUntil([&] { return shortTermValues(*thread, "fake.alpha").size() == 1; }));
    EXPECT_EQ(shortTermHistory(*thread, "fake.beta")->timeDelta(), 5.0);
}

TEST_F(CaptureThreadTest, StartingAgainOrWithoutANameIsRefused) {
    CaptureThreadUnderTest thread(loop);
    EXPECT_FALSE(createLocalCenter(thread, nullptr));
    EXPECT_FALSE(createLocalCenter(thread, ""));
    EXPECT_FALSE(connectToCenter(thread, nullptr, 37037));
    EXPECT_FALSE(connectToCenter(thread, "", 37037));
    EXPECT_EQ(log.lines(), std::vector<std::string>{});

    EXPECT_TRUE(createLocalCenter(thread, "Ondara"));
    EXPECT_FALSE(createLocalCenter(thread, "Ondara"));
    EXPECT_FALSE(connectToCenter(thread, "127.0.0.1", 37037));
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{
                  "KTRCaptureThread: received message to create local acquisition center in "
                  "invalid context\n",
                  "KTRCaptureThread: received message to connect to remote acquisition center in "
                  "invalid context\n"}));
    EXPECT_TRUE(thread.becomesReady());
}

TEST_F(CaptureThreadTest, ACenterThatStopsAnsweringIsDroppedAfterTenSecondsAndReportedOnce) {
    Gate gate;
    KTRCaptureThreadOptions options;
    options.localCenterOptions.blockThread = [&gate](kj::Duration) { gate.pass(); };
    auto thread = readyLocalCaptureThread(options);
    thread->call(thread->captureThread().runRequest());

    // The center blocks; a forwarded request waits for it...
    auto failing = thread->asCenter().simulateFailureRequest().send();
    ASSERT_TRUE(loop.serveUntil([&] { return log.contains("is simulating a failure"); }));
    auto asking = thread->asCenter().machineSerialNumberRequest().send();
    loop.advance(KTRCaptureThread::kCenterTimeout - 1 * kj::MILLISECONDS);
    EXPECT_EQ(thread->messageCount("lost"), 0);
    // ...for ten seconds: then it answers empty, forwarding stops, and the
    // creator is told once.
    loop.advance(1 * kj::MILLISECONDS);
    EXPECT_FALSE(loop.wait(kj::mv(asking)).hasSerialNumber());
    ASSERT_TRUE(loop.serveUntil([&] { return thread->messageCount("lost") == 1; }));
    EXPECT_TRUE(log.contains("KTRCaptureThread: request simulateFailure to the acquisition "
                             "center failed"));
    EXPECT_EQ(thread->call(thread->asCenter().versionCodeRequest()).getVersionCode(), 0);
    // Polling goes on, into an empty cache.
    loop.advance(4 * kj::SECONDS);
    EXPECT_TRUE(
        loop.serveUntil([&] { return cachedRawValue(*thread, "fake.alpha") == KTRNoRawValue; }));
    // The center's late answer, when it comes, finds the connection gone.
    gate.open();
    EXPECT_TRUE(detachedThreadsEnd()) << "the local center did not end";
    thread->hearEverythingSaidSoFar();
    EXPECT_EQ(thread->messageCount("lost"), 1);
    EXPECT_EQ(thread->messageCount("ready"), 1);
}

TEST_F(CaptureThreadTest, ACenterThatEndsAtOnceIsReportedOnce) {
    KTRCaptureThreadOptions options;
    options.localCenterOptions.failureSimulationBlock = 0 * kj::SECONDS;
    options.localCenterOptions.blockThread = [](kj::Duration) {};
    auto thread = readyLocalCaptureThread(options);
    thread->call(thread->captureThread().runRequest());
    thread->call(thread->asCenter().simulateFailureRequest());
    ASSERT_TRUE(loop.serveUntil([&] { return thread->messageCount("lost") == 1; }));
    // Whatever else the center's end set off has been said by now.
    EXPECT_TRUE(detachedThreadsEnd()) << "the local center did not end";
    thread->hearEverythingSaidSoFar();
    EXPECT_EQ(thread->messageCount("lost"), 1);
    // A center that is gone cannot be started again on the same thread: the
    // creator replaces the whole chain.
    EXPECT_EQ(thread->call(thread->asCenter().numberOfAvailableSensorsRequest()).getCount(), 0u);
}

TEST_F(CaptureThreadTest, ARemoteCenterServesItsRegisteredClientUntilItSleeps) {
    FakePowerEvents* powerEvents = nullptr;
    CenterUnderTest center(loop, Transport::Tcp, true, testOptions(&powerEvents));
    ASSERT_NE(powerEvents, nullptr);
    CaptureThreadUnderTest thread(loop);
    EXPECT_TRUE(connectToCenter(thread, "127.0.0.1", center.vending().port()));
    EXPECT_EQ(thread.call(thread.captureThread().acquisitionCenterAddressRequest()).getAddress(),
              "127.0.0.1");
    ASSERT_TRUE(thread.becomesReady());
    EXPECT_TRUE(thread.call(thread.captureThread().isRemoteRequest()).getRemote());

    // `run` registers and subscribes instead of starting the center.
    thread.call(thread.captureThread().runRequest());
    EXPECT_EQ(center.object->numberOfRemoteClients(), 1u);
    EXPECT_EQ(center.object->numberOfPowerEventSubscribers(), 1u);
    EXPECT_FALSE(center.object->hasHistoryTimer());
    // It answers the center's liveness ping, and so stays registered.
    loop.wait(center.object->sendPingToClients());
    EXPECT_EQ(center.object->numberOfRemoteClients(), 1u);
    EXPECT_EQ(cachedRawValue(thread, "fake.alpha"), 41);

    // Asleep: the creator is told, every forwarded request but one answers
    // empty, and the polling goes on.
    loop.wait(powerEvents->announce(true));
    ASSERT_TRUE(loop.serveUntil([&] { return thread.messageCount("sleep") == 1; }));
    EXPECT_EQ(thread.call(thread.asCenter().versionCodeRequest()).getVersionCode(), 0);
    EXPECT_FALSE(thread.call(thread.captureThread().isRemoteRequest()).getRemote());
    ThreadSafeLogCapture log;
    auto period = thread.asCenter().setLongTermHistoryUpdateIntervalRequest();
    period.setInterval(120.0);
    thread.call(period); // the one that goes through, and that a remote center refuses
    EXPECT_TRUE(loop.serveUntil([&] {
        return log.contains("KTRDataAcquisitionCenter: refused setLongTermHistoryUpdateInterval "
                            "from 127.0.0.1:");
    }));
    EXPECT_EQ(loop.wait(center.center.longTermUpdateIntervalRequest().send()).getInterval(), 60.0);
    const int updates = thread.state->rawValueUpdates;
    loop.advance(2 * kj::SECONDS);
    EXPECT_TRUE(loop.serveUntil([&] { return thread.state->rawValueUpdates > updates; }));
    // Waking turns nothing back on; the creator replaces the client.
    loop.wait(powerEvents->announce(false));
    EXPECT_EQ(thread.call(thread.asCenter().versionCodeRequest()).getVersionCode(), 0);
    EXPECT_EQ(thread.messageCount("sleep"), 1);

    // Stopping leaves the center's client list the way it found it.
    thread.call(thread.captureThread().stopActivitiesAndPrepareForShutdownRequest());
    EXPECT_EQ(center.object->numberOfRemoteClients(), 0u);
    EXPECT_EQ(center.object->numberOfPowerEventSubscribers(), 0u);
    // One-way: the thread ends without waiting to answer.
    auto ending = thread.captureThread().shutdownRequest().send();
    EXPECT_TRUE(loop.serveUntil([&] { return thread.hasEnded(); }));
    EXPECT_EQ(thread.messageCount("lost"), 0);
}

TEST_F(CaptureThreadTest, LongTermHistoriesCrossOncePerUpdateOfTheCenter) {
    VendedFakeCenter center(loop);
    center.state->rawValues = {{"fake.alpha", 41}};
    center.state->historyIdentifiers = {"fake.alpha"};
    CaptureThreadUnderTest thread(loop);
    ASSERT_TRUE(connectToCenter(thread, "127.0.0.1", center.port()));
    ASSERT_TRUE(thread.becomesReady());

    EXPECT_FALSE(longTermHistory(thread, "fake.alpha")); // the center has none yet
    EXPECT_EQ(center.state->historyRequests, 0);
    center.state->historyUpdateCount = 1;
    EXPECT_THAT(longTermHistory(thread, "fake.alpha")->valuesOldestFirst(),
                ElementsAre(10, 11, 12));
    EXPECT_TRUE(longTermHistory(thread, "fake.alpha"));
    EXPECT_FALSE(longTermHistory(thread, "fake.beta"));
    EXPECT_EQ(center.state->historyRequests, 1);

    center.state->historyUpdateCount = 2;
    EXPECT_THAT(longTermHistory(thread, "fake.alpha")->valuesOldestFirst(),
                ElementsAre(20, 21, 22));
    EXPECT_EQ(center.state->historyRequests, 2);
}

TEST_F(CaptureThreadTest, ACenterOfAnotherVersionOrWireIsNeverReady) {
    const struct {
        uint16_t versionCode;
        std::optional<std::string> cookieTypeCode;
    } centers[] = {{1169, std::nullopt}, {1170, "(Foreign)"}};
    for (const auto& given : centers) {
        log.clear();
        VendedFakeCenter center(loop);
        center.state->versionCode = given.versionCode;
        center.state->cookieTypeCode = given.cookieTypeCode;
        CaptureThreadUnderTest thread(loop);
        ASSERT_TRUE(connectToCenter(thread, "127.0.0.1", center.port()));
        ASSERT_TRUE(loop.serveUntil([&] { return thread.messageCount("lost") == 1; }));
        loop.advance(KTRCaptureThread::kReadyDelay);
        thread.hearEverythingSaidSoFar();
        EXPECT_EQ(thread.state->messages, std::vector<std::string>{"lost"}) << given.versionCode;
        EXPECT_TRUE(log.contains("KTRCaptureThread: request versionCode to the acquisition center "
                                 "failed (a center of another version or protocol)"));
    }
}

TEST_F(CaptureThreadTest, ACenterThatCannotBeReachedIsAFailedStart) {
    // A port with nobody behind it.
    int port = 0;
    {
        VendedFakeCenter gone(loop);
        port = gone.port();
    }
    CaptureThreadUnderTest thread(loop);
    EXPECT_FALSE(connectToCenter(thread, "127.0.0.1", uint16_t(port)));
    EXPECT_TRUE(
        log.contains("KTRCaptureThread: failed to create connection to host 127.0.0.1 port " +
                     std::to_string(port) + "\n"));

    // A host nobody answers for, however long the name service takes: the
    // attempt ends within its limit, before the creator stops waiting.
    auto connect = thread.captureThread().connectToAcquisitionCenterOnHostNamedRequest();
    connect.setHostName("host.that-does-not-exist.invalid");
    connect.setPortNumber(uint16_t(port));
    std::optional<bool> connected;
    auto connecting = connect.send().then([&](auto answer) { connected = answer.getConnected(); });
    ASSERT_TRUE(loop.serveUntil([&] { return connected || loop.timer.nextEvent() != nullptr; }))
        << "the attempt has no time limit";
    loop.advance(KTRCaptureThread::kConnectionAttemptLimit);
    loop.wait(kj::mv(connecting));
    EXPECT_EQ(connected, false);
    EXPECT_TRUE(log.contains("KTRCaptureThread: failed to create communication socket for host "
                             "host.that-does-not-exist.invalid port " +
                             std::to_string(port) + "\n"));
    EXPECT_TRUE(thread.state->messages.empty());
}

TEST_F(CaptureThreadTest, AHostTextThatIsNoHostIsRefusedBeforeAnythingIsAsked) {
    // A port where a center listens: a text that named it anyhow would reach it.
    VendedFakeCenter center(loop);
    const std::string port = std::to_string(center.port());
    const std::string hosts[] = {"127.0.0.1:" + port, "[127.0.0.1]", "unix:/tmp/ondarad",
                                 "127.0.0.1 localhost"};
    for (const std::string& host : hosts) {
        CaptureThreadUnderTest thread(loop);
        EXPECT_FALSE(connectToCenter(thread, host.c_str(), center.port())) << host;
        EXPECT_TRUE(
            log.contains("KTRCaptureThread: \"" + host + "\" is no host name or IP address"))
            << host;
    }
}

TEST_F(CaptureThreadTest, LosingItsCreatorStopsTheThreadAndItsLocalCenter) {
    auto thread = readyLocalCaptureThread();
    thread->call(thread->captureThread().runRequest());
    thread->creatorConnection().invalidate();
    ASSERT_TRUE(loop.serveUntil([&] { return thread->hasEnded(); }));
    EXPECT_TRUE(log.contains("KTRCaptureThread: lost connection to creator client\n"));
    EXPECT_TRUE(detachedThreadsEnd());
}

TEST_F(CaptureThreadTest, OnlyTheCenterItStartedMayAnnounceItself) {
    auto thread = readyLocalCaptureThread();
    auto announcing = thread->captureThread().registerServerRequest();
    announcing.setServer(thread->asCenter());
    thread->call(announcing);
    EXPECT_TRUE(log.contains(
        "KTRCaptureThread: ignoring an acquisition center that announced itself unasked\n"));
    loop.advance(KTRCaptureThread::kReadyDelay);
    thread->hearEverythingSaidSoFar();
    EXPECT_EQ(thread->messageCount("ready"), 1);
}

} // namespace
