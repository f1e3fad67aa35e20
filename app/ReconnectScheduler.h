#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/AppFrontEnd.h"
#include "app/DelayedActions.h"
#include "messaging/KTRRunLoop.h"

// When OndaraLite connects, and connects again, to computers:
//  - a series of connections (the saved computers at launch, those chosen in
//    the connect panel) runs one a second, the first a second after it was
//    asked for;
//  - the remote computers dropped before this computer slept are remembered
//    and connected again quietly after it woke: eight seconds after the
//    wake-up the series starts, so they come at 9, 10, ... seconds;
//  - a failed local client is replaced ten seconds after its failure;
//  - a computer the user wants monitored that could not be reached, or was
//    lost, is tried again quietly: a second later, then after twice as long
//    as the time before, at most a minute, until it is connected again or
//    no longer wanted.
// It decides only when: the connecting is the application's (the function
// given at construction). Everything runs on the run loop; what is still
// pending when the scheduler goes never runs.
class ReconnectScheduler {
  public:
    static constexpr double kConnectionSpacing = 1.0;
    static constexpr double kWakeReconnectDelay = 8.0;
    static constexpr double kLocalRecoveryDelay = 10.0;
    static constexpr double kFirstRetryDelay = 1.0;
    static constexpr double kLongestRetryDelay = 60.0;

    // Connects to a remote computer; quiet: an automatic reconnection,
    // whose failure raises no alert.
    using Connect = std::function<void(const std::string& host, uint16_t port, bool quiet)>;

    ReconnectScheduler(KTRRunLoop& runLoop, Connect connect)
        : runLoop_(runLoop), connect_(std::move(connect)), actions_(runLoop) {}

    void scheduleConnections(const std::vector<HostPortPair>& hosts, bool quiet);

    // This computer goes to sleep with these remote computers connected.
    void rememberSleepingHosts(std::vector<HostPortPair> hosts) {
        sleepingHosts_ = std::move(hosts);
    }
    // Kept until the next sleep: a second wake-up reconnects them again.
    const std::vector<HostPortPair>& sleepingHosts() const { return sleepingHosts_; }
    // This computer woke: `reconnect` runs when the remembered computers are
    // due (and schedules them).
    void computerDidWake(std::function<void()> reconnect);

    // The local client failed: `replace` runs when its successor is due.
    void replaceLocalClientLater(std::function<void()> replace);

    // `host` could not be reached, or was lost: one more try is due, after
    // the next delay of its series; nothing changes while one is pending.
    void retryLater(const HostPortPair& host);
    // It is connected, or no longer wanted: no more tries, and a later loss
    // starts the series afresh.
    void stopRetrying(const HostPortPair& host) { retries_.erase(host); }
    // The delay of the try that is due next, none without one.
    std::optional<double> pendingRetryDelay(const HostPortPair& host) const;

  private:
    struct Retry {
        double delay = 0; // of the try pending, if any
        std::unique_ptr<KTRRunLoop::Registration> timer;
    };

    KTRRunLoop& runLoop_;
    Connect connect_;
    DelayedActions actions_;
    std::vector<HostPortPair> sleepingHosts_;
    std::map<HostPortPair, Retry> retries_;
};
