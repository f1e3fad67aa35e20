#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <optional>
#include <string>

#include "system/KTRIPv4Address.h"
#include "system/KTRIPv6Address.h"

namespace {

using namespace std::string_literals;

std::optional<std::string> ipv4Text(std::string_view text) {
    const auto address = KTRIPv4Address::initWithString(text);
    return address ? std::optional(address->string()) : std::nullopt;
}

TEST(KTRIPv4Address, ParsesTheFormsOfTheAddressParser) {
    struct Case {
        std::string text;
        std::optional<std::string> address;
    };
    const Case cases[] = {
        {"10.0.1.3", "10.0.1.3"},
        {"255.255.255.255", "255.255.255.255"},
        {"0.0.0.0", "0.0.0.0"},
        // The abbreviated, octal and hexadecimal forms of the BSD parser.
        {"127.1", "127.0.0.1"},
        {"10.1.2", "10.1.0.2"},
        {"167772161", "10.0.0.1"},
        {"0x7f.1", "127.0.0.1"},
        {"010.0.0.1", "8.0.0.1"},
        {"10.0.1.300", std::nullopt},
        {"256.1.1.1", std::nullopt},
        {"1.2.3.4.5", std::nullopt},
        {"", std::nullopt},
        {"host.example.com", std::nullopt},
        {"::1", std::nullopt},
        // The C parser would stop at a NUL or a blank and take the rest for
        // nothing; such text is no address.
        {"10.0.0.1 junk", std::nullopt},
        {"10.0.0.1\n", std::nullopt},
        {" 10.0.0.1", std::nullopt},
        {"10.0.0.1\0junk"s, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ipv4Text(c.text), c.address) << '"' << c.text << '"';
        EXPECT_EQ(KTRIPv4Address::isValidAddress(c.text), c.address.has_value()) << c.text;
    }
}

TEST(KTRIPv4Address, NetMasksAreOnesThenZeros) {
    // "255.255.0" is the abbreviated form of 255.255.0.0.
    const std::pair<const char*, bool> cases[] = {
        {"255.255.240.0", true},    {"255.0.255.0", false},    {"0.0.0.0", true},
        {"255.255.255.255", true},  {"255.255.255.254", true}, {"128.0.0.0", true},
        {"255.255.255.253", false}, {"0.255.255.255", false},  {"255.255.0", true},
        {"255.255.1", false},       {"mask", false},
    };
    for (const auto& [text, isMask] : cases) {
        EXPECT_EQ(KTRIPv4Address::isValidNetMask(text), isMask) << text;
    }
}

TEST(KTRIPv4Address, DefaultNetMaskFollowsTheAddressClass) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"10.1.2.3", "255.0.0.0"},      {"127.0.0.1", "255.0.0.0"},
        {"128.0.0.1", "255.255.0.0"},   {"172.16.5.4", "255.255.0.0"},
        {"191.255.0.1", "255.255.0.0"}, {"192.168.1.1", "255.255.255.0"},
        {"223.1.1.1", "255.255.255.0"}, {"224.0.0.1", std::nullopt},
        {"230.1.1.1", std::nullopt},    {"no address", std::nullopt},
    };
    for (const auto& [text, mask] : cases) {
        const auto answer = KTRIPv4Address::defaultNetMaskForAddress(text);
        EXPECT_EQ(answer ? std::optional(answer->string()) : std::nullopt, mask) << text;
    }
}

TEST(KTRIPv4Address, NetworkNumbersBecomeAddressesWithHostPartZero) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"10", "10.0.0.0"},
        {"172.16", "172.16.0.0"},
        {"192.168.1", "192.168.1.0"},
        {"0x0a", "10.0.0.0"},
        {"", std::nullopt},
        {"not a network", std::nullopt},
        {"255.255.255.255", std::nullopt}, // the all-ones value means failure
    };
    for (const auto& [text, network] : cases) {
        const auto answer = KTRIPv4Address::initAsNetworkAddressWithString(text);
        EXPECT_EQ(answer ? std::optional(answer->string()) : std::nullopt, network) << text;
    }
}

TEST(KTRIPv4Address, KnownNetworkNamesComeFromTheNetworksDatabase) {
    EXPECT_FALSE(KTRIPv4Address::networkAddressWithKnownName(""));
    EXPECT_FALSE(KTRIPv4Address::networkAddressWithKnownName("no-such-network-ondara"));
    EXPECT_FALSE(KTRIPv4Address::networkAddressWithKnownName("loopback\0x"s));
}

TEST(KTRIPv4Address, RawAddressesAndSocketAddresses) {
    const auto address = *KTRIPv4Address::initWithString("192.0.2.1");
    EXPECT_EQ(address.rawAddressInHostByteOrder(), 0xC0000201u);
    EXPECT_EQ(address.rawAddress(), htonl(0xC0000201u));
    EXPECT_EQ(KTRIPv4Address::withRawAddress(address.rawAddress()), address);
    EXPECT_EQ(address.description(), "192.0.2.1");

    const sockaddr_in record = address.socketAddress();
    EXPECT_EQ(record.sin_family, AF_INET);
    EXPECT_EQ(record.sin_port, 0);
    EXPECT_EQ(record.sin_addr.s_addr, address.rawAddress());
    const auto* generic = reinterpret_cast<const sockaddr*>(&record);
    EXPECT_EQ(KTRIPv4Address::initWithSocketAddress(generic, sizeof record), address);
    // Too short, or of another family.
    EXPECT_FALSE(KTRIPv4Address::initWithSocketAddress(generic, sizeof record - 1));
    EXPECT_FALSE(KTRIPv4Address::initWithSocketAddress(nullptr, sizeof record));
    const sockaddr_in6 ipv6 = KTRIPv6Address::initWithString("::1")->socketAddress();
    EXPECT_FALSE(KTRIPv4Address::initWithSocketAddress(reinterpret_cast<const sockaddr*>(&ipv6),
                                                       sizeof ipv6));
}

TEST(KTRIPv4Address, EqualityComparesTheAddress) {
    EXPECT_EQ(*KTRIPv4Address::initWithString("127.1"),
              *KTRIPv4Address::initWithString("127.0.0.1"));
    EXPECT_NE(*KTRIPv4Address::initWithString("10.0.0.1"),
              *KTRIPv4Address::initWithString("10.0.0.2"));
}

TEST(KTRIPv6Address, ParsesAndFormatsTheStandardText) {
    struct Case {
        std::string text;
        std::optional<std::string> formatted;
    };
    const Case cases[] = {
        {"::1", "::1"},
        {"::", "::"},
        {"fe80:0:0:0:0:0:0:1", "fe80::1"},
        {"2001:DB8::A", "2001:db8::a"},
        {"::ffff:10.0.0.1", "::ffff:10.0.0.1"},
        {"1111:2222:3333:4444:5555:6666:7777:8888", "1111:2222:3333:4444:5555:6666:7777:8888"},
        {"fe80::1%eth0", std::nullopt},
        {"1:2:3:4:5:6:7:8:9", std::nullopt},
        {"2001:db8::g", std::nullopt},
        {"10.0.0.1", std::nullopt},
        {"", std::nullopt},
        {"::1 ", std::nullopt},
        {"::1\0::2"s, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto address = KTRIPv6Address::initWithString(c.text);
        EXPECT_EQ(address ? std::optional(address->string()) : std::nullopt, c.formatted)
            << '"' << c.text << '"';
        EXPECT_EQ(KTRIPv6Address::isValidAddress(c.text), c.formatted.has_value()) << c.text;
    }
}

TEST(KTRIPv6Address, RawAddressesAndSocketAddresses) {
    const auto address = *KTRIPv6Address::initWithString("2001:db8::1:2");
    const KTRIPv6Address::Bytes expected{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0,
                                         0,    0,    0,    0,    0, 1, 0, 2};
    EXPECT_EQ(address.rawAddress(), expected);
    EXPECT_EQ(KTRIPv6Address::withRawAddress(expected), address);
    EXPECT_NE(*KTRIPv6Address::initWithString("2001:db8::1:3"), address);

    const sockaddr_in6 record = address.socketAddress();
    EXPECT_EQ(record.sin6_family, AF_INET6);
    EXPECT_EQ(record.sin6_port, 0);
    const auto* generic = reinterpret_cast<const sockaddr*>(&record);
    EXPECT_EQ(KTRIPv6Address::initWithSocketAddress(generic, sizeof record), address);
    EXPECT_FALSE(KTRIPv6Address::initWithSocketAddress(generic, sizeof(sockaddr_in)));
    const sockaddr_in ipv4 = KTRIPv4Address::initWithString("10.0.0.1")->socketAddress();
    EXPECT_FALSE(KTRIPv6Address::initWithSocketAddress(reinterpret_cast<const sockaddr*>(&ipv4),
                                                       sizeof ipv4));
}

} // namespace
