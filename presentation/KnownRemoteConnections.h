#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "platform/Value.h"

namespace ondara {

// "KnownRemoteConnections" of the full edition's domain: how to reach each
// remote computer it has monitored, by serial number.
using KnownRemoteConnections = std::map<std::string, std::pair<std::string, uint16_t>>;

// The usable entries of the stored value: an array of exactly two elements,
// the host identification (a text) and a port that can be connected to (a
// whole number from 1 to 65535). Entries of another shape are left out; a
// value that is no dictionary holds none.
KnownRemoteConnections knownRemoteConnections(const platform::Value& stored);

} // namespace ondara
