#pragma once

#include "system/HostResolver.h"

namespace ondara {

// The system's own name service:
// - the current host: its host name and "localhost", and the addresses of
//   all its interfaces (no name service is asked, so it answers at once);
// - a name: getaddrinfo's canonical name and the name asked for, and the
//   addresses it reports; a ".local" name that getaddrinfo does not know
//   (no nss-mdns) is asked of avahi-daemon;
// - an address text: the address and the name getnameinfo reports for it,
//   or the address text itself standing as the name when it knows none.
// Blocks for as long as the name service takes: call it through
// resolveWithinLimit.
ResolverAnswer systemResolver(const ResolverQuery& query);

} // namespace ondara
