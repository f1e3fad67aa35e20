#pragma once

#include <string>
#include <vector>

#include "system/HostResolver.h"

namespace ondara {

// The names that `resolver` gives for the numeric `address` (a reverse
// look-up) and turns back into that address (a forward look-up): names by
// which the computer at that address can be reached. A name that leads
// elsewhere or nowhere is left out; so is an address that stands in for a
// name. Blocks for as long as the resolver takes, twice.
std::vector<std::string> namesLeadingBackTo(const ResolverFunction& resolver,
                                            const std::string& address);

} // namespace ondara
