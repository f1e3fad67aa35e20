#pragma once

#include <functional>
#include <vector>

#include "system/NetworkAddress.h"
#include "system/RouteNetlinkSocket.h"

namespace ondara {

// Watches whether a remote host stays reachable from this machine: the host
// is reachable while the kernel has a route to any of its addresses (see
// isHostReachable). It lives on one thread's event loop and never blocks it:
//
//   - KJ:  kj::UnixEventPort::FdObserver on fileDescriptor() (OBSERVE_READ),
//          calling processPendingEvents() each time it becomes readable;
//   - Qt:  a QSocketNotifier (Read) on fileDescriptor() doing the same.
//
// Give it the addresses the connection uses (the peer address of the socket)
// or those a KTRHost look-up found (KTRHost::networkAddresses), now or once
// they are known. Without addresses it cannot judge, and the host counts as
// reachable.
class HostReachabilityMonitor {
  public:
    // Told the new state after each change. It may destroy the monitor.
    using ChangeHandler = std::function<void(bool isReachable)>;

    // Subscribes to the kernel's changes, then reads the present state.
    // Throws std::system_error when rtnetlink is not available.
    explicit HostReachabilityMonitor(std::vector<NetworkAddress> hostAddresses);

    void setChangeHandler(ChangeHandler handler) { changeHandler_ = std::move(handler); }
    const std::vector<NetworkAddress>& hostAddresses() const { return hostAddresses_; }
    // Watches these addresses from now on; tells the handler when that
    // changes the host's state.
    void setHostAddresses(std::vector<NetworkAddress> hostAddresses);
    bool isReachable() const { return isReachable_; }

    // The descriptor to watch for readability.
    int fileDescriptor() const { return changes_.fileDescriptor(); }

    // Takes in every change the kernel has reported (never waits for one);
    // after any, reads the routes again and tells the handler when the
    // host's state has changed. A failure to read keeps the state as it was.
    void processPendingEvents();

  private:
    bool readReachability();
    void takeReachability(bool reachable);

    RouteNetlinkSocket changes_;
    RouteNetlinkSocket queries_;
    std::vector<NetworkAddress> hostAddresses_;
    bool isReachable_ = true;
    ChangeHandler changeHandler_;
};

} // namespace ondara
