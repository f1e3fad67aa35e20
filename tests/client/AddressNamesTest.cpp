#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "system/AddressNames.h"

namespace {

using ondara::ResolverAnswer;
using ondara::ResolverQuery;

// A name service of fixed answers: reverse look-ups by address, forward
// ones by name.
ondara::ResolverFunction nameService(std::map<std::string, std::vector<std::string>> reverse,
                                     std::map<std::string, std::vector<std::string>> forward) {
    return [reverse, forward](const ResolverQuery& query) {
        ResolverAnswer answer;
        if (query.kind == ResolverQuery::Kind::address && reverse.contains(query.text)) {
            answer.names = reverse.at(query.text);
        } else if (query.kind == ResolverQuery::Kind::name && forward.contains(query.text)) {
            answer.addresses = forward.at(query.text);
        } else if (query.text == "broken.lan") {
            throw std::runtime_error("the name service broke down");
        }
        return answer;
    };
}

TEST(AddressNames, OnlyNamesThatLeadBackToTheAddressAreKept) {
    const auto resolver = nameService(
        {{"192.0.2.7", {"mini.lan", "old.lan", "nowhere.lan", "192.0.2.7", "broken.lan"}},
         {"fe80::7%eth0", {"mini6.lan"}},
         {"192.0.2.8", {"192.0.2.8"}}},
        {{"mini.lan", {"198.51.100.1", "192.0.2.7"}},
         {"old.lan", {"192.0.2.99"}},
         {"mini6.lan", {"fe80::7"}}});
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        // A name for another address, one for none, the address itself
        // standing as a name, a name service that fails: all left out.
        {"192.0.2.7", {"mini.lan"}},
        // A link-local address with its zone: the look-up answers without.
        {"fe80::7%eth0", {"mini6.lan"}},
        {"192.0.2.8", {}},
        {"192.0.2.9", {}},
        {"not an address", {}},
    };
    for (const auto& [address, names] : cases) {
        EXPECT_EQ(ondara::namesLeadingBackTo(resolver, address), names) << address;
    }
    EXPECT_TRUE(ondara::namesLeadingBackTo(nullptr, "192.0.2.7").empty());
}

} // namespace
