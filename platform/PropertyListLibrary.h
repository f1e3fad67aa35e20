#pragma once

#include <string>

namespace ondara::platform {

// libplist, opened when first needed rather than linked: reading the running
// system never needs it, and `ondara` starts afresh for every reading, so
// loading it at each start would be paid for nothing. Null when it cannot be
// loaded, with the reason in `problem`.
// The static `ondara` links cli/PropertyListHandover.cpp in place of this
// loader: it cannot load libraries, and hands the run to its dynamically
// linked twin instead.
void* propertyListLibrary(std::string* problem = nullptr);

// A function of the opened library by name; null when there is none.
void* propertyListFunction(const char* name);

} // namespace ondara::platform
