#pragma once

#include <string>

#include "readings/SensorReadings.h"

namespace ondara::readings {

// One JSON document: {"machine": {"model", "serial"}, "sensors": [...]}, each
// sensor with its identity, raw reading, converted value and limits; what is
// not known is null. Texts that are not valid UTF-8 get U+FFFD.
std::string readingsAsJSON(const MachineReadings& readings);

} // namespace ondara::readings
