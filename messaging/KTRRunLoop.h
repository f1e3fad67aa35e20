#pragma once

#include <functional>
#include <memory>

// The run loop of the application's main thread, as the monitoring clients
// and the application use it: work handed over from other threads, delayed
// and repeating timers, and file descriptors to watch. Headless programs and
// tests run it on a KJ event loop (KTRKJRunLoop); the tray runs it on Qt's.
//
// Every callback runs on the loop's thread, one at a time, never inside
// another callback; a callback may drop any registration, its own included.
class KTRRunLoop {
  public:
    // A timer or a watch: it stops when dropped.
    class Registration {
      public:
        virtual ~Registration() = default;
    };

    virtual ~KTRRunLoop() = default;

    // Runs `work` on the loop's thread soon, after everything posted before
    // it. Any thread may post, as long as the loop exists.
    virtual void post(std::function<void()> work) = 0;

    // Runs `work` once after `seconds` (perform-after-delay), or every
    // `seconds` when it repeats, until the registration is dropped.
    [[nodiscard]] virtual std::unique_ptr<Registration>
    scheduleTimer(double seconds, bool repeats, std::function<void()> work) = 0;

    // Runs `work` whenever `fd` has become readable, until the registration
    // is dropped (before the descriptor is closed). `work` must take in
    // everything that is there: the loop may not tell again until more comes.
    [[nodiscard]] virtual std::unique_ptr<Registration>
    watchReadable(int fd, std::function<void()> work) = 0;
    // The same when `fd` has become readable or writable, whichever comes;
    // one watch of either kind per descriptor at a time.
    [[nodiscard]] virtual std::unique_ptr<Registration>
    watchReadableOrWritable(int fd, std::function<void()> work) = 0;
};
