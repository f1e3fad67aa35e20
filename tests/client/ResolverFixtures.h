#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "system/HostResolver.h"
#include "system/KTRHost.h"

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

// Waits (a bounded while) until every resolver thread has finished, so that
// late answers land while the test still runs.
inline bool resolverThreadsFinish() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (runningResolverThreads() != 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Installs a name service and a look-up limit for one test, and puts the
// previous ones back afterwards.
class ResolverTest : public ::testing::Test {
  protected:
    // Short enough that a test never waits long for a name service that
    // does not answer; long enough that one that answers at once always wins.
    static constexpr double kShortLimit = 0.2;

    void SetUp() override {
        previousLimit_ = KTRHost::maximumResolverTime();
        previousResolver_ = KTRHost::setResolverFunction(nullptr);
    }
    void TearDown() override {
        gate_->open();
        EXPECT_TRUE(resolverThreadsFinish());
        KTRHost::setResolverFunction(previousResolver_);
        KTRHost::setMaximumResolverTime(previousLimit_);
    }

    // A name service that answers `answer` to every question, once the
    // gate is open when `waitsAtGate`.
    void answerWith(ResolverAnswer answer, bool waitsAtGate = false) {
        KTRHost::setResolverFunction([gate = gate_, answer, waitsAtGate](const ResolverQuery&) {
            if (waitsAtGate) {
                gate->pass();
            }
            return answer;
        });
    }

    std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();

  private:
    double previousLimit_ = 0;
    ResolverFunction previousResolver_;
};

} // namespace ondara::test
