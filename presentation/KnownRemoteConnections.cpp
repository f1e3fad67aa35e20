#include "presentation/KnownRemoteConnections.h"

#include <limits>

#include "presentation/PreferenceValues.h"

namespace ondara {

KnownRemoteConnections knownRemoteConnections(const platform::Value& stored) {
    KnownRemoteConnections connections;
    const auto* entries = stored.asDictionary();
    if (!entries) {
        return connections;
    }
    for (const auto& [serialNumber, entry] : *entries) {
        const auto* pair = entry.asArray();
        if (!pair || pair->size() != 2) {
            continue;
        }
        const auto host = preferences::stringValue((*pair)[0]);
        const auto* port = (*pair)[1].asNumber();
        // Port 0 reaches no computer.
        if (!host || !port || port->isReal || port->integer < 1 ||
            port->integer > std::numeric_limits<uint16_t>::max()) {
            continue;
        }
        connections.insert_or_assign(serialNumber,
                                     std::make_pair(*host, static_cast<uint16_t>(port->integer)));
    }
    return connections;
}

} // namespace ondara
