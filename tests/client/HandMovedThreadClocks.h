#pragma once

#include <kj/async-io.h>
#include <kj/timer.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "messaging/LoopTimerSource.h"

namespace ondara::test {

// One hand-moved time line for several threads: each thread that takes its
// timer from source() gets a timer of its own at the line's present time,
// and advanceThreads() moves them all, each on its own thread.
class HandMovedThreadClocks {
  public:
    HandMovedThreadClocks() = default;
    HandMovedThreadClocks(const HandMovedThreadClocks&) = delete;
    HandMovedThreadClocks& operator=(const HandMovedThreadClocks&) = delete;

    // The timers must outlive the threads that use them: drop this last.
    LoopTimerSource source() {
        return [this](kj::AsyncIoContext&) -> kj::Timer& { return timerForThisThread(); };
    }

    // Any thread may move the line, but none of the threads it serves; a
    // thread that has ended has nothing left to wake. Answers the new time.
    kj::TimePoint advanceThreads(kj::Duration duration) {
        std::vector<Entry*> entries;
        kj::TimePoint target = kj::origin<kj::TimePoint>();
        {
            const std::lock_guard lock(mutex_);
            now_ = now_ + duration;
            target = now_;
            for (auto& entry : entries_) {
                entries.push_back(entry.get());
            }
        }
        for (Entry* entry : entries) {
            kj::runCatchingExceptions([&] {
                entry->executor->executeSync(
                    [&] { entry->timer->advanceTo(std::max(target, entry->timer->now())); });
            });
        }
        return target;
    }

  private:
    struct Entry {
        kj::Own<const kj::Executor> executor;
        kj::Own<kj::TimerImpl> timer;
    };

    kj::Timer& timerForThisThread() {
        const std::lock_guard lock(mutex_);
        entries_.push_back(std::make_unique<Entry>(
            Entry{kj::getCurrentThreadExecutor().addRef(), kj::heap<kj::TimerImpl>(now_)}));
        return *entries_.back()->timer;
    }

    std::mutex mutex_;
    kj::TimePoint now_ = kj::origin<kj::TimePoint>();
    std::vector<std::unique_ptr<Entry>> entries_;
};

} // namespace ondara::test
