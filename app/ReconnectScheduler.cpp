#include "app/ReconnectScheduler.h"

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
