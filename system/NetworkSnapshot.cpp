#include "system/NetworkSnapshot.h"

#include <linux/rtnetlink.h>
#include <net/if.h>

#include <algorithm>
#include <map>

namespace ondara {

namespace {

const NetworkLink* findLink(const NetworkSnapshot& snapshot, int index) {
    const auto link =
        std::find_if(snapshot.links.begin(), snapshot.links.end(),
                     [index](const NetworkLink& each) { return each.index == index; });
    return link == snapshot.links.end() ? nullptr : &*link;
}

bool isLinkUp(const NetworkLink& link) {
    return (link.flags & IFF_UP) != 0 && (link.flags & IFF_RUNNING) != 0;
}

bool isNextHopUsable(const NetworkSnapshot& snapshot, const NetworkNextHop& hop) {
    if ((hop.flags & (RTNH_F_DEAD | RTNH_F_LINKDOWN)) != 0) {
        return false;
    }
    // A link the snapshot does not list (it came and went while the tables
    // were read) gets the benefit of the doubt.
    const NetworkLink* link = hop.linkIndex != 0 ? findLink(snapshot, hop.linkIndex) : nullptr;
    return link == nullptr || isLinkUp(*link);
}

bool isRouteUsable(const NetworkSnapshot& snapshot, const NetworkRoute& route) {
    return route.nextHops.empty() ||
           std::any_of(route.nextHops.begin(), route.nextHops.end(),
                       [&](const NetworkNextHop& hop) { return isNextHopUsable(snapshot, hop); });
}

bool deliversPackets(const NetworkRoute& route) {
    switch (route.type) {
    case RTN_UNICAST:
    case RTN_LOCAL:
    case RTN_BROADCAST:
    case RTN_ANYCAST:
    case RTN_MULTICAST:
        return true;
    default:
        return false;
    }
}

bool isBetterMatch(const NetworkRoute& candidate, const NetworkRoute& best) {
    if (candidate.prefixLength != best.prefixLength) {
        return candidate.prefixLength > best.prefixLength;
    }
    return candidate.priority < best.priority;
}

bool isOwnAddress(const NetworkSnapshot& snapshot, const NetworkAddress& address) {
    return std::any_of(snapshot.addresses.begin(), snapshot.addresses.end(),
                       [&](const NetworkInterfaceAddress& own) {
                           const NetworkLink* link = findLink(snapshot, own.linkIndex);
                           return own.address == address && link != nullptr && isLinkUp(*link);
                       });
}

} // namespace

bool isAddressReachable(const NetworkSnapshot& snapshot, const NetworkAddress& hostAddress) {
    const NetworkAddress address = hostAddress.unmapped();
    if (address.family() == AF_UNSPEC) {
        return false;
    }
    if (isOwnAddress(snapshot, address)) {
        return true;
    }
    std::map<uint32_t, const NetworkRoute*> bestByTable;
    for (const NetworkRoute& route : snapshot.routes) {
        if (!address.matchesPrefix(route.destination, route.prefixLength) ||
            !isRouteUsable(snapshot, route)) {
            continue;
        }
        const NetworkRoute*& best = bestByTable[route.table];
        if (best == nullptr || isBetterMatch(route, *best)) {
            best = &route;
        }
    }
    return std::any_of(bestByTable.begin(), bestByTable.end(),
                       [](const auto& entry) { return deliversPackets(*entry.second); });
}

bool isHostReachable(const NetworkSnapshot& snapshot, std::span<const NetworkAddress> addresses) {
    return std::any_of(addresses.begin(), addresses.end(), [&](const NetworkAddress& address) {
        return isAddressReachable(snapshot, address);
    });
}

} // namespace ondara
