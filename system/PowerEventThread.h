#pragma once

#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "messaging/KTRKJRunLoop.h"
#include "messaging/KTRRunLoop.h"

// The computer's sleep and wake (systemd-logind) for a main thread that has
// no KJ event loop of its own (the tray): a thread serves the bus and hands
// every event to the main run loop, and logind lets the computer sleep once
// the main thread has handled it and said so on this thread's run loop.
class PowerEventThread {
  public:
    // Starts the thread on the system bus, or the bus at `busAddress`;
    // `handler` runs on `runLoop`'s thread. None when the bus cannot be
    // reached.
    static std::shared_ptr<PowerEventThread>
    start(KTRRunLoop& runLoop, std::function<void(bool sleeping)> handler,
          std::optional<std::string> busAddress = std::nullopt);
    ~PowerEventThread();
    PowerEventThread(const PowerEventThread&) = delete;
    PowerEventThread& operator=(const PowerEventThread&) = delete;

  private:
    // This thread's run loop while it serves: what the main thread posts
    // after that is dropped.
    class Mailbox {
      public:
        void open(KTRKJRunLoop* loop) {
            const std::lock_guard lock(mutex_);
            loop_ = loop;
        }
        void post(std::function<void()> work) {
            const std::lock_guard lock(mutex_);
            if (loop_ != nullptr) {
                loop_->post(std::move(work));
            }
        }
        void stopLoop() {
            const std::lock_guard lock(mutex_);
            if (loop_ != nullptr) {
                loop_->post([loop = loop_] { loop->stop(); });
            }
        }

      private:
        std::mutex mutex_;
        KTRKJRunLoop* loop_ = nullptr;
    };

    PowerEventThread() = default;
    void serve(KTRRunLoop& runLoop, std::function<void(bool)> handler,
               std::optional<std::string> busAddress, std::promise<bool>& opened);

    std::shared_ptr<Mailbox> mailbox_ = std::make_shared<Mailbox>();
    std::thread thread_;
};
