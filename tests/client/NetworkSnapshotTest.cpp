#include <gtest/gtest.h>

#include <linux/rtnetlink.h>
#include <net/if.h>

#include <string>
#include <vector>

#include "system/NetworkAddress.h"
#include "system/NetworkSnapshot.h"

namespace {

using ondara::NetworkAddress;
using ondara::NetworkNextHop;
using ondara::NetworkRoute;
using ondara::NetworkSnapshot;

NetworkAddress address(const std::string& text) {
    const auto parsed = NetworkAddress::fromText(text);
    EXPECT_TRUE(parsed) << text;
    return parsed.value_or(NetworkAddress());
}

constexpr int kLoopback = 1;
constexpr int kEthernet = 2;  // up, with carrier
constexpr int kNoCarrier = 3; // up, cable out
constexpr int kDown = 4;      // switched off
constexpr int kUnlisted = 9;  // not in the snapshot
constexpr uint32_t kOtherTable = 100;

// "10.0.0.0/8" over `link`.
NetworkRoute route(const std::string& prefix, int link = kEthernet, unsigned type = RTN_UNICAST,
                   uint32_t table = RT_TABLE_MAIN, uint32_t priority = 0, unsigned flags = 0) {
    const auto slash = prefix.find('/');
    return {address(prefix.substr(0, slash)),
            static_cast<unsigned>(std::stoul(prefix.substr(slash + 1))),
            table,
            type,
            priority,
            {{link, flags}}};
}

NetworkSnapshot snapshotWith(std::vector<NetworkRoute> routes) {
    NetworkSnapshot snapshot;
    snapshot.links = {{kLoopback, IFF_UP | IFF_RUNNING | IFF_LOOPBACK},
                      {kEthernet, IFF_UP | IFF_RUNNING},
                      {kNoCarrier, IFF_UP},
                      {kDown, 0}};
    snapshot.addresses = {{kLoopback, address("127.0.0.1")},
                          {kEthernet, address("192.168.1.10")},
                          {kDown, address("172.16.0.10")}};
    snapshot.routes = std::move(routes);
    return snapshot;
}

struct Case {
    const char* what;
    std::vector<NetworkRoute> routes;
    const char* host;
    bool reachable;
};

TEST(NetworkSnapshot, AHostIsReachableWhileARouteToItRemains) {
    const Case cases[] = {
        {"no routes", {}, "10.1.2.3", false},
        {"own address on a link that is up", {}, "192.168.1.10", true},
        {"own address on a link that is down", {}, "172.16.0.10", false},
        {"default route", {route("0.0.0.0/0")}, "203.0.113.5", true},
        {"an IPv4 default does not carry IPv6", {route("0.0.0.0/0")}, "2001:db8::5", false},
        {"IPv6 default", {route("::/0")}, "2001:db8::5", true},
        {"prefix covers", {route("10.0.0.0/9")}, "10.127.255.255", true},
        {"prefix ends in mid-byte", {route("10.0.0.0/9")}, "10.128.0.0", false},
        {"IPv6 prefix ends in mid-group",
         {route("2001:db8:0:0:8000::/65")},
         "2001:db8::8000:0:0:1",
         true},
        {"outside the IPv6 prefix", {route("2001:db8:0:0:8000::/65")}, "2001:db8::1", false},
        {"host route", {route("198.51.100.7/32")}, "198.51.100.7", true},
        {"next host", {route("198.51.100.7/32")}, "198.51.100.8", false},
        {"local route",
         {route("127.0.0.0/8", kLoopback, RTN_LOCAL, RT_TABLE_LOCAL)},
         "127.0.0.5",
         true},
        {"link without carrier", {route("0.0.0.0/0", kNoCarrier)}, "203.0.113.5", false},
        {"link switched off", {route("0.0.0.0/0", kDown)}, "203.0.113.5", false},
        {"link not listed gets the benefit of the doubt",
         {route("0.0.0.0/0", kUnlisted)},
         "203.0.113.5",
         true},
        {"next hop marked dead",
         {route("0.0.0.0/0", kEthernet, RTN_UNICAST, RT_TABLE_MAIN, 0, RTNH_F_DEAD)},
         "203.0.113.5",
         false},
        {"next hop marked link-down",
         {route("0.0.0.0/0", kEthernet, RTN_UNICAST, RT_TABLE_MAIN, 0, RTNH_F_LINKDOWN)},
         "203.0.113.5",
         false},
        {"a dead path gives way to another",
         {route("0.0.0.0/0", kNoCarrier),
          route("0.0.0.0/0", kEthernet, RTN_UNICAST, RT_TABLE_MAIN, 600)},
         "203.0.113.5",
         true},
        {"a longer unreachable prefix wins over the default",
         {route("0.0.0.0/0"), route("203.0.113.0/24", 0, RTN_UNREACHABLE)},
         "203.0.113.5",
         false},
        {"beside it the default still carries",
         {route("0.0.0.0/0"), route("203.0.113.0/24", 0, RTN_UNREACHABLE)},
         "203.0.114.5",
         true},
        {"blackhole", {route("0.0.0.0/0", 0, RTN_BLACKHOLE)}, "203.0.113.5", false},
        {"prohibit", {route("0.0.0.0/0", 0, RTN_PROHIBIT)}, "203.0.113.5", false},
        {"throw", {route("0.0.0.0/0", 0, RTN_THROW)}, "203.0.113.5", false},
        {"lower metric wins among equal prefixes: unreachable",
         {route("::/0", kEthernet, RTN_UNICAST, RT_TABLE_MAIN, 1024),
          route("::/0", 0, RTN_UNREACHABLE, RT_TABLE_MAIN, 10)},
         "2001:db8::5",
         false},
        {"lower metric wins among equal prefixes: unicast",
         {route("::/0", kEthernet, RTN_UNICAST, RT_TABLE_MAIN, 10),
          route("::/0", 0, RTN_UNREACHABLE, RT_TABLE_MAIN, 1024)},
         "2001:db8::5",
         true},
        {"a route in any table keeps the host reachable",
         {route("100.64.0.0/10", 0, RTN_UNREACHABLE),
          route("100.64.0.0/10", kUnlisted, RTN_UNICAST, kOtherTable)},
         "100.100.1.1",
         true},
        {"IPv4-mapped IPv6 address follows the IPv4 routes",
         {route("10.0.0.0/8")},
         "::ffff:10.1.2.3",
         true},
        {"IPv4-mapped IPv6 address without an IPv4 route",
         {route("::/0")},
         "::ffff:10.1.2.3",
         false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ondara::isAddressReachable(snapshotWith(c.routes), address(c.host)), c.reachable)
            << c.what;
    }
}

TEST(NetworkSnapshot, MultipathRoutesNeedOneUsableNextHop) {
    NetworkRoute multipath = route("0.0.0.0/0");
    multipath.nextHops = {{kNoCarrier, 0}, {kEthernet, RTNH_F_DEAD}};
    EXPECT_FALSE(ondara::isAddressReachable(snapshotWith({multipath}), address("203.0.113.5")));
    multipath.nextHops.push_back({kEthernet, 0});
    EXPECT_TRUE(ondara::isAddressReachable(snapshotWith({multipath}), address("203.0.113.5")));
    // A route that names no next hop at all is taken as it is.
    multipath.nextHops.clear();
    EXPECT_TRUE(ondara::isAddressReachable(snapshotWith({multipath}), address("203.0.113.5")));
}

TEST(NetworkSnapshot, AHostNeedsOneReachableAddress) {
    const NetworkSnapshot snapshot = snapshotWith({route("10.0.0.0/8")});
    const std::vector<NetworkAddress> both = {address("2001:db8::5"), address("10.0.0.5")};
    const std::vector<NetworkAddress> neither = {address("2001:db8::5"), address("11.0.0.5")};
    EXPECT_TRUE(ondara::isHostReachable(snapshot, both));
    EXPECT_FALSE(ondara::isHostReachable(snapshot, neither));
    EXPECT_FALSE(ondara::isHostReachable(snapshot, {}));
    EXPECT_FALSE(ondara::isAddressReachable(snapshot, NetworkAddress()));
}

TEST(NetworkAddress, TextsSocketAddressesAndBytes) {
    EXPECT_EQ(address("127.1").string(), "127.0.0.1");
    EXPECT_EQ(address("127.1").family(), AF_INET);
    EXPECT_EQ(address("2001:DB8::1").string(), "2001:db8::1");
    EXPECT_EQ(address("2001:DB8::1").family(), AF_INET6);
    EXPECT_FALSE(NetworkAddress::fromText("box"));
    EXPECT_EQ(address("::ffff:10.1.2.3").unmapped(), address("10.1.2.3"));
    EXPECT_EQ(address("::10.1.2.3").unmapped(), address("::10.1.2.3"));
    EXPECT_EQ(NetworkAddress().string(), "<no address>");

    const sockaddr_in6 ipv6 = KTRIPv6Address::initWithString("fe80::1")->socketAddress();
    EXPECT_EQ(
        NetworkAddress::fromSocketAddress(reinterpret_cast<const sockaddr*>(&ipv6), sizeof ipv6),
        address("fe80::1"));
    const uint8_t four[] = {192, 0, 2, 1};
    EXPECT_EQ(NetworkAddress::fromBytes(AF_INET, four), address("192.0.2.1"));
    EXPECT_FALSE(NetworkAddress::fromBytes(AF_INET6, four));
    EXPECT_FALSE(NetworkAddress::fromBytes(AF_UNSPEC, {}));
}

TEST(NetworkAddress, PrefixesMatchBitByBitWithinOneFamily) {
    EXPECT_TRUE(address("10.1.2.3").matchesPrefix(address("0.0.0.0"), 0));
    EXPECT_TRUE(address("10.1.2.3").matchesPrefix(address("10.1.2.3"), 32));
    EXPECT_FALSE(address("10.1.2.3").matchesPrefix(address("10.1.2.3"), 33));
    EXPECT_FALSE(address("10.1.2.3").matchesPrefix(address("::"), 0));
    EXPECT_TRUE(address("10.1.2.3").matchesPrefix(address("10.1.2.2"), 31));
    EXPECT_FALSE(address("10.1.2.3").matchesPrefix(address("10.1.2.2"), 32));
    EXPECT_FALSE(NetworkAddress().matchesPrefix(NetworkAddress(), 0));
}

} // namespace
