#include "system/AddressNames.h"

#include <algorithm>
#include <exception>
#include <optional>

#include "system/NetworkAddress.h"

namespace ondara {

namespace {

// An address text, its zone ("%eth0") aside: look-ups answer without it.
std::optional<NetworkAddress> addressOf(const std::string& text) {
    return NetworkAddress::fromText(text.substr(0, text.find('%')));
}

ResolverAnswer ask(const ResolverFunction& resolver, ResolverQuery query) {
    try {
        return resolver(query);
    } catch (const std::exception&) {
        return {}; // as a name service that knows nothing
    }
}

} // namespace

std::vector<std::string> namesLeadingBackTo(const ResolverFunction& resolver,
                                            const std::string& address) {
    const auto wanted = addressOf(address);
    if (!wanted || !resolver) {
        return {};
    }
    std::vector<std::string> names;
    for (const auto& name : ask(resolver, {ResolverQuery::Kind::address, address}).names) {
        if (addressOf(name) || std::find(names.begin(), names.end(), name) != names.end()) {
            continue;
        }
        const auto found = ask(resolver, {ResolverQuery::Kind::name, name}).addresses;
        if (std::any_of(found.begin(), found.end(),
                        [&](const std::string& text) { return addressOf(text) == wanted; })) {
            names.push_back(name);
        }
    }
    return names;
}

} // namespace ondara
