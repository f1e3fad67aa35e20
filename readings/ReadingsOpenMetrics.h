#pragma once

#include <string>
#include <string_view>

#include "readings/SensorReadings.h"

namespace ondara::readings {

// The readings as gauge families of the OpenMetrics text format, one per
// quantity ("ondara_temperature_celsius", "ondara_voltage_volts", ...), each
// sample labelled with the sensor identifier, its location and the machine's
// serial number; a sensor without a reading gives NaN. Limits and a fan's
// target are gauges of their own ("ondara_fan_speed_max_rpm"), a sample where
// the sensor has the value. In a family the samples
// follow the natural order of their identifiers ("applesmc.2" before
// "applesmc.10"), whatever the order of the readings.
std::string openMetricsFamilies(const MachineReadings& readings);

// A gauge family of one sample without labels, for what a program tells of
// itself ("ondara_up"); `unit` may be empty.
std::string openMetricsGauge(std::string_view name, std::string_view unit, std::string_view help,
                             double value);

// What ends every exposition.
inline constexpr std::string_view kOpenMetricsEnd = "# EOF\n";

// The readings' families and the end: a whole exposition.
std::string readingsAsOpenMetrics(const MachineReadings& readings);

// A label value as the format writes it between quotes: backslash, quote and
// line feed escaped; control characters made visible; valid UTF-8.
std::string openMetricsLabelValue(std::string_view text);

} // namespace ondara::readings
