#pragma once

#include <kj/async-io.h>
#include <kj/timer.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "messaging/KTRKJRunLoop.h"
#include "messaging/LoopTimerSource.h"

namespace ondara::test {

// One hand-moved time line for several threads: each thread that takes its
// timer from source() gets a timer of its own at the line's present time,
// and advanceThreads() moves them all, each on its own thread. Every move
// reaches a thread through a run loop of its own on that thread, a hand-over
// that ThreadSanitizer sees.
class HandMovedThreadClocks {
  public:
    HandMovedThreadClocks() = default;
    HandMovedThreadClocks(const HandMovedThreadClocks&) = delete;
    HandMovedThreadClocks& operator=(const HandMovedThreadClocks&) = delete;

    // The line must outlive the threads that use it: drop it last. `name`
    // tells the threads apart for nextEventOf().
    LoopTimerSource source(std::string name = {}) {
        return [this, name](kj::AsyncIoContext& io) -> kj::Own<kj::Timer> {
            return kj::heap<ThreadTimer>(*this, io, name);
        };
    }

    // Any thread may move the line, but none of the threads it serves; a
    // thread that has ended has nothing left to wake. Answers the new time
    // once every thread's timer has been moved to it.
    kj::TimePoint advanceThreads(kj::Duration duration) {
        kj::TimePoint target = kj::origin<kj::TimePoint>();
        {
            const std::lock_guard lock(mutex_);
            now_ = now_ + duration;
            target = now_;
        }
        onEveryThread([target](kj::TimerImpl& timer) {
            timer.advanceTo(std::max(target, timer.now()));
            return std::optional<kj::Duration>();
        });
        return target;
    }

    // How long from now until the earliest timer of the threads named `name`
    // fires; none when none of them waits for one. For tests that show on
    // this clock that something has not happened yet.
    std::optional<kj::Duration> nextEventOf(const std::string& name) {
        kj::TimePoint present = kj::origin<kj::TimePoint>();
        {
            const std::lock_guard lock(mutex_);
            present = now_;
        }
        std::optional<kj::Duration> earliest;
        for (const auto& wait : onEveryThread(
                 [present](kj::TimerImpl& timer) -> std::optional<kj::Duration> {
                     KJ_IF_MAYBE (next, timer.nextEvent()) {
                         return *next - present;
                     }
                     return std::nullopt;
                 },
                 &name)) {
            if (wait && (!earliest || *wait < *earliest)) {
                earliest = wait;
            }
        }
        return earliest;
    }

  private:
    // One thread's timer on the line, with the run loop through which the
    // line reaches it. Made and dropped on its thread.
    class ThreadTimer final : public kj::Timer {
      public:
        ThreadTimer(HandMovedThreadClocks& line, kj::AsyncIoContext& io, std::string name)
            : line_(line), name_(std::move(name)), loop_(io, timer_) {
            line_.enter(*this);
        }
        ~ThreadTimer() noexcept(false) { line_.leave(*this); }

        kj::TimePoint now() const override { return timer_.now(); }
        kj::Promise<void> atTime(kj::TimePoint time) override { return timer_.atTime(time); }
        kj::Promise<void> afterDelay(kj::Duration delay) override {
            return timer_.afterDelay(delay);
        }

        const std::string& name() const { return name_; }
        kj::TimerImpl& timer() { return timer_; }
        KTRKJRunLoop& loop() { return loop_; }

      private:
        HandMovedThreadClocks& line_;
        std::string name_;
        kj::TimerImpl timer_{kj::origin<kj::TimePoint>()};
        KTRKJRunLoop loop_;
    };

    // What the threads answer to one question; complete once every thread
    // asked has answered, or has ended without.
    struct Answers {
        std::mutex mutex;
        std::condition_variable changed;
        size_t outstanding = 0;
        std::vector<std::optional<kj::Duration>> values;
    };
    // Stands for one thread's answer: it counts as given when dropped, also
    // when the thread ended before it could run.
    struct Ticket {
        explicit Ticket(std::shared_ptr<Answers> given) : answers(std::move(given)) {}
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;
        std::shared_ptr<Answers> answers;
        ~Ticket() {
            const std::lock_guard lock(answers->mutex);
            --answers->outstanding;
            answers->changed.notify_all();
        }
    };

    // On the timer's thread: it starts at the line's present time.
    void enter(ThreadTimer& timer) {
        const std::lock_guard lock(mutex_);
        timer.timer().advanceTo(now_);
        timers_.insert(&timer);
    }
    void leave(ThreadTimer& timer) {
        const std::lock_guard lock(mutex_);
        timers_.erase(&timer);
    }

    // Runs `question` on the timer's thread of every thread (named `name`,
    // when given) and waits for the answers.
    template <class Question>
    std::vector<std::optional<kj::Duration>> onEveryThread(Question question,
                                                           const std::string* name = nullptr) {
        auto answers = std::make_shared<Answers>();
        {
            const std::lock_guard lock(mutex_);
            for (ThreadTimer* timer : timers_) {
                if (name != nullptr && timer->name() != *name) {
                    continue;
                }
                {
                    const std::lock_guard counting(answers->mutex);
                    ++answers->outstanding;
                }
                auto ticket = std::make_shared<Ticket>(answers);
                timer->loop().post([timer, question, ticket] {
                    const auto value = question(timer->timer());
                    const std::lock_guard lock(ticket->answers->mutex);
                    ticket->answers->values.push_back(value);
                });
            }
        }
        std::unique_lock lock(answers->mutex);
        answers->changed.wait(lock, [&] { return answers->outstanding == 0; });
        return answers->values;
    }

    std::mutex mutex_;
    kj::TimePoint now_ = kj::origin<kj::TimePoint>();
    std::set<ThreadTimer*> timers_;
};

} // namespace ondara::test
