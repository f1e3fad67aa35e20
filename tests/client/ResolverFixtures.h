#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "system/HostResolver.h"
#include "system/KTRHost.h"
#include "system/NameService.h"
#include "system/ResolverClock.h"
#include "tests/support/Eventually.h"

namespace ondara::test {

// A gate that resolver threads wait at until the test opens it.
class Gate {
  public:
    void open() {
        {
            const std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }
    void pass() {
        std::unique_lock lock(mutex_);
        opened_.wait(lock, [this] { return open_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

// The clock of resolver callers, moved by the test. advance() returns once
// every waiting caller has looked at the new time, so that right after it a
// caller that still waits is one that has decided to go on waiting.
class ManualResolverClock final : public ResolverClock {
  public:
    bool waitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& changed,
                 double seconds, const std::function<bool()>& answered) override {
        const auto waiter = enter(seconds);
        // The caller's own condition says when the answer comes; the moved
        // clock is looked at again every millisecond.
        while (!answered() && !hasPassed(waiter)) {
            changed.wait_for(lock, std::chrono::milliseconds(1));
        }
        leave(waiter);
        return answered();
    }

    // Moves the clock on; false when a waiting caller did not look at the
    // new time within ten seconds.
    bool advance(double seconds) {
        std::unique_lock lock(mutex_);
        now_ += seconds;
        ++generation_;
        return looked_.wait_for(lock, std::chrono::seconds(10), [this] {
            for (const auto& waiter : waiters_) {
                if (waiter.seen != generation_) {
                    return false;
                }
            }
            return true;
        });
    }
    size_t waitingCallers() {
        const std::lock_guard lock(mutex_);
        return waiters_.size();
    }
    // Waits until `count` callers wait, for at most ten seconds.
    bool haveWaitingCallers(size_t count) {
        std::unique_lock lock(mutex_);
        return looked_.wait_for(lock, std::chrono::seconds(10),
                                [&] { return waiters_.size() == count; });
    }

  private:
    struct Waiter {
        double deadline;
        uint64_t seen;
    };
    using Waiting = std::list<Waiter>::iterator;

    Waiting enter(double seconds) {
        const std::lock_guard lock(mutex_);
        waiters_.push_back({now_ + seconds, generation_});
        looked_.notify_all();
        return std::prev(waiters_.end());
    }
    bool hasPassed(Waiting waiter) {
        const std::lock_guard lock(mutex_);
        waiter->seen = generation_;
        looked_.notify_all();
        return now_ >= waiter->deadline;
    }
    void leave(Waiting waiter) {
        const std::lock_guard lock(mutex_);
        waiters_.erase(waiter);
        looked_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable looked_;
    double now_ = 0;
    uint64_t generation_ = 0;
    std::list<Waiter> waiters_;
};

// Waits (a bounded while) until every resolver thread has finished, so that
// late answers land while the test still runs.
inline bool resolverThreadsFinish() {
    return eventually([] { return runningResolverThreads() == 0; }, std::chrono::seconds(20));
}

// A name service of the test's making on a hand-moved clock: look-ups ask
// nobody until the test gives an answer (or a resolver of its own).
class ResolverTest : public ::testing::Test {
  protected:
    void TearDown() override {
        gate_->open();
        EXPECT_TRUE(resolverThreadsFinish()) << "a resolver thread is still running";
    }

    // A name service that answers `answer` to every question, once the
    // gate is open when `waitsAtGate`.
    void answerWith(ResolverAnswer answer, bool waitsAtGate = false) {
        useResolver([gate = gate_, answer, waitsAtGate](const ResolverQuery&) {
            if (waitsAtGate) {
                gate->pass();
            }
            return answer;
        });
    }
    void useResolver(ResolverFunction resolver) {
        nameService_ = NameService(std::move(resolver), clock_);
    }

    // Runs `lookUp` on a thread of its own while the look-up limit passes on
    // the clock: it must still wait just before the limit and be over just
    // after. Answers its result.
    template <class LookUp> auto whileTheLimitPasses(LookUp lookUp) {
        auto result = std::async(std::launch::async, lookUp);
        EXPECT_TRUE(clock_->haveWaitingCallers(1)) << "the look-up did not wait for its answer";
        const double limit = nameService_.maximumResolverTime();
        EXPECT_TRUE(clock_->advance(limit * 0.999));
        EXPECT_EQ(clock_->waitingCallers(), 1u) << "gave up before its limit";
        EXPECT_TRUE(clock_->advance(limit * 0.001));
        if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "still waiting after its limit";
            gate_->open(); // lets the name service answer, so that the test can end
        }
        return result.get();
    }

    std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
    std::shared_ptr<ManualResolverClock> clock_ = std::make_shared<ManualResolverClock>();
    NameService nameService_{[](const ResolverQuery&) { return ResolverAnswer{}; }, clock_};
};

} // namespace ondara::test
