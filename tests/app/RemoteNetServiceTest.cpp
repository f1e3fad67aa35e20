#include <gtest/gtest.h>

#include <kj/async-io.h>

#include "messaging/KTRKJRunLoop.h"
#include "system/RemoteServiceBrowser.h"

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

TEST(RemoteServiceBrowser, ARemovedDomainTakesItsServicesAlong) {
    auto io = kj::setupAsyncIo();
    KTRKJRunLoop runLoop(io);
    int changes = 0;
    RemoteServiceBrowser browser(runLoop, "_ondaranet._tcp.", [&changes] { ++changes; });
    const auto service = [](const char* name, const char* domain) {
        KTRRemoteNetService found;
        found.name = name;
        found.domain = domain;
        return found;
    };
    browser.applyDomain("example.org", false);
    browser.applyDomain("example.net", false);
    browser.applyDomain("example.org", false); // found again: listed once
    for (const auto& found : {service("A:a", "local"), service("B:b", "example.org"),
                              service("C:c", "example.net"), service("D:d", "example.org")}) {
        browser.apply(found, false);
    }
    browser.applyDomain("example.org", true);
    EXPECT_EQ(browser.browsedDomains(), std::vector<std::string>{"example.net"});
    std::vector<std::string> names;
    for (const auto& found : browser.foundServices()) {
        names.push_back(found.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"A:a", "C:c"}));
    EXPECT_EQ(changes, 8);
}

} // namespace
