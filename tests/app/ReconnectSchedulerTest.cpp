#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "app/ReconnectScheduler.h"
#include "messaging/KTRKJRunLoop.h"
#include "tests/acquisition/AcquisitionTestSupport.h"

namespace ondara::test {
namespace {

using Connection = std::tuple<std::string, uint16_t, bool>;

// A scheduler on a loop of its own, held by each test (the loop's members
// may throw on destruction, which a test fixture's destructor may not).
struct SchedulerHarness {
    // Moves the clock in steps of 100 ms, so that every timer fires at its time.
    void advance(double seconds) {
        for (int64_t left = int64_t(seconds * 1000 + 0.5); left > 0; left -= 100) {
            loop.advance(std::min<int64_t>(left, 100) * kj::MILLISECONDS);
        }
    }

    TestLoop loop;
    KTRKJRunLoop runLoop{loop.io, loop.timer};
    std::vector<Connection> connected;
    std::unique_ptr<ReconnectScheduler> scheduler = std::make_unique<ReconnectScheduler>(
        runLoop, [this](const std::string& host, uint16_t port, bool quiet) {
            connected.emplace_back(host, port, quiet);
        });
};

TEST(ReconnectScheduler, ASeriesRunsOneASecondTheFirstASecondLater) {
    SchedulerHarness h;
    h.scheduler->scheduleConnections({{"a.local", 1}, {"b.local", 2}, {"c.local", 3}}, true);
    h.advance(0.9);
    EXPECT_TRUE(h.connected.empty());
    h.advance(0.1);
    EXPECT_EQ(h.connected, (std::vector<Connection>{{"a.local", 1, true}}));
    h.advance(0.9);
    EXPECT_EQ(h.connected.size(), 1U);
    h.advance(0.1);
    EXPECT_EQ(h.connected.size(), 2U);
    h.advance(1.0);
    EXPECT_EQ(h.connected, (std::vector<Connection>{
                               {"a.local", 1, true}, {"b.local", 2, true}, {"c.local", 3, true}}));
}

TEST(ReconnectScheduler, AfterWakeTheRememberedComputersAreDueAtEightSeconds) {
    SchedulerHarness h;
    h.scheduler->rememberSleepingHosts({{"a.local", 1}, {"b.local", 2}});
    int due = 0;
    for (int wake = 0; wake < 2; ++wake) {
        h.scheduler->computerDidWake([&] {
            ++due;
            h.scheduler->scheduleConnections(h.scheduler->sleepingHosts(), true);
        });
        h.advance(7.9);
        EXPECT_EQ(due, wake);
        h.advance(0.1);
        EXPECT_EQ(due, wake + 1);
        h.advance(2.0);
    }
    EXPECT_EQ(h.connected, (std::vector<Connection>{{"a.local", 1, true},
                                                    {"b.local", 2, true},
                                                    {"a.local", 1, true},
                                                    {"b.local", 2, true}}))
        << "the remembered computers stay until the next sleep";
}

TEST(ReconnectScheduler, NothingPendingRunsOnceTheSchedulerIsGone) {
    SchedulerHarness h;
    bool replaced = false;
    h.scheduler->scheduleConnections({{"a.local", 1}, {"b.local", 2}}, false);
    h.scheduler->replaceLocalClientLater([&] { replaced = true; });
    h.advance(1.0);
    EXPECT_EQ(h.connected.size(), 1U);
    h.scheduler.reset();
    h.advance(20.0);
    EXPECT_EQ(h.connected.size(), 1U);
    EXPECT_FALSE(replaced);
}

TEST(ReconnectScheduler, ALostComputerIsTriedAgainAfterDelaysThatDoubleUpToAMinute) {
    SchedulerHarness h;
    const HostPortPair imac{"imac.local", 37037};
    double waited = 0;
    std::vector<double> tries;
    for (int attempt = 0; attempt < 9; ++attempt) {
        h.scheduler->retryLater(imac);
        // One try at a time: asking again while one is pending changes nothing.
        if (attempt == 0) {
            h.scheduler->retryLater(imac);
            EXPECT_EQ(h.scheduler->pendingRetryDelay(imac), 1.0);
        }
        const double delay = *h.scheduler->pendingRetryDelay(imac);
        tries.push_back(delay);
        h.advance(delay - 0.1);
        EXPECT_EQ(h.connected.size(), size_t(attempt)) << "too early at " << waited;
        h.advance(0.1);
        waited += delay;
        ASSERT_EQ(h.connected.size(), size_t(attempt + 1)) << "not tried at " << waited;
        EXPECT_EQ(h.connected.back(), (Connection{"imac.local", 37037, true}));
        EXPECT_FALSE(h.scheduler->pendingRetryDelay(imac)) << "tried, nothing pending";
    }
    EXPECT_EQ(tries, (std::vector<double>{1, 2, 4, 8, 16, 32, 60, 60, 60}));

    // Back: no more tries; lost again, the series starts afresh.
    h.scheduler->retryLater(imac);
    h.scheduler->stopRetrying(imac);
    h.advance(120);
    EXPECT_EQ(h.connected.size(), tries.size());
    h.scheduler->retryLater(imac);
    EXPECT_EQ(h.scheduler->pendingRetryDelay(imac), 1.0);
    EXPECT_FALSE(h.scheduler->pendingRetryDelay({"imac.local", 4000})) << "each computer its own";
}

} // namespace
} // namespace ondara::test
