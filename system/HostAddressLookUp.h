#pragma once

#include <kj/async-unix.h>

#include <string>
#include <vector>

#include "system/HostResolver.h"
#include "system/SystemResolver.h"

namespace ondara {

// The addresses of `host` (a host name or an address text), IPv4 first, as
// `resolver` reports them: asked on a resolver thread and answered on this
// thread's KJ loop, which goes on meanwhile. An address text answers
// itself at once. Dropping the promise drops a late answer; limiting the
// wait is the caller's.
kj::Promise<std::vector<std::string>> addressesOfHost(kj::UnixEventPort& events, std::string host,
                                                      ResolverFunction resolver = systemResolver);

} // namespace ondara
