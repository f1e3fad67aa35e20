#include <gtest/gtest.h>

#include <linux/rtnetlink.h>
#include <net/if.h>
#include <poll.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "system/HostReachabilityMonitor.h"
#include "system/KTRHost.h"
#include "system/RouteNetlinkSocket.h"
#include "tests/client/NetlinkRequests.h"

namespace {

using ondara::HostReachabilityMonitor;
using ondara::NetworkAddress;
using ondara::RouteNetlinkSocket;

NetworkAddress address(const char* text) {
    return *NetworkAddress::fromText(text);
}

TEST(RouteNetlink, ThisMachineReachesItsLoopbackAddress) {
    const ondara::NetworkSnapshot snapshot = RouteNetlinkSocket::forQueries().readSnapshot();
    const auto loopback =
        std::find_if(snapshot.links.begin(), snapshot.links.end(),
                     [](const auto& link) { return (link.flags & IFF_LOOPBACK) != 0; });
    ASSERT_NE(loopback, snapshot.links.end());
    EXPECT_NE(loopback->flags & IFF_UP, 0u);
    EXPECT_TRUE(
        std::any_of(snapshot.addresses.begin(), snapshot.addresses.end(), [&](const auto& own) {
            return own.address == address("127.0.0.1") && own.linkIndex == loopback->index;
        }));
    EXPECT_TRUE(std::any_of(snapshot.routes.begin(), snapshot.routes.end(), [&](const auto& route) {
        return route.type == RTN_LOCAL && route.table == RT_TABLE_LOCAL &&
               address("127.0.0.1").matchesPrefix(route.destination, route.prefixLength);
    }));
    EXPECT_TRUE(ondara::isAddressReachable(snapshot, address("127.0.0.1")));

    HostReachabilityMonitor monitor({address("127.0.0.1")});
    EXPECT_TRUE(monitor.isReachable());
    bool told = false;
    monitor.setChangeHandler([&](bool) { told = true; });
    monitor.processPendingEvents(); // nothing has changed: returns at once
    EXPECT_FALSE(told);
    EXPECT_TRUE(monitor.isReachable());
}

TEST(RouteNetlink, WithoutAddressesAHostCountsAsReachable) {
    EXPECT_TRUE(HostReachabilityMonitor({}).isReachable());
}

// Waits (a bounded while) for the kernel's report and hands it to the monitor.
void takeInChanges(HostReachabilityMonitor& monitor) {
    pollfd watched{monitor.fileDescriptor(), POLLIN, 0};
    EXPECT_EQ(poll(&watched, 1, 5000), 1) << "no change reported";
    monitor.processPendingEvents();
}

// Runs in a network namespace of its own: only its loopback link, switched
// off, no addresses, no routes.
void removingTheRouteMakesTheHostUnreachable() {
    ondara::test::NetlinkRequests kernel;
    const KTRHost host({"remote.example"}, {"198.51.100.7"}, {});
    // The addresses become known after the monitor has started.
    HostReachabilityMonitor monitor({});
    EXPECT_TRUE(monitor.isReachable());
    std::vector<bool> told;
    monitor.setChangeHandler([&](bool reachable) { told.push_back(reachable); });
    monitor.setHostAddresses(host.networkAddresses());
    EXPECT_FALSE(monitor.isReachable());
    HostReachabilityMonitor loopback({address("127.0.0.1")});
    EXPECT_FALSE(loopback.isReachable());

    const int loopbackIndex = static_cast<int>(if_nametoindex("lo"));
    ASSERT_NE(loopbackIndex, 0);
    ASSERT_EQ(kernel.setLinkUp(loopbackIndex, true), 0);
    takeInChanges(loopback);
    EXPECT_TRUE(loopback.isReachable());

    ASSERT_EQ(kernel.changeRoute(true, address("198.51.100.0"), 24, loopbackIndex), 0);
    takeInChanges(monitor);
    EXPECT_TRUE(monitor.isReachable());
    EXPECT_TRUE(host.canBeReachedWithoutIntervention());

    ASSERT_EQ(kernel.changeRoute(false, address("198.51.100.0"), 24, loopbackIndex), 0);
    takeInChanges(monitor);
    EXPECT_FALSE(monitor.isReachable());
    EXPECT_FALSE(host.canBeReachedWithoutIntervention());
    EXPECT_EQ(told, (std::vector<bool>{false, true, false}));

    // Switching the link off takes its routes with it.
    ASSERT_EQ(kernel.changeRoute(true, address("198.51.100.0"), 24, loopbackIndex), 0);
    takeInChanges(monitor);
    ASSERT_EQ(kernel.setLinkUp(loopbackIndex, false), 0);
    takeInChanges(monitor);
    takeInChanges(loopback);
    EXPECT_FALSE(monitor.isReachable());
    EXPECT_FALSE(loopback.isReachable());
    EXPECT_EQ(told, (std::vector<bool>{false, true, false, true, false}));

    // A handler may drop the monitor that tells it.
    ASSERT_EQ(kernel.setLinkUp(loopbackIndex, true), 0);
    ASSERT_EQ(kernel.changeRoute(true, address("198.51.100.0"), 24, loopbackIndex), 0);
    auto doomed = std::make_unique<HostReachabilityMonitor>(host.networkAddresses());
    ASSERT_TRUE(doomed->isReachable());
    doomed->setChangeHandler([&](bool) { doomed.reset(); });
    ASSERT_EQ(kernel.changeRoute(false, address("198.51.100.0"), 24, loopbackIndex), 0);
    takeInChanges(*doomed);
    EXPECT_FALSE(doomed);
}

TEST(RouteNetlink, RemovingTheRouteMakesTheHostUnreachable) {
    const int unshareError =
        ondara::test::runInPrivateNetworkNamespace(removingTheRouteMakesTheHostUnreachable);
    if (unshareError != 0) {
        GTEST_SKIP() << "cannot make a private network namespace (unshare: "
                     << std::strerror(unshareError) << "); needs root with CAP_SYS_ADMIN";
    }
}

} // namespace
