#pragma once

#include <functional>
#include <future>
#include <memory>
#include <thread>

#include <kj/async.h>

#include "messaging/KTRRunLoop.h"

// The computer's sleep and wake (systemd-logind) for a main thread that has
// no KJ event loop of its own (the tray): a thread serves the bus and hands
// every event to the main run loop, and logind lets the computer sleep once
// the main thread has handled it.
class PowerEventThread {
  public:
    // Starts the thread; `handler` runs on `runLoop`'s thread.
    static std::shared_ptr<PowerEventThread> start(KTRRunLoop& runLoop,
                                                   std::function<void(bool sleeping)> handler);
    ~PowerEventThread();
    PowerEventThread(const PowerEventThread&) = delete;
    PowerEventThread& operator=(const PowerEventThread&) = delete;

  private:
    PowerEventThread() = default;
    void serve(KTRRunLoop& runLoop, std::function<void(bool)> handler, std::promise<bool>& opened);

    std::thread thread_;
    kj::Own<const kj::Executor> executor_;
    kj::Own<kj::CrossThreadPromiseFulfiller<void>> stop_;
};
