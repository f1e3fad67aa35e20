#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "app/MonitoringClientAdapter.h"
#include "client/KTRMonitoringClient.h"
#include "hardware/machine/KTRMachineInfo.h"
#include "messaging/KTRConnectionThread.h"
#include "messaging/KTRKJRunLoop.h"
#include "messaging/KTRNotificationCenter.h"
#include "presentation/KTRGauge.h"
#include "sensors/KTRSensor.h"
#include "sensors/KTRSensorTypes.h"
#include "tests/client/ClientTestSupport.h"
#include "tests/client/MonitoringClientTestSupport.h"
#include "tests/client/NetlinkRequests.h"
#include "tests/client/ResolverFixtures.h"
#include "tests/support/DaemonProcess.h"
#include "tests/support/FakeSensors.h"
#include "tests/support/MachineBuilder.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace ondara::test;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

std::map<std::string, int32_t> libraryReadings() {
    std::map<std::string, int32_t> readings;
    for (const auto& sensor : KTRSensor::allSensors()) {
        readings[sensor->uniqueIdentifier()] = sensor->rawValue();
    }
    return readings;
}

class MonitoringClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        installShippedMachine("MacPro5,1");
        registerMonitorFamiliesAfresh();
    }
    void TearDown() override {
        // Capture threads take their clock from the main thread's time line.
        EXPECT_TRUE(detachedThreadsEnd());
        main.reset();
        FakeFamily<1>::reset();
    }

    // ondarad on the simulated MacPro, on loopback, and its port once it
    // announced it.
    struct Ondarad {
        DaemonProcess process{
            BuiltProgram::Ondarad, {"--port", "0", "--address", "127.0.0.1"}, kSimulatedMacPro};
        std::optional<unsigned> port = process.announcedPort();
    };
    // A client of `daemon` that became ready and was told to run; none when
    // it did not become ready.
    std::unique_ptr<KTRMonitoringClient> runningClientOf(const Ondarad& daemon) {
        auto client = main->remote("127.0.0.1", uint16_t(daemon.port.value_or(0)));
        if (!main->becomesReady(*client) || !client->run()) {
            return nullptr;
        }
        return client;
    }

    std::unique_ptr<TestLoop> ownLoop = std::make_unique<TestLoop>();
    TestLoop& loop = *ownLoop;
    std::unique_ptr<MainThread> main = std::make_unique<MainThread>(loop);
    ThreadSafeLogCapture log;
};

// ---- Creation ------------------------------------------------------

TEST_F(MonitoringClientTest, ANameMakesALocalClientAHostARemoteOneAndNothingNone) {
    // No capture thread: these clients are looked at, not run.
    auto options = main->options();
    options.startCaptureThread = [](std::vector<int> ports) { ::close(ports.front()); };
    const auto make = [&](const char* name, const char* host, uint16_t port) {
        return KTRMonitoringClient::initForApplicationNamed(name, host, port, main->environment,
                                                            options);
    };
    EXPECT_EQ(make("", "", 37037), nullptr);

    const auto local = make("Ondara", "", 0);
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local->remoteHostIdentification(), std::nullopt);
    EXPECT_THAT(local->description(),
                ::testing::MatchesRegex("KTRMonitoringClient: identification '\\(null\\)' remote "
                                        "host: none \\(local mode\\) port number: 0 reachability: "
                                        "1 capture thread: \\(nil\\) connection: 0x[0-9a-f]+ "
                                        "parameters: \\{ ApplicationName = Ondara; \\} "
                                        "forwarding mode: active\n"));

    for (const char* name : {"", "Ondara"}) {
        const auto remote = make(name, "192.0.2.7", 4000);
        ASSERT_NE(remote, nullptr);
        EXPECT_EQ(remote->remoteHostIdentification(), "192.0.2.7");
        EXPECT_EQ(remote->remotePortNumber(), 4000);
        EXPECT_THAT(remote->description(),
                    HasSubstr("parameters: { HostID = 192.0.2.7; PortNumber = 4000; }"));
        EXPECT_TRUE(remote->isRemoteHostReachable());
    }
    // Before the capture thread has introduced itself there is nobody to run.
    EXPECT_FALSE(local->run());
    EXPECT_EQ(local->clientIdentification(), std::nullopt);
    EXPECT_EQ(local->cachedRawValueWithIdentifier("smc.temperature.TC0D"), KTRNoRawValue);
    EXPECT_TRUE(main->posts(*local, KTRMonitoringClientLostConnection));
}

// ---- The chain at work ------------------------------------------------------------

TEST_F(MonitoringClientTest, ALocalClientBecomesReadyPollsOnTheIntervalAndShutsDownQuietly) {
    // Gauges read through the application's adapter.
    const auto adapter = std::make_shared<MonitoringClientAdapter>(main->local());
    KTRMonitoringClient* client = &adapter->monitoringClient();
    EXPECT_FALSE(client->run()); // not introduced yet
    ASSERT_TRUE(main->becomesReady(*client));
    EXPECT_EQ(main->notifications.of(client),
              std::vector<std::string>{"KTRMonitoringClientIsReady"});
    const auto serialNumber = KTRMachineInfo::sharedMachineInfo()->machineSerialNumber();
    EXPECT_EQ(client->clientIdentification(),
              KTRMonitoringClient::clientIdentifierFromSerialNumber(serialNumber));
    EXPECT_EQ(client->versionCode(), 1170);
    EXPECT_EQ(client->verificationCookieTypeCode(), KTRDistributedTestCookie::argumentTypeCode());
    EXPECT_FALSE(client->isRemote());
    EXPECT_EQ(client->machineSerialNumber(), serialNumber);
    EXPECT_EQ(client->machineInfo()->machineSerialNumber(), serialNumber);

    const auto expected = libraryReadings();
    ASSERT_FALSE(expected.empty());
    const auto identifiers = client->availableSensorIdentifiers();
    EXPECT_EQ(identifiers.size(), expected.size());
    const std::string& first = expected.begin()->first;
    EXPECT_TRUE(client->sensorDescriptionForIdentifier(first));
    EXPECT_FALSE(client->sensorDescriptionForIdentifier("no.such.sensor"));

    EXPECT_TRUE(client->run());
    ASSERT_TRUE(main->hasReading(*client, first));
    for (const auto& [identifier, rawValue] : expected) {
        EXPECT_EQ(client->cachedRawValueWithIdentifier(identifier), rawValue) << identifier;
    }
    EXPECT_EQ(client->shortTermHistoryWithIdentifier(first)->valuesOldestFirst().back(),
              expected.begin()->second);
    const auto gauge = KTRGauge::initForSensorIdentifier(first, adapter);
    ASSERT_TRUE(gauge);
    EXPECT_NE(gauge->presentationValue(), KTRGaugeNoValue);
    EXPECT_EQ(gauge->presentationValue(),
              gauge->presentationValueForRawValue(expected.begin()->second));
    EXPECT_FALSE(KTRGauge::initForSensorIdentifier("no.such.sensor", adapter));
    const auto filled = [&] {
        const auto values = client->shortTermHistoryWithIdentifier(first)->valuesOldestFirst();
        return std::count(values.begin(), values.end(), expected.begin()->second);
    };
    EXPECT_EQ(filled(), 1);
    main->timeline.advance(2 * kj::SECONDS);
    EXPECT_TRUE(loop.serveUntil([&] { return filled() == 2; }));
    EXPECT_EQ(client->mainUpdateInterval(), 2.0);
    EXPECT_TRUE(client->hasActiveConnection());

    client->shutdown();
    EXPECT_FALSE(client->run());
    EXPECT_TRUE(detachedThreadsEnd());
    // Its end of the connection went with the shutdown: what it posted
    // before is all there is.
    main->runPosted();
    EXPECT_EQ(main->notifications.of(client),
              std::vector<std::string>{"KTRMonitoringClientIsReady"});
}

TEST_F(MonitoringClientTest, ARemoteClientOfOndaradFailsWhenTheDaemonIsKilled) {
    Ondarad daemon;
    ASSERT_TRUE(daemon.port) << daemon.process.errorOutput();
    auto client = runningClientOf(daemon);
    ASSERT_TRUE(client);
    EXPECT_TRUE(client->isRemote());
    const auto expected = libraryReadings();
    ASSERT_TRUE(main->hasReading(*client, expected.begin()->first));
    for (const auto& [identifier, rawValue] : expected) {
        EXPECT_EQ(client->cachedRawValueWithIdentifier(identifier), rawValue) << identifier;
    }
    EXPECT_TRUE(client->isRemoteHostReachable());

    // The center is gone at once: the capture thread reports it, once.
    daemon.process.sendSignal(SIGKILL);
    ASSERT_TRUE(main->posts(*client, KTRMonitoringClientFailed));
    // The capture thread answers empty now; the connection to it still
    // stands. Its answer came after everything it had said before.
    EXPECT_EQ(client->versionCode(), 0);
    EXPECT_TRUE(client->hasActiveConnection());
    main->runPosted();
    EXPECT_EQ(
        main->notifications.of(client.get()),
        (std::vector<std::string>{"KTRMonitoringClientIsReady", "KTRMonitoringClientFailed"}));
    client->shutdown();
}

TEST_F(MonitoringClientTest, AFrozenOndaradCostsARequestSixSecondsAndTheConnection) {
    Ondarad daemon;
    ASSERT_TRUE(daemon.port) << daemon.process.errorOutput();
    auto client = runningClientOf(daemon);
    ASSERT_TRUE(client);

    // The daemon stops without closing anything. The capture thread would
    // wait ten seconds for it; the client gives up after six, which another
    // thread lets pass once the request waits.
    daemon.process.sendSignal(SIGSTOP);
    std::thread clock([&] {
        EXPECT_TRUE(eventually([&] {
            return main->timeline.nextEventOf("connection thread") ==
                   KTRMonitoringClient::kCaptureThreadTimeout;
        })) << "the request did not wait with its time limit";
        main->timeline.advanceThreads(KTRMonitoringClient::kCaptureThreadTimeout);
    });
    EXPECT_EQ(client->machineName(), std::nullopt);
    clock.join();
    EXPECT_FALSE(client->hasActiveConnection());
    EXPECT_TRUE(
        log.contains("KTRMonitoringClient: request machineName to the capture thread failed\n"));
    ASSERT_TRUE(main->posts(*client, KTRMonitoringClientLostConnection));
    // The lost connection took the client's end with it: nothing comes after.
    main->runPosted();
    EXPECT_EQ(main->notifications.of(client.get()),
              (std::vector<std::string>{"KTRMonitoringClientIsReady",
                                        "KTRMonitoringClientLostConnection"}));
    // The capture thread, left without its client, takes its leave of the
    // daemon once it runs again.
    daemon.process.sendSignal(SIGCONT);
}

TEST_F(MonitoringClientTest, AFrozenOndaradsReadingsGoMissingOnceAPollWaitedItsTenSeconds) {
    Ondarad daemon;
    ASSERT_TRUE(daemon.port) << daemon.process.errorOutput();
    auto client = runningClientOf(daemon);
    ASSERT_TRUE(client);
    const auto expected = libraryReadings();
    const auto& [identifier, rawValue] = *expected.begin();
    ASSERT_TRUE(main->hasReading(*client, identifier));

    // The daemon stops without closing anything; the next poll waits for it.
    daemon.process.sendSignal(SIGSTOP);
    const auto untilPoll = main->timeline.nextEventOf("capture thread");
    ASSERT_TRUE(untilPoll);
    main->timeline.advance(*untilPoll);
    ASSERT_TRUE(eventually([&] {
        return main->timeline.nextEventOf("capture thread") == KTRCaptureThread::kCenterTimeout;
    })) << "the poll did not wait with its time limit";
    main->timeline.advance(KTRCaptureThread::kCenterTimeout - 1 * kj::MILLISECONDS);
    EXPECT_EQ(main->timeline.nextEventOf("capture thread"), 1 * kj::MILLISECONDS);
    EXPECT_EQ(client->cachedRawValueWithIdentifier(identifier), rawValue);
    // Ten seconds without an answer: the readings are no readings of now.
    main->timeline.advance(1 * kj::MILLISECONDS);
    EXPECT_TRUE(loop.serveUntil([&] {
        return client->cachedRawValueWithIdentifier(identifier) == KTRNoRawValue;
    })) << "the readings of a frozen computer still look current";
    daemon.process.sendSignal(SIGCONT);
    client->shutdown();
}

TEST_F(MonitoringClientTest, TwoClientsOfTheSameComputerCarryTheSameIdentification) {
    Ondarad daemon;
    ASSERT_TRUE(daemon.port) << daemon.process.errorOutput();
    auto local = main->local();
    auto first = main->remote("127.0.0.1", uint16_t(*daemon.port));
    auto second = main->remote("localhost", uint16_t(*daemon.port));
    ASSERT_TRUE(main->advanceUntil([&] { return main->notifications.posted.size() == 3; }))
        << daemon.process.errorOutput();
    for (const auto* client : {local.get(), first.get(), second.get()}) {
        EXPECT_EQ(main->notifications.of(client),
                  std::vector<std::string>{"KTRMonitoringClientIsReady"});
    }
    ASSERT_TRUE(local->clientIdentification());
    EXPECT_FALSE(local->clientIdentification()->empty());
    EXPECT_EQ(first->clientIdentification(), local->clientIdentification());
    EXPECT_EQ(second->clientIdentification(), local->clientIdentification());
}

TEST_F(MonitoringClientTest, ASensorFoundByARescanIsAConfigurationChange) {
    auto client = main->local();
    ASSERT_TRUE(main->becomesReady(*client));
    client->run();
    const auto expected = libraryReadings();
    ASSERT_TRUE(main->hasReading(*client, expected.begin()->first));
    EXPECT_FALSE(client->hasDetectedConfigurationChange());

    FakeFamily<1>::blueprints = {{"fake.added", "Added", KTRQuantityTypeTemperature, 33}};
    KTRSensor::registerSensorClass(FakeFamily<1>::family("KTRFakeFamily"));
    client->rescanForSensors();
    main->timeline.advance(2 * kj::SECONDS);
    ASSERT_TRUE(loop.serveUntil([&] { return client->hasDetectedConfigurationChange(); }));
    EXPECT_TRUE(main->hasReading(*client, "fake.added"));
    EXPECT_EQ(client->cachedRawValueWithIdentifier("fake.added"), 33);
    EXPECT_EQ(client->numberOfAvailableSensors(), expected.size() + 1);
    client->acknowledgeConfigurationChange();
    EXPECT_FALSE(client->hasDetectedConfigurationChange());
    client->shutdown();
}

// ---- Failures -----------------------------------------------------------------------

TEST_F(MonitoringClientTest, ALocalCenterThatFailsOnRequestIsSurvived) {
    auto options = main->options();
    options.captureThread.localCenterOptions.failureSimulationBlock = 0 * kj::SECONDS;
    options.captureThread.localCenterOptions.blockThread = [](kj::Duration) {};
    auto client = main->local(options);
    ASSERT_TRUE(main->becomesReady(*client));
    client->run();
    client->simulateFailure();
    ASSERT_TRUE(main->posts(*client, KTRMonitoringClientFailed));
    EXPECT_TRUE(log.contains("*** As part of the simulation, thread 0x"));
    EXPECT_EQ(client->numberOfAvailableSensors(), 0u);
    client->shutdown();
    client.reset();
    main->notifications.posted.clear(); // a new client may take the old one's address

    // The application makes a new client, which works.
    auto again = main->local(options);
    ASSERT_TRUE(main->becomesReady(*again));
    EXPECT_GT(again->numberOfAvailableSensors(), 0u);
    EXPECT_EQ(main->notifications.of(again.get()),
              std::vector<std::string>{"KTRMonitoringClientIsReady"});
    again->shutdown();
}

TEST_F(MonitoringClientTest, ARequestTheCaptureThreadDoesNotAnswerInSixSecondsLosesTheConnection) {
    // The local center blocks in its failure simulation; the capture thread
    // waits ten seconds for it, the client only six.
    Gate gate;
    auto options = main->options();
    options.captureThread.localCenterOptions.blockThread = [&gate](kj::Duration) { gate.pass(); };
    auto client = main->local(options);
    ASSERT_TRUE(main->becomesReady(*client));
    client->run();

    std::atomic<bool> answered{false};
    std::thread clock([&] {
        EXPECT_TRUE(eventually([&] { return log.contains("is simulating a failure"); }))
            << "the request did not reach the center";
        // A millisecond short of six seconds the request still waits, its
        // limit the next thing on the connection thread's clock...
        main->timeline.advanceThreads(KTRMonitoringClient::kCaptureThreadTimeout -
                                      1 * kj::MILLISECONDS);
        EXPECT_EQ(main->timeline.nextEventOf("connection thread"), 1 * kj::MILLISECONDS);
        EXPECT_FALSE(answered);
        // ...and at six seconds it is given up.
        main->timeline.advanceThreads(1 * kj::MILLISECONDS);
    });
    client->simulateFailure();
    answered = true;
    clock.join();

    EXPECT_FALSE(client->hasActiveConnection());
    EXPECT_TRUE(log.contains("KTRMonitoringClient: request simulateFailure to the capture thread "
                             "failed\n"));
    EXPECT_EQ(client->numberOfAvailableSensors(), 0u);
    EXPECT_EQ(client->cachedRawValueWithIdentifier(libraryReadings().begin()->first),
              KTRNoRawValue);
    ASSERT_TRUE(main->posts(*client, KTRMonitoringClientLostConnection));
    // The center's late answer has no connection left to come back on.
    gate.open();
    main->runPosted();
    EXPECT_EQ(main->notifications.of(client.get()),
              (std::vector<std::string>{"KTRMonitoringClientIsReady",
                                        "KTRMonitoringClientLostConnection"}));
}

TEST_F(MonitoringClientTest, ACaptureThreadThatNeverAnswersCostsSixSecondsOnce) {
    auto silent = std::make_shared<SilentCaptureThread::State>();
    auto options = main->options();
    options.startCaptureThread = [silent](std::vector<int> ports) {
        SilentCaptureThread::start(std::move(ports), silent);
    };
    auto client = main->local(options);
    ASSERT_TRUE(loop.serveUntil([&] { return bool(silent->introduced); }));

    // Half a second after the introduction the client asks it to start the
    // center, and waits; another thread moves the clock meanwhile.
    std::thread clock([&] {
        EXPECT_TRUE(eventually([&] { return silent->requests > 0; })) << "the client asked nothing";
        main->timeline.advanceThreads(KTRMonitoringClient::kCaptureThreadTimeout);
    });
    ASSERT_TRUE(main->advanceUntil([&] { return !client->hasActiveConnection(); }));
    clock.join();
    EXPECT_EQ(silent->requests, 1);
    ASSERT_TRUE(main->posts(*client, KTRMonitoringClientLostConnection));
    // The start failed, and the connection went with the call.
    EXPECT_EQ(main->notifications.of(client.get()),
              (std::vector<std::string>{"KTRMonitoringClientFailed",
                                        "KTRMonitoringClientLostConnection"}));
    // Every further request answers empty without asking.
    EXPECT_EQ(client->mainUpdateInterval(), 0.0);
    EXPECT_FALSE(client->hasDetectedConfigurationChange());
    EXPECT_EQ(client->machineName(), std::nullopt);
    EXPECT_EQ(silent->requests, 1);
}

TEST_F(MonitoringClientTest, ARemoteComputerGoingToSleepIsReportedAndStopsTheForwarding) {
    RemoteCenterThread center;
    ASSERT_NE(center.port(), 0);
    auto client = main->remote("127.0.0.1", center.port());
    ASSERT_TRUE(main->becomesReady(*client));
    client->run();
    EXPECT_EQ(center.numberOfRemoteClients(), 1u);
    EXPECT_EQ(center.numberOfPowerEventSubscribers(), 1u);

    center.announcePowerEvent(true);
    ASSERT_TRUE(main->posts(*client, KTRMonitoringClientEnteredSleepMode));
    EXPECT_EQ(client->versionCode(), 0);
    center.announcePowerEvent(false);
    EXPECT_EQ(client->versionCode(), 0);
    EXPECT_EQ(main->notifications.of(client.get()),
              (std::vector<std::string>{"KTRMonitoringClientIsReady",
                                        "KTRMonitoringClientEnteredSleepMode"}));

    // The application shuts such a client down; it leaves the center's lists.
    client->shutdown();
    EXPECT_EQ(center.numberOfRemoteClients(), 0u);
    EXPECT_EQ(center.numberOfPowerEventSubscribers(), 0u);
}

TEST_F(MonitoringClientTest, ARemoteCenterThatCannotBeReachedIsAFailure) {
    int port = 0;
    {
        RemoteCenterThread gone;
        port = gone.port();
    }
    auto client = main->remote("127.0.0.1", uint16_t(port));
    ASSERT_TRUE(main->advanceUntil([&] { return !main->notifications.posted.empty(); }));
    // A question the capture thread answers itself, after everything it said
    // before.
    EXPECT_EQ(client->mainUpdateInterval(), 2.0);
    EXPECT_TRUE(client->hasActiveConnection());
    main->runPosted();
    EXPECT_EQ(main->notifications.of(client.get()),
              std::vector<std::string>{"KTRMonitoringClientFailed"});
}

// ---- Reachability of the remote host ------------------------------------------------------

// The whole chain inside a network namespace of its own, whose loopback link
// the test takes down and up again.
void reachabilityScenario() {
    NetlinkRequests kernel;
    const int loopback = int(if_nametoindex("lo"));
    ASSERT_EQ(kernel.setLinkUp(loopback, true), 0);
    auto ownLoop = std::make_unique<TestLoop>();
    auto main = std::make_unique<MainThread>(*ownLoop);
    ThreadSafeLogCapture log;
    {
        RemoteCenterThread center;
        auto client = main->remote("127.0.0.1", center.port());
        ASSERT_TRUE(main->becomesReady(*client));
        client->run();

        ASSERT_EQ(kernel.setLinkUp(loopback, false), 0);
        ASSERT_TRUE(main->posts(*client, KTRMonitoringClientLostConnection));
        EXPECT_FALSE(client->isRemoteHostReachable());
        EXPECT_FALSE(client->hasActiveConnection());
        const std::string attention =
            "ATTENTION: Remote client '" + *client->clientIdentification() +
            "' has become unreachable due to local network change. Disconnecting...\n";
        EXPECT_TRUE(log.contains(attention));
        // Reachable again changes nothing; unreachable again says nothing.
        // The kernel has queued its news by the time it acknowledged each
        // change; served until every bit of it has been read.
        ASSERT_EQ(kernel.setLinkUp(loopback, true), 0);
        ASSERT_EQ(kernel.setLinkUp(loopback, false), 0);
        ASSERT_TRUE(ownLoop->serveUntil([&] { return main->runLoop.everythingWatchedWasRead(); }))
            << "the kernel's changes were not read";
        EXPECT_FALSE(client->isRemoteHostReachable());
        const auto lines = log.lines();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), attention), 1);
        EXPECT_EQ(main->notifications.of(client.get()),
                  (std::vector<std::string>{"KTRMonitoringClientIsReady",
                                            "KTRMonitoringClientLostConnection"}));
        ASSERT_EQ(kernel.setLinkUp(loopback, true), 0);
        client->shutdown();
        // The capture thread's goodbye to the center may have met the link down.
        main->timeline.advance(KTRCaptureThread::kCenterTimeout);
        EXPECT_TRUE(detachedThreadsEnd());
    }

    // A message about the host before any capture thread exists was taken
    // for a system fault on one release of the original system, and ignored;
    // a client here is on none of those releases, even when the machine it
    // reads says it runs one of them.
    installShippedMachine("iMac13,2"); // 10.8.5
    for (const std::optional<int32_t> versionCode :
         {std::optional<int32_t>(0x1080), std::optional<int32_t>(0x1075),
          std::optional<int32_t>()}) {
        log.clear();
        auto options = main->options();
        std::vector<int> ports;
        options.startCaptureThread = [&ports](std::vector<int> given) { ports = given; };
        options.operatingSystemVersionCode = versionCode;
        auto client = main->remote("127.0.0.1", 37037, options);
        ASSERT_EQ(kernel.setLinkUp(loopback, false), 0);
        const bool ignored = versionCode && *versionCode > 0x107F;
        ASSERT_TRUE(ownLoop->serveUntil([&] {
            return log.contains(ignored ? "Received extraneous reachability message on Mountain "
                                          "Lion: assuming OS bug - ignoring...\n"
                                        : "ATTENTION: Remote client ''");
        }));
        EXPECT_EQ(client->isRemoteHostReachable(), ignored) << versionCode.value_or(0);
        ASSERT_EQ(kernel.setLinkUp(loopback, true), 0);
        client.reset();
        ::close(ports.front());
    }
}

TEST_F(MonitoringClientTest, AnUnreachableHostDropsTheConnectionOnce) {
    const int unshareError = runInPrivateNetworkNamespace(reachabilityScenario);
    if (unshareError != 0) {
        GTEST_SKIP() << "cannot make a private network namespace (unshare: "
                     << std::strerror(unshareError) << "); needs root with CAP_SYS_ADMIN";
    }
}

} // namespace
