#include "system/MulticastDnsLookUp.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/simple-watch.h>

#include <algorithm>
#include <cctype>
#include <chrono>

#include "system/AvahiAddressText.h"

namespace ondara {

namespace {

// Avahi answers or gives up well within this.
constexpr auto kLongestLookUp = std::chrono::seconds(10);
constexpr int kPollMilliseconds = 100;

struct LookUp {
    std::vector<std::string> addresses;
    int pending = 0;
};

void answered(AvahiHostNameResolver* resolver, AvahiIfIndex interface, AvahiProtocol,
              AvahiResolverEvent event, const char*, const AvahiAddress* address,
              AvahiLookupResultFlags, void* context) {
    auto& lookUp = *static_cast<LookUp*>(context);
    if (event == AVAHI_RESOLVER_FOUND && address != nullptr) {
        const std::string text = avahiAddressText(*address, interface);
        if (std::find(lookUp.addresses.begin(), lookUp.addresses.end(), text) ==
            lookUp.addresses.end()) {
            lookUp.addresses.push_back(text);
        }
    }
    --lookUp.pending;
    avahi_host_name_resolver_free(resolver);
}

} // namespace

bool isMulticastDnsName(const std::string& name) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return lower.size() > 6 && (lower.ends_with(".local") || lower.ends_with(".local."));
}

std::vector<std::string> multicastDnsAddressesOf(const std::string& name) {
    AvahiSimplePoll* poll = avahi_simple_poll_new();
    if (poll == nullptr) {
        return {};
    }
    int error = 0;
    AvahiClient* client = avahi_client_new(avahi_simple_poll_get(poll), AvahiClientFlags(0),
                                           nullptr, nullptr, &error);
    LookUp lookUp;
    if (client != nullptr) {
        for (const AvahiProtocol protocol : {AVAHI_PROTO_INET, AVAHI_PROTO_INET6}) {
            if (avahi_host_name_resolver_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                             name.c_str(), protocol, AvahiLookupFlags(0), &answered,
                                             &lookUp) != nullptr) {
                ++lookUp.pending;
            }
        }
        const auto end = std::chrono::steady_clock::now() + kLongestLookUp;
        while (lookUp.pending > 0 && std::chrono::steady_clock::now() < end &&
               avahi_simple_poll_iterate(poll, kPollMilliseconds) >= 0) {
        }
        avahi_client_free(client); // with any resolver still at work
    }
    avahi_simple_poll_free(poll);
    // IPv4 first, as the system's resolver orders them here.
    std::stable_partition(
        lookUp.addresses.begin(), lookUp.addresses.end(),
        [](const std::string& text) { return text.find(':') == std::string::npos; });
    return lookUp.addresses;
}

} // namespace ondara
