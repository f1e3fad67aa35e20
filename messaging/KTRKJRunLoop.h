#pragma once

#include <kj/async-io.h>
#include <kj/async-unix.h>
#include <kj/timer.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "messaging/KTRRunLoop.h"

// The main thread's run loop on a KJ event loop, for headless programs and
// tests: it lives on the thread that owns `io` and runs while that thread
// waits in run() (or polls it). Other threads post through an eventfd.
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

    // Serves the loop until stop() is called (from a callback, or posted).
    void run();
    void stop();
    // Runs everything that is ready now, then returns.
    void runPending() { io_.waitScope.poll(); }

    kj::AsyncIoContext& io() { return io_; }
    kj::Timer& timer() { return timer_; }

  private:
    struct Mailbox {
        std::mutex mutex;
        std::deque<std::function<void()>> work;
        int eventFd = -1;
    };

    kj::Promise<void> deliverPostedWork();
    std::unique_ptr<Registration> watch(int fd, bool writable, std::function<void()> work);
    // Runs a callback of the application; what it throws is logged, and the
    // loop goes on.
    static void runCallback(const std::function<void()>& work);

    kj::AsyncIoContext& io_;
    kj::Timer& timer_;
    Mailbox mailbox_;
    kj::Own<kj::UnixEventPort::FdObserver> mailboxObserver_;
    kj::Promise<void> delivery_ = nullptr;
    kj::Own<kj::PromiseFulfiller<void>> stopFulfiller_;
    bool stopRequested_ = false;
};
