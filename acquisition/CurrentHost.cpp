#include "acquisition/CurrentHost.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <climits>

namespace ondara::acquisition {

namespace {

std::string addressText(const sockaddr* address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address->sa_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text,
                  sizeof text);
    } else if (address->sa_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text,
                  sizeof text);
    }
    return text;
}

std::string bestAddress() {
    ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) != 0) {
        return {};
    }
    std::string loopbackIPv4, anyAddress, result;
    for (const ifaddrs* entry = interfaces; entry != nullptr && result.empty();
         entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || !(entry->ifa_flags & IFF_UP)) {
            continue;
        }
        const std::string text = addressText(entry->ifa_addr);
        if (text.empty()) {
            continue;
        }
        if (entry->ifa_addr->sa_family == AF_INET) {
            if (!(entry->ifa_flags & IFF_LOOPBACK)) {
                result = text;
            } else if (loopbackIPv4.empty()) {
                loopbackIPv4 = text;
            }
        } else if (anyAddress.empty()) {
            anyAddress = text;
        }
    }
    freeifaddrs(interfaces);
    return !result.empty() ? result : !loopbackIPv4.empty() ? loopbackIPv4 : anyAddress;
}

} // namespace

CurrentHost currentHost() {
    char name[HOST_NAME_MAX + 1] = {};
    CurrentHost host;
    host.name =
        gethostname(name, sizeof name - 1) == 0 && name[0] != '\0' ? name : "-unknown computer-";
    host.address = bestAddress();
    if (host.address.empty()) {
        host.address = "-unknown address-";
    }
    return host;
}

} // namespace ondara::acquisition
