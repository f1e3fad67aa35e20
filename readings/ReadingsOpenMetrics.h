#pragma once

#include <string>

#include "readings/SensorReadings.h"

namespace ondara::readings {

// The readings in the OpenMetrics text format, one gauge family per quantity
// ("ondara_temperature_celsius", "ondara_voltage_volts", ...), each sample
// labelled with the sensor identifier and location (and the machine's serial
// number when `machineLabel`); a sensor without a reading gives NaN. Ends with
// "# EOF".
std::string readingsAsOpenMetrics(const MachineReadings& readings, bool machineLabel = false);

// A label value as the format writes it between quotes: backslash, quote and
// line feed escaped; control characters made visible; valid UTF-8.
std::string openMetricsLabelValue(std::string_view text);

} // namespace ondara::readings
