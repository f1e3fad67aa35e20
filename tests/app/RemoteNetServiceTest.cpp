#include <gtest/gtest.h>

#include "system/KTRRemoteNetService.h"
#include "system/RemoteServiceList.h"

namespace {

TEST(KTRRemoteNetService, TheInstanceNameSplitsAtTheFirstDelimiter) {
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"C07DC1234EUH:Mac Pro", "C07DC1234EUH", "Mac Pro"},
        {"C07DC1234EUH:Lab: Mac Pro", "C07DC1234EUH", "Lab: Mac Pro"},
        {"no delimiter", "", "no delimiter"},
        {":", "", ""},
    };
    for (const auto& [name, detail, computer] : cases) {
        KTRRemoteNetService service;
        service.name = name;
        EXPECT_EQ(service.detailString(), detail) << name;
        EXPECT_EQ(service.computerName(), computer) << name;
    }
}

TEST(KTRRemoteNetService, TheAddressShowsOnceResolvedAndSeveralAsMultiple) {
    KTRRemoteNetService service;
    service.addresses = {"192.0.2.7"};
    EXPECT_EQ(service.addressPresentation(), "");
    service.isResolved = true;
    EXPECT_EQ(service.addressPresentation(), "192.0.2.7");
    service.addresses.push_back("192.0.2.8");
    EXPECT_EQ(service.addressPresentation(), "-multiple-");
    service.addresses.clear();
    EXPECT_EQ(service.addressPresentation(), "");
}

// The paths of one service as Avahi reports them: two interfaces, IPv4 (0)
// and IPv6 (1) on each.
constexpr int kWired = 2, kWireless = 3, kIPv4 = 0, kIPv6 = 1;

std::vector<std::string> namesOf(const RemoteServiceList& list) {
    std::vector<std::string> names;
    for (const auto& service : list.services()) {
        names.push_back(service.name + "@" + service.domain);
    }
    return names;
}

TEST(RemoteServiceList, AServiceStaysWhileOnePathIsLeftAndShowsEveryAddressOnce) {
    RemoteServiceList list;
    for (const int interface : {kWired, kWireless}) {
        for (const int protocol : {kIPv4, kIPv6}) {
            EXPECT_TRUE(list.addPath("S1:mini", "local", interface, protocol));
        }
    }
    EXPECT_FALSE(list.addPath("S1:mini", "local", kWired, kIPv4)) << "a path is listed once";
    ASSERT_EQ(list.services().size(), 1U);
    const auto& service = list.services()[0];
    EXPECT_FALSE(service.isResolved);
    EXPECT_EQ(service.paths.size(), 4U);

    EXPECT_TRUE(list.resolvePath("S1:mini", "local", kWired, kIPv6, "fd00::7", 4000));
    EXPECT_EQ(service.addressPresentation(), "fd00::7");
    EXPECT_TRUE(list.resolvePath("S1:mini", "local", kWired, kIPv4, "10.0.0.7", 4000));
    // The same computer's address on the other interface is no new address.
    EXPECT_FALSE(list.resolvePath("S1:mini", "local", kWireless, kIPv4, "10.0.0.7", 4000));
    EXPECT_EQ(service.addresses, (std::vector<std::string>{"10.0.0.7", "fd00::7"}));
    EXPECT_EQ(service.addressPresentation(), "-multiple-");
    EXPECT_EQ(service.port, 4000);

    // The wired link goes down: the service is still there on the other.
    list.removePath("S1:mini", "local", kWired, kIPv4);
    list.removePath("S1:mini", "local", kWired, kIPv6);
    ASSERT_EQ(list.services().size(), 1U);
    EXPECT_EQ(list.services()[0].addresses, std::vector<std::string>{"10.0.0.7"});
    EXPECT_EQ(list.services()[0].addressPresentation(), "10.0.0.7");
    list.removePath("S1:mini", "local", kWireless, kIPv6);
    list.removePath("S1:mini", "local", kWireless, kIPv4);
    EXPECT_TRUE(list.services().empty());
}

TEST(RemoteServiceList, UnresolvedOnlyWhenEveryPathFailedAndLateAnswersChangeNothing) {
    RemoteServiceList list;
    list.addPath("S1:mini", "local", kWired, kIPv4);
    list.addPath("S1:mini", "local", kWired, kIPv6);
    EXPECT_FALSE(list.failPath("S1:mini", "local", kWired, kIPv6)) << "one path is left";
    EXPECT_FALSE(list.services()[0].hasFailed());
    list.resolvePath("S1:mini", "local", kWired, kIPv4, "10.0.0.7", 4000);
    EXPECT_TRUE(list.services()[0].isResolved);
    EXPECT_TRUE(list.failPath("S1:mini", "local", kWired, kIPv4)) << "every path failed now";
    EXPECT_FALSE(list.services()[0].isResolved);
    EXPECT_TRUE(list.services()[0].addresses.empty());

    // Gone: what comes for it later does not bring it back.
    list.removePath("S1:mini", "local", kWired, kIPv4);
    list.removePath("S1:mini", "local", kWired, kIPv6);
    EXPECT_FALSE(list.resolvePath("S1:mini", "local", kWired, kIPv4, "10.0.0.7", 4000));
    EXPECT_FALSE(list.failPath("S1:mini", "local", kWired, kIPv6));
    list.removePath("S1:mini", "local", kWired, kIPv6);
    EXPECT_TRUE(list.services().empty());
    // Nor does an answer for a path that was never found.
    list.addPath("S2:imac", "local", kWired, kIPv4);
    list.resolvePath("S2:imac", "local", kWireless, kIPv4, "10.0.0.8", 1);
    EXPECT_FALSE(list.services()[0].isResolved);
}

TEST(RemoteServiceList, ServicesAreKnownByNameAndDomainAndARemovedDomainTakesItsOwn) {
    RemoteServiceList list;
    for (const auto& [name, domain] :
         {std::pair("A:a", "local"), std::pair("B:b", "example.org"),
          std::pair("A:a", "example.org"), std::pair("C:c", "example.net")}) {
        list.addPath(name, domain, kWired, kIPv4);
    }
    list.removeDomain("example.org");
    EXPECT_EQ(namesOf(list), (std::vector<std::string>{"A:a@local", "C:c@example.net"}));
}

TEST(RemoteServiceList, TheNamesOfItsAddressesComeWithEveryServiceInTheirOrder) {
    RemoteServiceList list;
    list.addPath("S1:mini", "local", kWired, kIPv4);
    list.addPath("S1:mini", "local", kWired, kIPv6);
    list.addPath("S2:imac", "local", kWired, kIPv4);
    list.resolvePath("S1:mini", "local", kWired, kIPv6, "fd00::7", 1);
    list.resolvePath("S1:mini", "local", kWired, kIPv4, "10.0.0.7", 1);
    list.resolvePath("S2:imac", "local", kWired, kIPv4, "10.0.0.8", 1);
    list.setNamesOfAddress("fd00::7", {"mini.lan", "mini6.lan"});
    list.setNamesOfAddress("10.0.0.7", {"mini.lan"});
    EXPECT_EQ(list.services()[0].hostNames, (std::vector<std::string>{"mini.lan", "mini6.lan"}));
    EXPECT_TRUE(list.services()[1].hostNames.empty());
}

} // namespace
