#pragma once

#include <kj/async-io.h>
#include <kj/async-unix.h>
#include <kj/timer.h>

#include <functional>
#include <memory>
#include <type_traits>

#include "messaging/HandOver.h"
#include "messaging/KTRRunLoop.h"
#include "messaging/PostedWork.h"

// A run loop on a KJ event loop: the main thread's in headless programs and
// tests, and that of the threads that serve connections for others (the
// connection thread). It lives on the thread that owns `io` and runs while
// that thread waits in run() (or polls it). Other threads post to its
// PostedWork.
class KTRKJRunLoop final : public KTRRunLoop {
  public:
    // Timers follow `timer`: the loop's own clock, or one a test moves by hand.
    KTRKJRunLoop(kj::AsyncIoContext& io, kj::Timer& timer);
    explicit KTRKJRunLoop(kj::AsyncIoContext& io) : KTRKJRunLoop(io, io.provider->getTimer()) {}
    ~KTRKJRunLoop() noexcept override;
    KTRKJRunLoop(const KTRKJRunLoop&) = delete;
    KTRKJRunLoop& operator=(const KTRKJRunLoop&) = delete;

    void post(std::function<void()> work) override;
    std::unique_ptr<Registration> scheduleTimer(double seconds, bool repeats,
                                                std::function<void()> work) override;
    std::unique_ptr<Registration> watchReadable(int fd, std::function<void()> work) override;
    std::unique_ptr<Registration> watchReadableOrWritable(int fd,
                                                          std::function<void()> work) override;

    // Runs `work` on the loop's thread and waits for its result, or, when
    // `work` answers a promise, for that promise's value; what it throws
    // (or its promise is broken with) is thrown here. Only from another
    // thread, while the loop runs. What `work` captures stays the caller's.
    template <class Work> auto executeSync(Work&& work) {
        using Result = typename ondara::PromiseValue<decltype(startedNow(work))>::Type;
        ondara::HandOver<Result> result;
        post([this, &work, &result] {
            calls_.add(startedNow(work).then(
                [&result](auto&&... value) { result.deliver(kj::mv(value)...); },
                [&result](kj::Exception&& exception) { result.fail(kj::mv(exception)); }));
        });
        return result.take();
    }

    // Serves the loop until stop() is called (from a callback, or posted).
    void run();
    void stop();
    // Runs everything that is ready now, then returns.
    void runPending() { io_.waitScope.poll(); }

    kj::AsyncIoContext& io() { return io_; }
    kj::Timer& timer() { return timer_; }

  private:
    // `work` run now, as a promise of its result (also when it answers
    // nothing), or of what it threw.
    template <class Work> static auto startedNow(Work& work) {
        if constexpr (std::is_void_v<decltype(work())>) {
            return kj::evalNow([&work]() -> kj::Promise<void> {
                work();
                return kj::READY_NOW;
            });
        } else {
            return kj::evalNow(work);
        }
    }

    kj::Promise<void> deliverPostedWork();
    std::unique_ptr<Registration> watch(int fd, bool writable, std::function<void()> work);
    // Runs a callback of the application; what it throws is logged, and the
    // loop goes on.
    static void runCallback(const std::function<void()>& work);

    class CallErrorLog final : public kj::TaskSet::ErrorHandler {
      public:
        void taskFailed(kj::Exception&& exception) override;
    };

    kj::AsyncIoContext& io_;
    kj::Timer& timer_;
    PostedWork mailbox_;
    CallErrorLog callErrorLog_;
    kj::TaskSet calls_{callErrorLog_}; // the promises of executeSync()'s work
    kj::Own<kj::UnixEventPort::FdObserver> mailboxObserver_;
    kj::Promise<void> delivery_ = nullptr;
    kj::Own<kj::PromiseFulfiller<void>> stopFulfiller_;
    bool stopRequested_ = false;
};
