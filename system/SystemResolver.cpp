#include "system/SystemResolver.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "system/MulticastDnsLookUp.h"

namespace ondara {

namespace {

void addOnce(std::vector<std::string>& list, std::string text) {
    if (!text.empty() && std::find(list.begin(), list.end(), text) == list.end()) {
        list.push_back(std::move(text));
    }
}

// The numeric text of an IPv4 or IPv6 socket address (without a zone: the
// address classes read the plain form only); empty for other families.
std::string addressText(const sockaddr* address) {
    char text[INET6_ADDRSTRLEN] = {};
    const void* raw = nullptr;
    if (address->sa_family == AF_INET) {
        raw = &reinterpret_cast<const sockaddr_in*>(address)->sin_addr;
    } else if (address->sa_family == AF_INET6) {
        raw = &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
    } else {
        return {};
    }
    return inet_ntop(address->sa_family, raw, text, sizeof text) ? text : std::string();
}

struct AddrinfoDeleter {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};
using AddrinfoList = std::unique_ptr<addrinfo, AddrinfoDeleter>;

AddrinfoList lookUp(const std::string& text, int flags) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags;
    addrinfo* list = nullptr;
    if (getaddrinfo(text.c_str(), nullptr, &hints, &list) != 0) {
        return nullptr;
    }
    return AddrinfoList(list);
}

ResolverAnswer currentHost() {
    ResolverAnswer answer;
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) == 0) {
        addOnce(answer.names, name);
    }
    addOnce(answer.names, "localhost");
    ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) == 0) {
        for (const ifaddrs* entry = interfaces; entry != nullptr; entry = entry->ifa_next) {
            if (entry->ifa_addr != nullptr) {
                addOnce(answer.addresses, addressText(entry->ifa_addr));
            }
        }
        freeifaddrs(interfaces);
    }
    return answer;
}

ResolverAnswer hostNamed(const std::string& name) {
    ResolverAnswer answer;
    const AddrinfoList list = lookUp(name, AI_CANONNAME);
    if (!list) {
        // Without nss-mdns the C library knows no ".local" names: the
        // daemon that speaks multicast DNS is asked instead.
        if (isMulticastDnsName(name)) {
            answer.addresses = multicastDnsAddressesOf(name);
            if (!answer.addresses.empty()) {
                answer.names.push_back(name);
            }
        }
        return answer;
    }
    if (list->ai_canonname != nullptr) {
        addOnce(answer.names, list->ai_canonname);
    }
    addOnce(answer.names, name);
    for (const addrinfo* entry = list.get(); entry != nullptr; entry = entry->ai_next) {
        addOnce(answer.addresses, addressText(entry->ai_addr));
    }
    return answer;
}

ResolverAnswer hostWithAddress(const std::string& text) {
    ResolverAnswer answer;
    const AddrinfoList list = lookUp(text, AI_NUMERICHOST);
    if (!list) {
        return answer;
    }
    const std::string address = addressText(list->ai_addr);
    char name[NI_MAXHOST] = {};
    if (getnameinfo(list->ai_addr, list->ai_addrlen, name, sizeof name, nullptr, 0, NI_NAMEREQD) ==
        0) {
        addOnce(answer.names, name);
    } else {
        addOnce(answer.names, address);
    }
    addOnce(answer.addresses, address);
    return answer;
}

} // namespace

ResolverAnswer systemResolver(const ResolverQuery& query) {
    if (query.text.find('\0') != std::string::npos) {
        return {};
    }
    switch (query.kind) {
    case ResolverQuery::Kind::currentHost:
        return currentHost();
    case ResolverQuery::Kind::name:
        return hostNamed(query.text);
    case ResolverQuery::Kind::address:
        return hostWithAddress(query.text);
    }
    return {};
}

} // namespace ondara
