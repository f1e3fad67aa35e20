#pragma once

#include <optional>

#include "acquisition/AcquisitionProtocols.capnp.h"
#include "client/SensorHistoryRing.h"

namespace ondara {

// A ring as the wire's KTRSensorHistory carries it. None for a record that
// breaks the ring's rules (no values, a period not above 0, a buffer of
// another length than its count, an index outside it).
std::optional<SensorHistoryRing> sensorHistoryRingFromWire(wire::KTRSensorHistory::Reader record);
void toWire(const SensorHistoryRing& ring, wire::KTRSensorHistory::Builder record);

} // namespace ondara
