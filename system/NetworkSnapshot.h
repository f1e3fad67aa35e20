#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "system/NetworkAddress.h"

namespace ondara {

// The kernel's view of the network at one moment: links, the addresses of
// this machine and the routes of every routing table, as rtnetlink lists
// them (RouteNetlinkSocket reads one).
struct NetworkLink {
    int index = 0;
    unsigned flags = 0; // IFF_UP, IFF_RUNNING, ...
};

struct NetworkInterfaceAddress {
    int linkIndex = 0;
    NetworkAddress address;
};

struct NetworkNextHop {
    int linkIndex = 0;  // 0 when the route names no output link
    unsigned flags = 0; // RTNH_F_DEAD, RTNH_F_LINKDOWN, ...
};

struct NetworkRoute {
    NetworkAddress destination; // its family is the route's family
    unsigned prefixLength = 0;
    uint32_t table = 254;                 // RT_TABLE_MAIN
    unsigned type = 1;                    // RTN_UNICAST, RTN_LOCAL, RTN_UNREACHABLE, ...
    uint32_t priority = 0;                // the metric: lower wins among equal prefixes
    std::vector<NetworkNextHop> nextHops; // empty for routes without a next hop (blackhole, ...)
};

struct NetworkSnapshot {
    std::vector<NetworkLink> links;
    std::vector<NetworkInterfaceAddress> addresses;
    std::vector<NetworkRoute> routes;
};

// Whether packets for `address` have somewhere to go: it is an address of
// this machine on a link that is up, or some routing table's best route for
// it (longest prefix, then lowest metric, among the routes with a usable next
// hop) delivers (unicast, local, broadcast, anycast or multicast) rather
// than refuses (unreachable, prohibit, blackhole, throw).
//
// A next hop is usable when the kernel has not marked it dead or its link
// down, and its link, when the snapshot lists it, is up and running. Every
// table counts, whatever the policy rules: a route in any table keeps the
// host reachable, so that a connection is never dropped while some path may
// still carry it.
bool isAddressReachable(const NetworkSnapshot& snapshot, const NetworkAddress& address);

// A host is reachable while a route to any of its addresses remains.
bool isHostReachable(const NetworkSnapshot& snapshot, std::span<const NetworkAddress> addresses);

} // namespace ondara
