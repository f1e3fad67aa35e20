#pragma once

#include <avahi-common/address.h>
#include <net/if.h>

#include <string>

namespace ondara {

// The numeric text of an address that Avahi found on `interface`. A
// link-local IPv6 address is of no use without its interface, so it takes
// the interface's name as its zone ("fe80::1%eth0").
inline std::string avahiAddressText(const AvahiAddress& address, AvahiIfIndex interface) {
    char text[AVAHI_ADDRESS_STR_MAX] = {};
    avahi_address_snprint(text, sizeof text, &address);
    std::string result = text;
    const bool linkLocal = address.proto == AVAHI_PROTO_INET6 &&
                           address.data.ipv6.address[0] == 0xfe &&
                           (address.data.ipv6.address[1] & 0xc0) == 0x80;
    char zone[IF_NAMESIZE] = {};
    if (linkLocal && interface >= 0 && if_indextoname(unsigned(interface), zone) != nullptr) {
        result += '%';
        result += zone;
    }
    return result;
}

} // namespace ondara
