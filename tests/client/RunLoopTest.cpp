#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "messaging/AnswerFromThread.h"
#include "messaging/KTRConnectionThread.h"
#include "messaging/KTRKJRunLoop.h"
#include "messaging/KTRNotificationCenter.h"
#include "tests/client/ClientTestSupport.h"

namespace {

using namespace ondara::test;
using ::testing::ElementsAre;

class KJRunLoopTest : public ::testing::Test {
  protected:
    std::unique_ptr<TestLoop> ownLoop = std::make_unique<TestLoop>();
    TestLoop& loop = *ownLoop;
    KTRKJRunLoop runLoop{loop.io, loop.timer};
    std::vector<std::string> ran;
};

TEST_F(KJRunLoopTest, RunsWhatOtherThreadsPostInOrderOnItsOwnThread) {
    const auto loopThread = std::this_thread::get_id();
    bool allOnLoopThread = true;
    std::thread poster([&] {
        for (int index = 0; index < 100; ++index) {
            runLoop.post([&, index] {
                allOnLoopThread = allOnLoopThread && std::this_thread::get_id() == loopThread;
                ran.push_back(std::to_string(index));
            });
        }
        runLoop.post([&] { runLoop.stop(); });
    });
    runLoop.run();
    poster.join();
    ASSERT_EQ(ran.size(), 100u);
    EXPECT_EQ(ran.front(), "0");
    EXPECT_EQ(ran.back(), "99");
    EXPECT_TRUE(std::is_sorted(ran.begin(), ran.end(), [](const auto& a, const auto& b) {
        return std::stoi(a) < std::stoi(b);
    }));
    EXPECT_TRUE(allOnLoopThread);

    // A stop asked for before the loop runs ends the next run at once.
    runLoop.stop();
    runLoop.run();
}

TEST_F(KJRunLoopTest, TimersFireOnTheirClockOnceOrEveryPeriodUntilDropped) {
    auto once = runLoop.scheduleTimer(0.5, false, [&] { ran.push_back("once"); });
    auto every = runLoop.scheduleTimer(2.0, true, [&] { ran.push_back("every"); });
    loop.advance(499 * kj::MILLISECONDS);
    EXPECT_TRUE(ran.empty());
    loop.advance(1 * kj::MILLISECONDS);
    runLoop.runPending();
    EXPECT_THAT(ran, ElementsAre("once"));
    for (int period = 0; period < 3; ++period) {
        loop.advance(2 * kj::SECONDS);
        runLoop.runPending();
    }
    EXPECT_THAT(ran, ElementsAre("once", "every", "every", "every"));
    every.reset();
    loop.advance(2 * kj::SECONDS);
    runLoop.runPending();
    EXPECT_EQ(ran.size(), 4u);

    // A callback may drop its own timer.
    std::unique_ptr<KTRRunLoop::Registration> self;
    self = runLoop.scheduleTimer(1.0, true, [&] {
        ran.push_back("self");
        self.reset();
    });
    loop.advance(1 * kj::SECONDS);
    runLoop.runPending();
    loop.advance(1 * kj::SECONDS);
    runLoop.runPending();
    EXPECT_THAT(ran, ElementsAre("once", "every", "every", "every", "self"));
}

TEST_F(KJRunLoopTest, WatchesDescriptorsAndSurvivesCallbacksThatThrow) {
    ThreadSafeLogCapture log;
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    auto watch = runLoop.watchReadable(ends[0], [&] {
        char buffer[16];
        while (::read(ends[0], buffer, sizeof buffer) > 0) {
        }
        ran.push_back("readable");
        throw std::runtime_error("a callback's fault");
    });
    ::fcntl(ends[0], F_SETFL, O_NONBLOCK);
    runLoop.runPending();
    EXPECT_TRUE(ran.empty());
    ASSERT_EQ(::write(ends[1], "x", 1), 1);
    EXPECT_TRUE(loop.serveUntil([&] { return ran.size() == 1; }));
    EXPECT_TRUE(log.contains("KTRKJRunLoop: a callback failed: "));
    EXPECT_TRUE(log.contains("a callback's fault"));
    runLoop.post([&] { ran.push_back("after"); });
    EXPECT_TRUE(loop.serveUntil([&] { return ran.size() == 2; }));

    // A dropped watch hears nothing more. A second descriptor of the same
    // pipe, still watched, becomes readable with it: once its watch ran, the
    // dropped one would have run too.
    watch.reset();
    const int witness = ::dup(ends[0]);
    bool witnessed = false;
    auto witnessing = runLoop.watchReadable(witness, [&] { witnessed = true; });
    ASSERT_EQ(::write(ends[1], "y", 1), 1);
    EXPECT_TRUE(loop.serveUntil([&] { return witnessed; })) << "the pipe did not become readable";
    EXPECT_THAT(ran, ElementsAre("readable", "after"));
    witnessing.reset();
    ::close(witness);
    ::close(ends[0]);
    ::close(ends[1]);
}

TEST_F(KJRunLoopTest, AWatchForEitherTellsWhenAFullSocketTakesMoreAndWhenDataCame) {
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, ends), 0);
    const char block[4096] = {};
    while (::write(ends[0], block, sizeof block) > 0) {
    }
    int told = 0;
    auto watch = runLoop.watchReadableOrWritable(ends[0], [&] { ++told; });
    // The other end reads it all: there is room again.
    char buffer[4096];
    while (::read(ends[1], buffer, sizeof buffer) > 0) {
    }
    EXPECT_TRUE(loop.serveUntil([&] { return told >= 1; })) << "room was not told";
    const int before = told;
    ASSERT_EQ(::write(ends[1], "x", 1), 1);
    EXPECT_TRUE(loop.serveUntil([&] { return told > before; })) << "data was not told";
    watch.reset();
    ::close(ends[0]);
    ::close(ends[1]);
}

TEST(AnswerFromThread, ArrivesWhenTheWorkerHasGoneFirstAndIsDroppedWhenNobodyWaits) {
    TestLoop loop;
    auto [answer, sender] = ondara::AnswerFromThread<int>::make(loop.io.unixEventPort);
    std::thread([sender = std::move(sender)] { sender.send(42); }).join();
    EXPECT_EQ(loop.wait(kj::mv(answer)), 42);

    auto [unwanted, late] = ondara::AnswerFromThread<int>::make(loop.io.unixEventPort);
    unwanted = nullptr;
    std::thread([late = std::move(late)] { late.send(7); }).join();
    loop.poll();
}

TEST(KTRConnectionThread, RunsWorkAndItsPromisesOnItsOwnLoopAndClock) {
    auto loop = std::make_unique<TestLoop>();
    ManualTimeline timeline(*loop);
    KTRConnectionThread connections(timeline.source("connection thread"));
    const auto caller = std::this_thread::get_id();
    EXPECT_NE(connections.executeSync([] { return std::this_thread::get_id(); }), caller);
    EXPECT_EQ(connections.executeSync(
                  [] { return kj::Promise<int>(41).then([](int v) { return v + 1; }); }),
              42);

    // Its clock is the time line's: a wait of a minute ends when the line
    // has moved on by a minute, not before.
    auto waiter = std::async(std::launch::async, [&] {
        connections.executeSync([&] { return connections.timer().afterDelay(60 * kj::SECONDS); });
    });
    const auto untilTheWaitEnds = [&] { return timeline.nextEventOf("connection thread"); };
    ASSERT_TRUE(eventually([&] { return untilTheWaitEnds().has_value(); }))
        << "the wait did not begin";
    EXPECT_EQ(untilTheWaitEnds(), 60 * kj::SECONDS);
    timeline.advanceThreads(59 * kj::SECONDS);
    EXPECT_EQ(untilTheWaitEnds(), 1 * kj::SECONDS);
    EXPECT_EQ(waiter.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    timeline.advanceThreads(1 * kj::SECONDS);
    EXPECT_EQ(waiter.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "the wait did not end with its minute";
    timeline.advanceThreads(3600 * kj::SECONDS); // frees a waiter that missed its minute
}

TEST(KTRNotificationCenter, DeliversByNameAndSenderInTheOrderObserved) {
    KTRNotificationCenter center;
    std::vector<std::string> seen;
    int sender = 0;
    int other = 0;
    auto any = center.addObserver("Changed", nullptr, [&](const auto& notification) {
        seen.push_back("any:" + std::string(notification.name));
    });
    auto mine = center.addObserver("Changed", &sender, [&](const auto& notification) {
        seen.push_back(notification.object == &sender ? "mine" : "wrong sender");
    });
    auto elsewhere =
        center.addObserver("Other", nullptr, [&](const auto&) { seen.push_back("other"); });
    center.post("Changed", &other);
    center.post("Changed", &sender);
    EXPECT_THAT(seen, ElementsAre("any:Changed", "any:Changed", "mine"));

    // An observation ends when it goes, also after it was moved.
    seen.clear();
    KTRNotificationCenter::Observation moved = std::move(elsewhere);
    center.post("Other", nullptr);
    moved = KTRNotificationCenter::Observation();
    center.post("Other", nullptr);
    EXPECT_THAT(seen, ElementsAre("other"));
}

TEST(KTRNotificationCenter, ObserversMayComeAndGoWhileANotificationIsDelivered) {
    KTRNotificationCenter center;
    std::vector<std::string> seen;
    KTRNotificationCenter::Observation second;
    KTRNotificationCenter::Observation third;
    auto first = center.addObserver("Changed", nullptr, [&](const auto&) {
        seen.push_back("first");
        second.stop();
        if (!third.isObserving()) {
            third = center.addObserver("Changed", nullptr,
                                       [&](const auto&) { seen.push_back("third"); });
        }
    });
    second = center.addObserver("Changed", nullptr, [&](const auto&) { seen.push_back("second"); });
    center.post("Changed", nullptr);
    EXPECT_THAT(seen, ElementsAre("first")); // the third came after the posting
    center.post("Changed", nullptr);
    EXPECT_THAT(seen, ElementsAre("first", "first", "third"));

    // An observer may end its own observation.
    seen.clear();
    auto dropping = std::make_unique<KTRNotificationCenter::Observation>();
    *dropping = center.addObserver("Drop", nullptr, [&](const auto&) {
        seen.push_back("dropping");
        dropping.reset();
    });
    center.post("Drop", nullptr);
    center.post("Drop", nullptr);
    EXPECT_THAT(seen, ElementsAre("dropping"));
}

TEST(KTRNotificationCenter, ObservationsMayOutliveTheirCenter) {
    KTRNotificationCenter::Observation observation;
    {
        KTRNotificationCenter center;
        observation = center.addObserver("Changed", nullptr, [](const auto&) {});
    }
    observation.stop(); // nothing left to stop
}

} // namespace
