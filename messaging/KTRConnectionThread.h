#pragma once

#include <kj/async-io.h>
#include <kj/timer.h>

#include <thread>
#include <utility>

#include "messaging/KTRKJRunLoop.h"
#include "messaging/LoopTimerSource.h"

// A small thread with a KJ event loop of its own, on which the main thread's
// Cap'n Proto connections live (those of the monitoring clients to their
// capture threads). The main thread needs no KJ loop of its own: it calls
// through executeSync(), which blocks it until the answer is there, as the
// clients' requests do, and it learns of what arrives by what the connection
// side posts to its run loop.
//
// Objects made on this thread (connections, capabilities, promises) are made,
// used and dropped only inside executeSync(). Everything on it must be gone
// before the thread is dropped.
class KTRConnectionThread {
  public:
    explicit KTRConnectionThread(ondara::LoopTimerSource timerSource = {});
    ~KTRConnectionThread();
    KTRConnectionThread(const KTRConnectionThread&) = delete;
    KTRConnectionThread& operator=(const KTRConnectionThread&) = delete;

    // Runs `work` on the connection thread and waits for its result; when
    // `work` answers a promise, for that promise's result. What `work`
    // captures is dropped on the calling thread.
    template <class Work> auto executeSync(Work&& work) {
        return loop_->executeSync(std::forward<Work>(work));
    }

    // The thread's event loop and timer: only on the connection thread.
    kj::AsyncIoContext& io() { return *io_; }
    kj::Timer& timer() { return *timer_; }

  private:
    KTRKJRunLoop* loop_ = nullptr;
    kj::AsyncIoContext* io_ = nullptr;
    kj::Timer* timer_ = nullptr;
    std::thread thread_;
};
