#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include "tests/acquisition/AcquisitionTestSupport.h"

namespace {

using namespace ondara::test;

// A creator on the test's loop and a center on a thread of its own, started
// through the thread entry as a capture thread starts one.
class ServiceThreadEntry : public ::testing::Test {
  protected:
    void SetUp() override {
        installShippedMachine("MacPro5,1");
        registerMonitorFamiliesAfresh();
    }
    void TearDown() override {
        connection = nullptr;
        if (thread.joinable() && !threadEnds()) {
            // It cannot be joined, nor left to run on what the test frees.
            std::fprintf(stderr, "the service thread did not end\n");
            std::abort();
        }
    }

    void start(bool remote, KTRServiceOptions options = {}) {
        const auto [serviceEnd, creatorEnd] = KTRServiceConnection::socketPair();
        options.advertisesServices = false;
        thread = std::thread([=, ended = std::make_shared<std::promise<void>>(std::move(ending)),
                              options = std::move(options)]() mutable {
            KTRDataAcquisitionCenter::createServiceWithDictionary(
                KTRServiceDictionary::forPortPair(serviceEnd, creatorEnd, "Ondara", remote),
                std::move(options));
            ended->set_value();
        });
        connection = KTRServiceConnection::overSocket(
            *loop.io.lowLevelProvider, creatorEnd, creator.capability,
            capnp::rpc::twoparty::Side::SERVER, loop.timer,
            KTRServiceConnection::kClientMessageLimitWords);
        ASSERT_TRUE(loop.serveUntil([&] { return bool(creator.state->server); }))
            << "the service never announced itself";
        center = creator.state->server->castAs<ondara::wire::KTRDataAcquisitionProtocol>();
    }

    // Waits until the service thread has ended, for ten seconds at most.
    bool threadEnds() {
        if (whenEnded.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            return false;
        }
        thread.join();
        return true;
    }

    // The creator's side, all on the test's loop.
    struct Creator {
        TestLoop loop;
        TestClientHandle creator;
        kj::Own<KTRServiceConnection> connection;
        CenterClient center = nullptr;
    };
    std::unique_ptr<Creator> side = std::make_unique<Creator>();
    TestLoop& loop = side->loop;
    TestClientHandle& creator = side->creator;
    kj::Own<KTRServiceConnection>& connection = side->connection;
    CenterClient& center = side->center;
    std::promise<void> ending;
    std::future<void> whenEnded = ending.get_future();
    std::thread thread;
};

TEST_F(ServiceThreadEntry, ServesUntilStoppedAndShutDown) {
    start(false);
    loop.wait(center.runRequest().send());
    EXPECT_FALSE(loop.wait(center.isRemoteRequest().send()).getRemote());
    const auto sensors = KTRSensor::allSensors().size();
    EXPECT_EQ(loop.wait(center.currentRawValuesRequest().send()).getRawValues().size(), sensors);

    loop.wait(center.stopActivitiesAndPrepareForShutdownRequest().send());
    center.shutdownRequest().send().detach([](kj::Exception&&) {});
    loop.wait(connection->onDisconnect());
    EXPECT_TRUE(threadEnds());
}

TEST_F(ServiceThreadEntry, EndsWhenTheCreatorGoesAway) {
    start(true);
    connection->invalidate();
    loop.poll();
    EXPECT_TRUE(threadEnds());
}

TEST_F(ServiceThreadEntry, ASimulatedFailureTimesCallsOutAndThenEndsTheThread) {
    ThreadSafeLogCapture log;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    KTRServiceOptions options;
    options.blockThread = [released](kj::Duration duration) {
        EXPECT_EQ(duration, 60 * kj::SECONDS);
        released.wait();
    };
    start(false, options);

    auto failing = center.simulateFailureRequest().send().then(
        [](auto) { return true; }, [](kj::Exception&&) { return false; });
    // While the service thread is blocked, the creator's calls time out.
    ASSERT_TRUE(loop.serveUntil([&] { return log.contains("is simulating a failure"); }));
    auto blocked =
        connection->guarded(center.numberOfAvailableSensorsRequest().send().ignoreResult())
            .then([] { return std::string("answered"); },
                  [](kj::Exception&& exception) {
                      return std::string(exception.getDescription().cStr());
                  });
    loop.advance(KTRServiceConnection::kDefaultTimeout);
    EXPECT_THAT(loop.wait(kj::mv(blocked)), ::testing::HasSubstr("timed out"));

    // Then the thread ends without a word, and the connection dies.
    release.set_value();
    loop.wait(connection->onDisconnect());
    EXPECT_FALSE(loop.wait(kj::mv(failing)));
    EXPECT_TRUE(threadEnds());
    EXPECT_TRUE(log.contains("*** As part of the simulation, thread 0x"));
    EXPECT_TRUE(log.contains(" will now exit ungracefully.\n"));
}

} // namespace
