#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <mutex>
#include <thread>

#include "system/KTRHost.h"
#include "tests/client/ResolverFixtures.h"
#include "tests/support/LogCapture.h"

namespace {

using ondara::ResolverAnswer;
using ondara::ResolverQuery;
using Strings = std::vector<std::string>;

TEST(KTRHost, NameChoiceFollowsTheResolversNames) {
    struct Case {
        Strings names;
        std::optional<std::string> shortest;
        std::optional<std::string> longest;
        std::string best;
        bool isLocalHost;
    };
    const Case cases[] = {
        {{"s", "longer.example.com", "mid.example"}, "s", "longer.example.com", "s", false},
        // Ties go to the first.
        {{"abc", "xyz"}, "abc", "abc", "abc", false},
        // Address texts and "localhost" are no host names, unless nothing else is there.
        {{"localhost", "10.0.0.1", "::1", "studio"}, "studio", "studio", "studio", true},
        {{"127.0.0.1", "localhost"}, "127.0.0.1", "127.0.0.1", "127.0.0.1", true},
        // A Bonjour name gives way to an ordinary one, even a longer one.
        {{"studio.local", "studio.example.com"},
         "studio.local",
         "studio.example.com",
         "studio.example.com",
         false},
        {{"mini.local", "mini.lan.example", "x.local", "localhost"},
         "x.local",
         "mini.lan.example",
         "mini.lan.example",
         true},
        {{"only.local"}, "only.local", "only.local", "only.local", false},
        // The name is the place where the suffix is looked for, not inside a name.
        {{"local.example", "a.localnet"}, "a.localnet", "local.example", "a.localnet", false},
    };
    for (const Case& c : cases) {
        const KTRHost host(c.names, {"192.0.2.1"}, {});
        EXPECT_EQ(host.shortestName(), c.shortest) << host.description();
        EXPECT_EQ(host.longestName(), c.longest) << host.description();
        EXPECT_EQ(host.bestRepresentation(), c.best) << host.description();
        EXPECT_EQ(host.isLocalHost(), c.isLocalHost) << host.description();
    }
}

TEST(KTRHost, HostsWithoutNamesShowAnAddressBeyondLoopback) {
    struct Case {
        Strings ipv4;
        Strings ipv6;
        std::string best;
    };
    const Case cases[] = {
        {{"127.0.0.1", "192.0.2.9"}, {"2001:db8::1"}, "192.0.2.9"},
        {{"127.0.0.1", "127.0.1.1"}, {"::1", "::", "2001:db8::5"}, "2001:db8::5"},
        {{"127.0.0.1"}, {"::1"}, "127.0.0.1"},
        {{}, {"::1"}, "::1"},
        {{}, {}, "<?>"},
    };
    for (const Case& c : cases) {
        const KTRHost host({}, c.ipv4, c.ipv6);
        EXPECT_EQ(host.bestRepresentation(), c.best) << host.description();
        EXPECT_FALSE(host.shortestName());
        EXPECT_FALSE(host.longestName());
    }
}

TEST(KTRHost, ListsAndDescription) {
    const KTRHost host({"box", "box.example.com"}, {"192.0.2.1", "10.0.0.1"}, {"2001:db8::1"});
    EXPECT_EQ(host.knownAddresses(), (Strings{"192.0.2.1", "10.0.0.1", "2001:db8::1"}));
    EXPECT_EQ(host.description(), "KTRHost: names: (box, box.example.com) IPv4: (192.0.2.1, "
                                  "10.0.0.1) IPv6: (2001:db8::1)\n");
    EXPECT_EQ(KTRHost().description(), "KTRHost: names: () IPv4: () IPv6: ()\n");
}

TEST(KTRHost, ResolverTimeIsSixSecondsAndOnlyPositiveValuesAreTaken) {
    ondara::NameService nameService;
    EXPECT_EQ(nameService.maximumResolverTime(), 6.0);
    for (const double rejected :
         {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        nameService.setMaximumResolverTime(rejected);
        EXPECT_EQ(nameService.maximumResolverTime(), 6.0) << rejected;
    }
    nameService.setMaximumResolverTime(0.5);
    EXPECT_EQ(nameService.maximumResolverTime(), 0.5);
}

using KTRHostLookup = ondara::test::ResolverTest;

TEST_F(KTRHostLookup, AnswersAreSortedIntoIPv4AndIPv6AndStrangeOnesAreLogged) {
    answerWith({{"box.example.com", "box"}, {"192.0.2.7", "2001:db8::7", "bogus", "10.0.0.7"}});
    ondara::test::LogCapture log;
    const auto host = KTRHost::initWithString("box", nameService_);
    ASSERT_TRUE(host);
    EXPECT_EQ(host->knownNames(), (Strings{"box.example.com", "box"}));
    EXPECT_EQ(host->knownIPv4Addresses(), (Strings{"192.0.2.7", "10.0.0.7"}));
    EXPECT_EQ(host->knownIPv6Addresses(), (Strings{"2001:db8::7"}));
    EXPECT_EQ(log.lines(), (Strings{"KTRHost: system returned strange address 'bogus'?\n"}));
}

TEST_F(KTRHostLookup, AddressTextsAreLookedUpAsAddressesAndTheRestAsNames) {
    std::mutex mutex;
    std::vector<std::pair<ResolverQuery::Kind, std::string>> asked;
    useResolver([&](const ResolverQuery& query) {
        const std::lock_guard lock(mutex);
        asked.emplace_back(query.kind, query.text);
        return ResolverAnswer{{"box"}, {"192.0.2.7"}};
    });
    for (const char* text :
         {"192.0.2.7", "127.1", "2001:db8::7", "box.example.com", "10.0.1.300", "fe80::1%eth0"}) {
        EXPECT_TRUE(KTRHost::initWithString(text, nameService_)) << text;
    }
    EXPECT_TRUE(KTRHost::localHost(nameService_));
    EXPECT_FALSE(KTRHost::initWithString("", nameService_)); // asks nobody
    using Kind = ResolverQuery::Kind;
    const std::lock_guard lock(mutex);
    EXPECT_EQ(asked, (std::vector<std::pair<Kind, std::string>>{{Kind::address, "192.0.2.7"},
                                                                {Kind::address, "127.1"},
                                                                {Kind::address, "2001:db8::7"},
                                                                {Kind::name, "box.example.com"},
                                                                {Kind::name, "10.0.1.300"},
                                                                {Kind::name, "fe80::1%eth0"},
                                                                {Kind::currentHost, ""}}));
}

TEST_F(KTRHostLookup, ALookUpNeedsANameAndAnAddress) {
    const std::pair<ResolverAnswer, bool> cases[] = {
        {{{"box"}, {"192.0.2.7"}}, true}, {{{"box"}, {"2001:db8::7"}}, true},
        {{{"box"}, {}}, false},           {{{}, {"192.0.2.7"}}, false},
        {{{"box"}, {"bogus"}}, false},    {{}, false},
    };
    ondara::test::LogCapture log;
    for (const auto& [answer, found] : cases) {
        answerWith(answer);
        EXPECT_EQ(KTRHost::initWithString("box", nameService_).has_value(), found);
        EXPECT_EQ(KTRHost::localHost(nameService_).has_value(), found);
    }
}

TEST_F(KTRHostLookup, ANameServiceThatThrowsFindsNothingAtOnce) {
    useResolver([](const ResolverQuery&) -> ResolverAnswer {
        throw std::runtime_error("name service broken");
    });
    // The clock stands still: the answer comes as soon as the thread ends.
    auto lookUp = std::async(std::launch::async,
                             [this] { return KTRHost::initWithString("box", nameService_); });
    ASSERT_EQ(lookUp.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "the caller waited for its time limit";
    EXPECT_FALSE(lookUp.get());
}

TEST_F(KTRHostLookup, ANameServiceThatDoesNotAnswerFailsAtTheLimit) {
    answerWith({{"box"}, {"192.0.2.7"}}, /*waitsAtGate=*/true);
    // The caller runs on a thread of its own and is gone, with everything it
    // owned, before the name service answers.
    EXPECT_FALSE(
        whileTheLimitPasses([this] { return KTRHost::initWithString("box", nameService_); }));
    EXPECT_EQ(ondara::runningResolverThreads(), 1);

    // The late answer lands in its own slot and is dropped (AddressSanitizer
    // watches); later look-ups are not disturbed.
    gate_->open();
    ASSERT_TRUE(ondara::test::resolverThreadsFinish());
    answerWith({{"other"}, {"192.0.2.8"}});
    const auto host = KTRHost::initWithString("other", nameService_);
    ASSERT_TRUE(host);
    EXPECT_EQ(host->knownNames(), (Strings{"other"}));
}

TEST_F(KTRHostLookup, ALateAnswerIsNeverTakenForTheNextQuestion) {
    const auto gate = gate_;
    auto slowAnswered = std::make_shared<std::atomic<bool>>(false);
    useResolver([gate, slowAnswered](const ResolverQuery& query) {
        if (query.text == "slow") {
            gate->pass();
            return ResolverAnswer{{"slow"}, {"192.0.2.1"}};
        }
        // The slow answer arrives while this one is being prepared.
        gate->open();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (ondara::runningResolverThreads() > 1 &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        *slowAnswered = ondara::runningResolverThreads() == 1;
        return ResolverAnswer{{"fast"}, {"192.0.2.2"}};
    });
    EXPECT_FALSE(
        whileTheLimitPasses([this] { return KTRHost::initWithString("slow", nameService_); }));
    const auto host = KTRHost::initWithString("fast", nameService_);
    ASSERT_TRUE(host);
    EXPECT_EQ(host->knownNames(), (Strings{"fast"}));
    EXPECT_EQ(host->knownIPv4Addresses(), (Strings{"192.0.2.2"}));
    EXPECT_TRUE(*slowAnswered) << "the slow answer did not come while the fast one was asked";
}

TEST(KTRHost, TheSystemsNameServiceKnowsThisComputer) {
    // No name service is asked for the current host: its own name and the
    // addresses of its interfaces.
    const ondara::NameService system;
    const auto local = KTRHost::localHost(system);
    ASSERT_TRUE(local);
    EXPECT_TRUE(local->isLocalHost());
    EXPECT_FALSE(local->knownNames().empty());
    const auto named = KTRHost::initWithString("localhost", system);
    ASSERT_TRUE(named) << "no entry for localhost in the hosts database";
    EXPECT_TRUE(named->isLocalHost());
    const Strings addresses = named->knownAddresses();
    EXPECT_TRUE(std::find(addresses.begin(), addresses.end(), "127.0.0.1") != addresses.end() ||
                std::find(addresses.begin(), addresses.end(), "::1") != addresses.end())
        << named->description();
}

TEST(KTRHost, LoopbackIsReachableAndAHostWithoutAddressesIsNot) {
    EXPECT_TRUE(KTRHost({"localhost"}, {"127.0.0.1"}, {}).canBeReachedWithoutIntervention());
    EXPECT_FALSE(KTRHost({"nowhere"}, {}, {}).canBeReachedWithoutIntervention());
}

} // namespace
