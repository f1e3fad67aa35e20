#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <capnp/rpc.capnp.h>
#include <capnp/serialize.h>

#include "tests/acquisition/AcquisitionTestSupport.h"
#include "tests/support/FakeSensors.h"
#include "tests/support/ProgramRunner.h"

namespace {

using namespace ondara::test;

using Liveness = TestServiceClient::Liveness;

// Sends one of the four client-registry requests about `client` and waits.
template <class Request> void sendAbout(TestLoop& loop, Request request, ServiceClient& client) {
    request.setClient(client);
    loop.wait(request.send());
}

void registerClient(TestLoop& loop, CenterClient& center, ServiceClient& client) {
    sendAbout(loop, center.registerClientRequest(), client);
}

void unregisterClient(TestLoop& loop, CenterClient& center, ServiceClient& client) {
    sendAbout(loop, center.unregisterClientRequest(), client);
}

void subscribe(TestLoop& loop, CenterClient& center, ServiceClient& client) {
    sendAbout(loop, center.addPowerEventSubscriberRequest(), client);
}

void unsubscribe(TestLoop& loop, CenterClient& center, ServiceClient& client) {
    sendAbout(loop, center.removePowerEventSubscriberRequest(), client);
}

// A plain TCP connection to the vended port that says nothing.
int rawConnection(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return fd;
}

// Whether the peer has closed the raw connection (without waiting), after
// whatever it sent before.
bool peerClosed(int fd) {
    char buffer[4096];
    ssize_t count = 0;
    while ((count = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
    }
    return count == 0;
}

class ServiceFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        installShippedMachine("MacPro5,1");
        KTRSensor::removeAllSensorClassesForTesting();
        FakeFamily<0>::reset();
        FakeFamily<0>::blueprints = {{"fake.a", "A", KTRQuantityTypeTemperature, 41}};
        KTRSensor::registerSensorClass(FakeFamily<0>::family("KTRSMCTemperatureSensor"));
    }
    void TearDown() override {
        harness.reset();
        FakeFamily<0>::reset();
    }

    void start(Transport transport, bool remote, KTRServiceOptions options) {
        harness = std::make_unique<CenterUnderTest>(loop, transport, remote, std::move(options));
        ASSERT_NE(harness->object, nullptr);
    }
    void start(Transport transport, bool remote = true) {
        start(transport, remote, testOptions(&powerEvents));
    }

    std::unique_ptr<TestLoop> ownLoop = std::make_unique<TestLoop>();
    TestLoop& loop = *ownLoop;
    FakePowerEvents* powerEvents = nullptr;
    std::unique_ptr<CenterUnderTest> harness;
};

// ---- Remote operation, over both transports ---------------------------------------------

class RemoteService : public ServiceFixture, public ::testing::WithParamInterface<Transport> {
  protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        start(GetParam());
    }
};

TEST_P(RemoteService, KnowsEachClientOnceByIdentity) {
    ThreadSafeLogCapture log;
    auto& center = harness->center;
    auto& object = *harness->object;
    TestClientHandle other, stranger;

    registerClient(loop, center, harness->client.capability);
    registerClient(loop, center, harness->client.capability);
    EXPECT_EQ(object.numberOfRemoteClients(), 1u);
    registerClient(loop, center, other.capability);
    EXPECT_EQ(object.numberOfRemoteClients(), 2u);

    subscribe(loop, center, stranger.capability);
    EXPECT_EQ(object.numberOfPowerEventSubscribers(), 0u);
    EXPECT_TRUE(log.contains("KTRDataAcquisitionCenter: ignoring attempt of non-client object 0x"));
    EXPECT_TRUE(log.contains(" to subscribe to power events\n"));

    subscribe(loop, center, harness->client.capability);
    subscribe(loop, center, harness->client.capability);
    subscribe(loop, center, other.capability);
    EXPECT_EQ(object.numberOfPowerEventSubscribers(), 2u);

    // Unregistering leaves the subscription; the client removes it itself.
    unregisterClient(loop, center, harness->client.capability);
    EXPECT_EQ(object.numberOfRemoteClients(), 1u);
    EXPECT_EQ(object.numberOfPowerEventSubscribers(), 2u);
    unsubscribe(loop, center, harness->client.capability);
    EXPECT_EQ(object.numberOfPowerEventSubscribers(), 1u);
    unregisterClient(loop, center, stranger.capability); // not registered: nothing happens
    EXPECT_EQ(object.numberOfRemoteClients(), 1u);

    object.stopActivities();
    EXPECT_EQ(object.numberOfRemoteClients(), 0u);
    EXPECT_EQ(object.numberOfPowerEventSubscribers(), 0u);
}

TEST_F(ServiceFixture, ANetworkClientCannotStopAVendedService) {
    ThreadSafeLogCapture log;
    start(Transport::Tcp);
    auto& center = harness->center;
    registerClient(loop, center, harness->client.capability);
    harness->object->startActivities();
    loop.wait(center.stopActivitiesAndPrepareForShutdownRequest().send());
    loop.wait(center.shutdownRequest().send());
    EXPECT_TRUE(log.contains(
        "KTRDataAcquisitionCenter: refused to stop at the request of a network client\n"));
    EXPECT_EQ(harness->object->numberOfRemoteClients(), 1u);
    loop.advance(60 * kj::SECONDS);
    EXPECT_EQ(harness->client.state->pings, 1) << "still pinging";
    EXPECT_EQ(loop.wait(center.numberOfAvailableSensorsRequest().send()).getCount(), 1u);
}

TEST_P(RemoteService, PingsItsClientsEveryMinuteAndDropsTheSilentAndTheDead) {
    auto& center = harness->center;
    auto& object = *harness->object;
    TestClientHandle dead, silent;
    dead.state->liveness = Liveness::Dead;
    silent.state->liveness = Liveness::Silent;
    for (auto* client : {&harness->client, &dead, &silent}) {
        registerClient(loop, center, client->capability);
        subscribe(loop, center, client->capability);
    }
    object.startActivities();

    loop.advance(59 * kj::SECONDS);
    EXPECT_EQ(harness->client.state->pings, 0);
    loop.advance(1 * kj::SECONDS);
    EXPECT_EQ(harness->client.state->pings, 1);
    EXPECT_EQ(dead.state->pings, 1);
    EXPECT_EQ(silent.state->pings, 1);
    // The dead answered no; the silent one still has its 3 seconds, and the
    // round ends when every client has answered or failed.
    loop.advance(2900 * kj::MILLISECONDS);
    EXPECT_EQ(object.numberOfRemoteClients(), 3u);
    EXPECT_EQ(object.numberOfPowerEventSubscribers(), 3u);
    loop.advance(100 * kj::MILLISECONDS);
    EXPECT_EQ(object.numberOfRemoteClients(), 1u);
    EXPECT_EQ(object.numberOfPowerEventSubscribers(), 1u);

    loop.advance(60 * kj::SECONDS);
    EXPECT_EQ(harness->client.state->pings, 2);
    EXPECT_EQ(dead.state->pings, 1);
    EXPECT_EQ(silent.state->pings, 1);
    EXPECT_EQ(object.numberOfRemoteClients(), 1u);

    // Stopping ends the ping.
    object.stopActivities();
    loop.advance(120 * kj::SECONDS);
    EXPECT_EQ(harness->client.state->pings, 2);
}

TEST_P(RemoteService, ForwardsSleepAndWakeToEverySubscriberBeforeTheComputerSleeps) {
    auto& center = harness->center;
    auto& object = *harness->object;
    ASSERT_NE(powerEvents, nullptr);
    ASSERT_TRUE(object.receivesPowerEvents());

    TestClientHandle slow, silent, notSubscribed;
    kj::Own<kj::PromiseFulfiller<void>> slowAnswer;
    slow.state->powerEventAnswer = [&slowAnswer](bool) {
        auto pair = kj::newPromiseAndFulfiller<void>();
        slowAnswer = kj::mv(pair.fulfiller);
        return kj::mv(pair.promise);
    };
    silent.state->powerEventAnswer = [](bool) { return kj::Promise<void>(kj::NEVER_DONE); };
    for (auto* client : {&harness->client, &slow, &silent, &notSubscribed}) {
        registerClient(loop, center, client->capability);
    }
    for (auto* client : {&harness->client, &slow, &silent}) {
        subscribe(loop, center, client->capability);
    }

    bool maySleep = false;
    auto told =
        powerEvents->announce(true).then([&maySleep] { maySleep = true; }).eagerlyEvaluate(nullptr);
    loop.poll();
    for (auto* client : {&harness->client, &slow, &silent}) {
        EXPECT_EQ(client->state->powerEvents, std::vector<bool>{true});
    }
    EXPECT_FALSE(maySleep) << "one subscriber has not answered";
    ASSERT_NE(slowAnswer, nullptr);
    slowAnswer->fulfill();
    loop.poll();
    EXPECT_FALSE(maySleep) << "the silent subscriber has 3 seconds";
    loop.advance(3 * kj::SECONDS);
    EXPECT_TRUE(maySleep);
    // The subscriber that did not answer is gone from both lists.
    EXPECT_EQ(object.numberOfPowerEventSubscribers(), 2u);
    EXPECT_EQ(object.numberOfRemoteClients(), 3u);

    slow.state->powerEventAnswer = nullptr;
    loop.wait(powerEvents->announce(false));
    for (auto* client : {&harness->client, &slow}) {
        EXPECT_EQ(client->state->powerEvents, (std::vector<bool>{true, false}));
    }
    EXPECT_EQ(silent.state->powerEvents, std::vector<bool>{true});
    EXPECT_TRUE(notSubscribed.state->powerEvents.empty());
}

INSTANTIATE_TEST_SUITE_P(Transports, RemoteService,
                         ::testing::Values(Transport::SocketPair, Transport::Tcp),
                         [](const auto& info) { return transportName(info.param); });

// ---- Local operation ------------------------------------------------------------------

TEST_F(ServiceFixture, LocalOperationKeepsNoClientsAndNoPowerEvents) {
    start(Transport::SocketPair, false);
    auto& center = harness->center;
    auto& object = *harness->object;
    registerClient(loop, center, harness->client.capability);
    subscribe(loop, center, harness->client.capability);
    EXPECT_EQ(object.numberOfRemoteClients(), 0u);
    EXPECT_EQ(object.numberOfPowerEventSubscribers(), 0u);
    EXPECT_FALSE(object.receivesPowerEvents());
    EXPECT_EQ(powerEvents, nullptr);

    loop.wait(center.runRequest().send());
    loop.advance(120 * kj::SECONDS);
    EXPECT_EQ(harness->client.state->pings, 0);
}

// ---- Connections ----------------------------------------------------------------------

TEST_F(ServiceFixture, APeerMustAskWithinThreeSecondsAndThenMayBeSilentForTheIdleLimit) {
    ThreadSafeLogCapture log;
    start(Transport::Tcp);
    auto& vending = harness->vending();
    const int silent = rawConnection(vending.port());
    const int dribbling = rawConnection(vending.port());
    const int asking = rawConnection(vending.port());
    loop.poll();
    ASSERT_EQ(vending.numberOfConnections(), 4u); // the harness's client and the three

    // The first word of a message (one segment, of eight words to come), and
    // a whole question: the root object.
    const uint32_t header[2] = {0, 8};
    ASSERT_EQ(::send(dribbling, header, sizeof header, 0), ssize_t(sizeof header));
    capnp::MallocMessageBuilder bootstrap;
    bootstrap.initRoot<capnp::rpc::Message>().initBootstrap().setQuestionId(0);
    const auto question = capnp::messageToFlatArray(bootstrap);
    ASSERT_EQ(::send(asking, question.begin(), question.asBytes().size(), 0),
              ssize_t(question.asBytes().size()));
    loop.advance(2900 * kj::MILLISECONDS);
    EXPECT_EQ(vending.numberOfConnections(), 4u);
    EXPECT_FALSE(peerClosed(silent));
    loop.advance(100 * kj::MILLISECONDS);
    EXPECT_EQ(vending.numberOfConnections(), 2u);
    EXPECT_TRUE(peerClosed(silent));
    EXPECT_TRUE(peerClosed(dribbling));
    EXPECT_FALSE(peerClosed(asking));
    EXPECT_TRUE(log.contains("KTRNetworkVendingConnection: closing the connection from "
                             "127.0.0.1:"));
    EXPECT_TRUE(log.contains(": nothing asked within 3 seconds\n"));

    // The harness's client asks now and then; the one that asked once, at
    // the start, falls silent and loses its place after the idle limit.
    const kj::Duration idleLimit = PeerLimits().idleLimit;
    loop.advance(idleLimit - 4 * kj::SECONDS);
    EXPECT_EQ(loop.wait(harness->center.numberOfAvailableSensorsRequest().send()).getCount(), 1u);
    EXPECT_FALSE(peerClosed(asking));
    loop.advance(1 * kj::SECONDS);
    EXPECT_TRUE(peerClosed(asking));
    EXPECT_EQ(vending.numberOfConnections(), 1u);
    EXPECT_TRUE(log.contains(": silent for 150 seconds\n"));
    EXPECT_EQ(loop.wait(harness->center.numberOfAvailableSensorsRequest().send()).getCount(), 1u);
    ::close(silent);
    ::close(dribbling);
    ::close(asking);
}

TEST_F(ServiceFixture, RefusesClientsBeyondItsLimitAndSaysSo) {
    ThreadSafeLogCapture log;
    auto options = testOptions(&powerEvents);
    options.maximumClients = 2;
    start(Transport::Tcp, true, options);
    TestClientHandle second;
    auto secondConnection = harness->connect(second.capability);
    auto secondCenter = secondConnection->rootProxy<ondara::wire::KTRDataAcquisitionProtocol>();
    EXPECT_EQ(loop.wait(secondCenter.numberOfAvailableSensorsRequest().send()).getCount(), 1u);

    const int third = rawConnection(harness->vending().port());
    loop.poll();
    EXPECT_EQ(harness->vending().numberOfConnections(), 2u);
    EXPECT_TRUE(peerClosed(third));
    EXPECT_TRUE(log.contains("KTRNetworkVendingConnection: refused a connection from 127.0.0.1:"));
    EXPECT_TRUE(log.contains(": 2 clients are connected already\n"));
    ::close(third);

    // Registered clients are bounded the same way.
    TestClientHandle extra1, extra2;
    for (auto* client : {&harness->client, &extra1, &extra2}) {
        registerClient(loop, harness->center, client->capability);
    }
    EXPECT_EQ(harness->object->numberOfRemoteClients(), 2u);
    EXPECT_TRUE(log.contains("refusing to register a client: 2 clients are registered already"));
}

TEST_F(ServiceFixture, AMonitorThatAsksAgainAndAgainKeepsItsPlace) {
    // Every answered question is finished: far more of them than may be
    // outstanding at once, some at a time.
    start(Transport::Tcp);
    const PeerLimits limits;
    for (uint32_t round = 0; round < 3 * limits.mostQuestionsOutstanding / 8; ++round) {
        auto asked = kj::heapArrayBuilder<kj::Promise<void>>(8);
        for (int question = 0; question < 8; ++question) {
            asked.add(harness->center.currentRawValuesRequest().send().ignoreResult());
        }
        loop.wait(kj::joinPromises(asked.finish()));
    }
    EXPECT_TRUE(harness->connection().isValid());
    EXPECT_EQ(harness->vending().numberOfConnections(), 1u);
}

TEST_F(ServiceFixture, APeerRegistersAFewClientsAtMostAndTheyGoWhenItGoes) {
    ThreadSafeLogCapture log;
    start(Transport::Tcp);
    std::vector<TestClientHandle> many(KTRServiceThread::kMostClientsPerPeer + 3);
    for (auto& client : many) {
        registerClient(loop, harness->center, client.capability);
        sendAbout(loop, harness->center.addPowerEventSubscriberRequest(), client.capability);
    }
    EXPECT_EQ(harness->object->numberOfRemoteClients(), KTRServiceThread::kMostClientsPerPeer);
    EXPECT_EQ(harness->object->numberOfPowerEventSubscribers(),
              KTRServiceThread::kMostClientsPerPeer);
    const auto lines = log.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.starts_with("KTRDataAcquisitionCenter: refusing "
                                                        "further clients of 127.0.0.1:");
                            }),
              1);

    // Another peer still gets its place; the first one's clients leave with it.
    TestClientHandle other;
    auto otherConnection = harness->connect(other.capability);
    auto otherCenter = otherConnection->rootProxy<ondara::wire::KTRDataAcquisitionProtocol>();
    registerClient(loop, otherCenter, other.capability);
    EXPECT_EQ(harness->object->numberOfRemoteClients(), KTRServiceThread::kMostClientsPerPeer + 1);
    harness->connection().invalidate();
    loop.poll();
    loop.wait(harness->object->sendPingToClients());
    EXPECT_EQ(harness->object->numberOfRemoteClients(), 1u);
    EXPECT_EQ(harness->object->numberOfPowerEventSubscribers(), 0u);
    EXPECT_EQ(other.state->pings, 1);
}

// The client of AKilledClientIsDroppedAtTheNextPing, in a process of its own:
// this test program started again with only this test and the port to reach.
// It registers, subscribes, says so on its standard output and waits to be killed.
TEST(KilledClient, RegistersAndWaits) {
    const char* port = std::getenv("ONDARA_TEST_KILLED_CLIENT_PORT");
    if (port == nullptr) {
        GTEST_SKIP() << "runs only as the peer of AKilledClientIsDroppedAtTheNextPing";
    }
    auto io = kj::setupAsyncIo();
    TestClientHandle client;
    auto connection =
        KTRServiceConnection::connectToHost(*io.provider, io.provider->getTimer(), "127.0.0.1",
                                            uint16_t(std::atoi(port)), client.capability)
            .wait(io.waitScope);
    auto center = connection->rootProxy<ondara::wire::KTRDataAcquisitionProtocol>();
    auto registering = center.registerClientRequest();
    registering.setClient(client.capability);
    registering.send().wait(io.waitScope);
    auto subscribing = center.addPowerEventSubscriberRequest();
    subscribing.setClient(client.capability);
    subscribing.send().wait(io.waitScope);
    std::printf("registered\n");
    std::fflush(stdout);
    kj::Promise<void>(kj::NEVER_DONE).wait(io.waitScope);
}

TEST_F(ServiceFixture, AKilledClientIsDroppedAtTheNextPing) {
    start(Transport::Tcp);
    auto& object = *harness->object;
    registerClient(loop, harness->center, harness->client.capability);
    object.startActivities();

    char directoryTemplate[] = "/tmp/ondara-killed-XXXXXX";
    const std::filesystem::path directory = ::mkdtemp(directoryTemplate);
    const pid_t child = spawnProgram(
        "/proc/self/exe", {"--gtest_filter=KilledClient.RegistersAndWaits"},
        {{"ONDARA_TEST_KILLED_CLIENT_PORT", std::to_string(harness->vending().port())}},
        directory / "out", directory / "err");
    ASSERT_GT(child, 0);
    auto registered = [&] {
        std::ifstream out(directory / "out");
        std::stringstream text;
        text << out.rdbuf();
        return text.str().find("registered") != std::string::npos;
    };
    // The peer's requests are served on this loop while it starts.
    ASSERT_TRUE(loop.serveUntil(registered));
    EXPECT_EQ(object.numberOfRemoteClients(), 2u);
    EXPECT_EQ(object.numberOfPowerEventSubscribers(), 1u);

    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    std::filesystem::remove_all(directory);
    EXPECT_TRUE(loop.serveUntil([&] { return harness->vending().numberOfConnections() == 1; }));
    EXPECT_EQ(object.numberOfRemoteClients(), 2u) << "kept until the next ping";

    // Its ping fails at once; nobody waits for the timeout.
    loop.advance(60 * kj::SECONDS);
    EXPECT_EQ(object.numberOfRemoteClients(), 1u);
    EXPECT_EQ(object.numberOfPowerEventSubscribers(), 0u);
    EXPECT_EQ(harness->client.state->pings, 1);
}

TEST_F(ServiceFixture, VendingOnAPortInUseAnswersNone) {
    ThreadSafeLogCapture log;
    start(Transport::Tcp);
    const uint16_t taken = harness->vending().port();
    ondara::wire::KTRServiceThreadProtocol::Client service =
        kj::heap<KTRDataAcquisitionCenter>(true, "Ondara", harness->context());
    EXPECT_EQ(KTRServiceThread::networkConnectionForVendingService(
                  service, "name", "_ondaranet._tcp.", taken, harness->context(), "127.0.0.1"),
              nullptr);
    EXPECT_TRUE(log.contains("Could not open port " + std::to_string(taken) +
                             " to establish network services. The port is in use.\n"));
    // Nothing to vend, no name or no type: none either.
    for (const auto& [name, type] :
         {std::pair<std::string, std::string>{"", "_ondaranet._tcp."}, {"name", ""}}) {
        EXPECT_EQ(KTRServiceThread::networkConnectionForVendingService(service, name, type, 0,
                                                                       harness->context()),
                  nullptr);
    }
    EXPECT_EQ(KTRServiceThread::networkConnectionForVendingService(
                  nullptr, "name", "_ondaranet._tcp.", 0, harness->context()),
              nullptr);
    EXPECT_EQ(KTRServiceThread::networkConnectionForVendingService(
                  service, "name", "_ondaranet._tcp.", 0, harness->context(), "not an address"),
              nullptr);
}

// ---- The creator's connection ------------------------------------------------------------

TEST_F(ServiceFixture, ShutdownAfterStoppingEndsTheService) {
    start(Transport::SocketPair, false);
    auto& center = harness->center;
    loop.wait(center.runRequest().send());
    loop.wait(center.stopActivitiesAndPrepareForShutdownRequest().send());
    EXPECT_FALSE(harness->hasEnded());
    // One-way: nobody waits for the answer.
    center.shutdownRequest().send().detach([](kj::Exception&&) {});
    loop.wait(harness->connection().onDisconnect());
    loop.poll();
    EXPECT_TRUE(harness->hasEnded());
}

TEST_F(ServiceFixture, TheServiceEndsWhenItsCreatorGoesAway) {
    start(Transport::SocketPair, false);
    harness->connection().invalidate();
    for (int turn = 0; turn < 1000 && !harness->hasEnded(); ++turn) {
        loop.poll();
    }
    EXPECT_TRUE(harness->hasEnded());
}

TEST_F(ServiceFixture, AnIncompleteDictionaryCreatesNoService) {
    ThreadSafeLogCapture log;
    KTRServiceContext context(loop.io, testOptions(&powerEvents));
    int pipeEnds[2];
    ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
    ::close(pipeEnds[1]);
    struct Case {
        const char* what;
        std::function<void(KTRServiceDictionary&, int serviceEnd)> change;
    } cases[] = {
        {"no receive port", [](auto& d, int) { d.receivePort.reset(); }},
        {"no send port", [](auto& d, int) { d.sendPort.reset(); }},
        {"no user info", [](auto& d, int) { d.userInfo.reset(); }},
        {"no remote mode", [](auto& d, int) { d.remoteMode.reset(); }},
        {"the same end twice", [](auto& d, int serviceEnd) { d.sendPort = serviceEnd; }},
        {"a pipe for a port", [&pipeEnds](auto& d, int) { d.sendPort = pipeEnds[0]; }},
    };
    static bool made = false;
    auto factory = [](bool remote, std::string userInfo, KTRServiceContext& context) {
        made = true;
        return KTRDataAcquisitionCenter::makeService(remote, std::move(userInfo), context);
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        log.clear();
        const auto [serviceEnd, creatorEnd] = KTRServiceConnection::socketPair();
        auto dictionary =
            KTRServiceDictionary::forPortPair(serviceEnd, creatorEnd, "Ondara", false);
        testCase.change(dictionary, serviceEnd);
        loop.wait(KTRServiceThread::serveWithDictionary(dictionary, factory, context));
        EXPECT_FALSE(made);
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_THAT(log.lines()[0],
                    ::testing::StartsWith("KTRServiceThread: service creation failure, parameter "
                                          "dictionary is incomplete ({"));
        // The creator sees its connection die at once.
        EXPECT_TRUE(peerClosed(creatorEnd) || !dictionary.receivePort);
        ::close(creatorEnd);
        if (!dictionary.receivePort) {
            ::close(serviceEnd);
        }
    }
    ::close(pipeEnds[0]);
}

TEST(ServiceDictionary, DescribesItselfAsTheDiagnosticsPrintIt) {
    KTRServiceDictionary dictionary{7, 8, "Ondara", false};
    EXPECT_EQ(dictionary.description(),
              "{ReceivePort = 7; SendPort = 8; UserInfo = Ondara; RemoteMode = 0; }");
    dictionary.sendPort.reset();
    dictionary.remoteMode = true;
    EXPECT_EQ(dictionary.description(), "{ReceivePort = 7; UserInfo = Ondara; RemoteMode = 1; }");
    EXPECT_EQ(KTRServiceDictionary{}.description(), "{}");
}

} // namespace
