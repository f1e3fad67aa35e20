#pragma once

#include <string>
#include <vector>

namespace ondara {

// The addresses, IPv4 and IPv6, that avahi-daemon finds for `name` (a host
// name in ".local") by multicast DNS; none when the daemon cannot be
// reached or nobody answers (Avahi gives up after about five seconds).
// Blocks until then: for a resolver thread.
std::vector<std::string> multicastDnsAddressesOf(const std::string& name);

// Whether `name` is a multicast DNS name (in ".local", with or without the
// final full stop).
bool isMulticastDnsName(const std::string& name);

} // namespace ondara
