#include "system/HostReachabilityMonitor.h"

#include <system_error>

#include "sensors/SystemLog.h"

namespace ondara {

namespace {
constexpr const char* kClassName = "HostReachabilityMonitor";
}

HostReachabilityMonitor::HostReachabilityMonitor(std::vector<NetworkAddress> hostAddresses)
    // Subscribed before the first reading, so that no change falls between.
    : changes_(RouteNetlinkSocket::forChanges()), queries_(RouteNetlinkSocket::forQueries()),
      hostAddresses_(std::move(hostAddresses)) {
    isReachable_ =
        hostAddresses_.empty() || isHostReachable(queries_.readSnapshot(), hostAddresses_);
}

bool HostReachabilityMonitor::readReachability() {
    if (hostAddresses_.empty()) {
        return true;
    }
    try {
        return isHostReachable(queries_.readSnapshot(), hostAddresses_);
    } catch (const std::system_error& error) {
        systemLog("%s: could not read the routing tables: %s\n", kClassName, error.what());
        return isReachable_;
    }
}

void HostReachabilityMonitor::processPendingEvents() {
    bool changed = false;
    try {
        changed = changes_.drainChanges();
    } catch (const std::system_error& error) {
        systemLog("%s: could not read network changes: %s\n", kClassName, error.what());
        changed = true;
    }
    if (changed) {
        takeReachability(readReachability());
    }
}

void HostReachabilityMonitor::setHostAddresses(std::vector<NetworkAddress> hostAddresses) {
    hostAddresses_ = std::move(hostAddresses);
    takeReachability(readReachability());
}

void HostReachabilityMonitor::takeReachability(bool reachable) {
    if (reachable == isReachable_) {
        return;
    }
    isReachable_ = reachable;
    if (changeHandler_) {
        // Last: the handler may destroy this monitor.
        const ChangeHandler handler = changeHandler_;
        handler(reachable);
    }
}

} // namespace ondara
