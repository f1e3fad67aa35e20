#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ondara::test {

// A well-behaved monitor of ondarad on a thread of its own, as a capture
// thread in remote operation is one: it connects over TCP, registers itself
// (answering the liveness ping) and asks for currentRawValues every `period`,
// each call given `deadline`. It keeps the time each answer took and counts
// the polls that failed or came too late.
class PollingMonitor {
  public:
    using Clock = std::chrono::steady_clock;

    struct Record {
        bool connected = false;
        size_t answered = 0;
        size_t missed = 0;         // failed, timed out or came after the deadline
        std::string firstFailure;  // what went wrong first
        std::vector<double> times; // seconds per answered poll, in order
        double slowest() const;
    };

    PollingMonitor(uint16_t port, std::chrono::milliseconds period,
                   std::chrono::milliseconds deadline = std::chrono::seconds(2));
    ~PollingMonitor();
    PollingMonitor(const PollingMonitor&) = delete;
    PollingMonitor& operator=(const PollingMonitor&) = delete;

    // Waits until `count` more polls were answered or missed, for at most `limit`.
    bool waitForPolls(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10));
    Record record() const;
    // Stops polling and leaves; answers everything recorded.
    Record stop();

  private:
    void run(uint16_t port);

    const std::chrono::milliseconds period_;
    const std::chrono::milliseconds deadline_;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    Record record_;
    std::thread thread_;
};

} // namespace ondara::test
