#include "app/ReconnectScheduler.h"

#include <algorithm>

void ReconnectScheduler::scheduleConnections(const std::vector<HostPortPair>& hosts, bool quiet) {
    double delay = kConnectionSpacing;
    for (const auto& [host, port] : hosts) {
        actions_.performAfterDelay(delay,
                                   [this, host, port, quiet] { connect_(host, port, quiet); });
        delay += kConnectionSpacing;
    }
}

void ReconnectScheduler::computerDidWake(std::function<void()> reconnect) {
    actions_.performAfterDelay(kWakeReconnectDelay, std::move(reconnect));
}

void ReconnectScheduler::replaceLocalClientLater(std::function<void()> replace) {
    actions_.performAfterDelay(kLocalRecoveryDelay, std::move(replace));
}

void ReconnectScheduler::retryLater(const HostPortPair& host) {
    Retry& retry = retries_[host];
    if (retry.timer) {
        return; // one try at a time
    }
    retry.delay =
        retry.delay == 0 ? kFirstRetryDelay : std::min(retry.delay * 2, kLongestRetryDelay);
    retry.timer = runLoop_.scheduleTimer(retry.delay, false, [this, host] {
        // The try may fail at once and ask for the next one: this timer
        // stays until the try is made.
        const auto fired = std::move(retries_[host].timer);
        connect_(host.first, host.second, true);
    });
}

std::optional<double> ReconnectScheduler::pendingRetryDelay(const HostPortPair& host) const {
    const auto retry = retries_.find(host);
    if (retry == retries_.end() || !retry->second.timer) {
        return std::nullopt;
    }
    return retry->second.delay;
}
