#pragma once

#include <cstdint>

#include "system/NetworkSnapshot.h"

namespace ondara {

// A rtnetlink socket (NETLINK_ROUTE): either one that asks the kernel for its
// links, addresses and routes, or one that hears about their changes.
// Failures of the kernel calls throw std::system_error.
class RouteNetlinkSocket {
  public:
    // Asks questions; answers are awaited for at most a few seconds.
    static RouteNetlinkSocket forQueries();
    // Subscribed to the changes of links, IPv4/IPv6 addresses and routes;
    // never blocks.
    static RouteNetlinkSocket forChanges();

    RouteNetlinkSocket(RouteNetlinkSocket&& other) noexcept;
    RouteNetlinkSocket& operator=(RouteNetlinkSocket&& other) noexcept;
    RouteNetlinkSocket(const RouteNetlinkSocket&) = delete;
    RouteNetlinkSocket& operator=(const RouteNetlinkSocket&) = delete;
    ~RouteNetlinkSocket();

    int fileDescriptor() const { return fd_; }

    // The kernel's links, addresses and routes (every table, IPv4 and IPv6).
    NetworkSnapshot readSnapshot();

    // Reads every message that has arrived, without waiting. True when the
    // kernel reported any change, or when reports were lost because they
    // came faster than they were read: either way the caller's view is stale.
    bool drainChanges();

  private:
    RouteNetlinkSocket(uint32_t groups, bool blocking);
    // One dump request; fills `snapshot`, answers false when the kernel says
    // the tables changed while it listed them.
    bool dump(uint16_t type, NetworkSnapshot& snapshot);

    int fd_ = -1;
    uint32_t sequence_ = 0;
};

} // namespace ondara
