#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>

#include "system/HostAndPort.h"

namespace {

using ondara::HostAndPort;
using ondara::PortUse;

constexpr uint16_t kDefault = 37037;

struct Case {
    std::string text;
    std::optional<uint16_t> defaultPort;
    PortUse use;
    std::variant<HostAndPort, std::string> expected; // a message: the start of the one given
};

TEST(HostAndPort, ReadsNamesAddressesAndPorts) {
    const Case cases[] = {
        {"imac.local", kDefault, PortUse::Connect, HostAndPort{"imac.local", kDefault}},
        {"imac.local.", kDefault, PortUse::Connect, HostAndPort{"imac.local.", kDefault}},
        {"build_host-2:4000", kDefault, PortUse::Connect, HostAndPort{"build_host-2", 4000}},
        {"192.0.2.7:65535", kDefault, PortUse::Connect, HostAndPort{"192.0.2.7", 65535}},
        {"[::1]:9100", std::nullopt, PortUse::Listen, HostAndPort{"::1", 9100}},
        {"[::1]", kDefault, PortUse::Connect, HostAndPort{"::1", kDefault}},
        {"[fe80::1%eth0]:65535", std::nullopt, PortUse::Listen, HostAndPort{"fe80::1%eth0", 65535}},
        // An IPv6 address alone: its colons name no port.
        {"::1", kDefault, PortUse::Connect, HostAndPort{"::1", kDefault}},
        {"2001:db8::1:9100", kDefault, PortUse::Connect, HostAndPort{"2001:db8::1:9100", kDefault}},
        {"localhost:0", std::nullopt, PortUse::Listen, HostAndPort{"localhost", 0}},
        {"127.0.0.1:09100", std::nullopt, PortUse::Listen, HostAndPort{"127.0.0.1", 9100}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ondara::parseHostAndPort(c.text, c.defaultPort, c.use), c.expected) << c.text;
    }
}

TEST(HostAndPort, RefusesEverythingElseAndSaysWhy) {
    const Case cases[] = {
        {"", kDefault, PortUse::Connect, "no host given"},
        {":9100", kDefault, PortUse::Connect, "no host given in \":9100\""},
        {"127.0.0.1", std::nullopt, PortUse::Listen, "no port given in \"127.0.0.1\" (HOST:PORT)"},
        {"::1:9100", std::nullopt, PortUse::Listen, "an IPv6 address takes brackets"},
        {"127.0.0.1:", kDefault, PortUse::Connect, "invalid port \"\" (1 to 65535)"},
        {"host:0", kDefault, PortUse::Connect, "invalid port \"0\" (1 to 65535)"},
        {"host:65536", std::nullopt, PortUse::Listen, "invalid port \"65536\" (0 to 65535)"},
        {"host:+80", kDefault, PortUse::Connect, "invalid port \"+80\""},
        {"host:http", kDefault, PortUse::Connect, "invalid port \"http\""},
        {"host:123456", kDefault, PortUse::Connect, "invalid port \"123456\""},
        {"[127.0.0.1]:9100", kDefault, PortUse::Connect, "\"127.0.0.1\" is no IPv6 address"},
        {"[::1", kDefault, PortUse::Connect, "an IPv6 address in brackets lacks its \"]\""},
        {"[::1]9100", kDefault, PortUse::Connect, "only \":PORT\" may follow \"]\""},
        {"[fe80::1%]:80", kDefault, PortUse::Connect, "\"fe80::1%\" is no IPv6 address"},
        {"[fe80::1%a/b]:80", kDefault, PortUse::Connect, "\"fe80::1%a/b\" is no IPv6 address"},
        {"a/b:80", kDefault, PortUse::Connect, "\"a/b\" is no host name or IP address"},
        // No address form of another library.
        {"unix:/run/ondara.sock", kDefault, PortUse::Connect, "invalid port \"/run/ondara.sock\""},
        {"a b", kDefault, PortUse::Connect, "\"a b\" is no host name"},
        {"imac..local", kDefault, PortUse::Connect, "\"imac..local\" is no host name"},
        {"-imac", kDefault, PortUse::Connect, "\"-imac\" is no host name"},
        {"bell\x07:80", kDefault, PortUse::Connect, "\"bell\\x07\" is no host name"},
        {std::string(64, 'a') + ".local", kDefault, PortUse::Connect, "\"aaaa"},
    };
    for (const auto& c : cases) {
        const auto parsed = ondara::parseHostAndPort(c.text, c.defaultPort, c.use);
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.text;
        EXPECT_TRUE(std::get<std::string>(parsed).starts_with(std::get<std::string>(c.expected)))
            << c.text << ": " << std::get<std::string>(parsed);
    }
}

TEST(HostAndPort, AHostIsANameOrAnAddressAndNothingMore) {
    for (const char* host : {"imac.local", "imac", "192.0.2.7", "::1", "fe80::1%eth0",
                             "2001:db8::ff00:42:8329", "xn--bcher-kva.example"}) {
        EXPECT_TRUE(ondara::isHostText(host)) << host;
    }
    const std::string longName = std::string(63, 'a') + "." + std::string(63, 'b') + "." +
                                 std::string(63, 'c') + "." + std::string(61, 'd');
    EXPECT_TRUE(ondara::isHostText(longName)) << "253 characters";
    for (const std::string& text :
         {std::string(), std::string("imac:37037"), std::string("[::1]"), std::string("unix:/path"),
          std::string("imac "), std::string(" imac"), longName + "e", std::string("a\0b", 3),
          std::string("imac-.local"), std::string(".")}) {
        EXPECT_FALSE(ondara::isHostText(text)) << text;
    }
}

} // namespace
