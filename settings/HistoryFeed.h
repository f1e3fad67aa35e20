#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "client/KTRMonitoringClient.h"
#include "client/SensorHistoryRing.h"
#include "messaging/LoopTimerSource.h"
#include "settings/SensorSnapshot.h"

class KTRKJRunLoop;

namespace ondara::settings {

// A computer whose histories are shown: this computer (empty host) or a
// remote one.
struct HistoryComputer {
    std::string host;
    uint16_t port = 0;
};

// What the feed has learnt of one computer.
struct ComputerHistories {
    enum class Status { connecting, ready, unreachable };

    size_t computer = 0; // its place in the feed's list
    Status status = Status::connecting;
    // Its sensors as its client described them; set once it is ready.
    std::shared_ptr<const SensorSnapshot> sensors;
    // The center's long-term histories by sensor identifier; none when they
    // did not change since the last report.
    std::optional<std::unordered_map<std::string, SensorHistoryRing>> longTerm;
    // The client's own short-term histories, and since when it polls
    // (seconds since 1970; infinity: it does not).
    std::unordered_map<std::string, SensorHistoryRing> shortTerm;
    double pollingSince = std::numeric_limits<double>::infinity();
};

// Monitoring clients of the computers a history window shows, on a thread of
// their own, so that the window never waits for a computer: every refresh
// the feed asks each ready client for its short-term histories, and for the
// long-term ones when the center's update count moved, and reports the
// copies. A computer that fails or cannot be reached is tried again after a
// while. Reports are made on the feed's thread: the receiver hands them to
// its own.
class HistoryFeed {
  public:
    struct Options {
        // For every client the feed makes.
        KTRMonitoringClientOptions client;
        // The timers of the feed's thread and of its connection thread.
        LoopTimerSource timerSource;
        // How often the histories are asked for; also the clients' polling period.
        double refreshSeconds = 2;
        // How long after a failure a computer is tried again.
        double retrySeconds = 10;
    };
    using Report = std::function<void(std::shared_ptr<const ComputerHistories>)>;

    HistoryFeed(std::vector<HistoryComputer> computers, Options options, Report report);
    // Shuts the clients down and ends the thread.
    ~HistoryFeed();
    HistoryFeed(const HistoryFeed&) = delete;
    HistoryFeed& operator=(const HistoryFeed&) = delete;

    const std::vector<HistoryComputer>& computers() const { return computers_; }

  private:
    class Worker;

    std::vector<HistoryComputer> computers_;
    std::thread thread_;
    // Set by the thread once its loop runs; the thread stops it.
    std::promise<KTRKJRunLoop*> started_;
    KTRKJRunLoop* runLoop_ = nullptr;
};

} // namespace ondara::settings
