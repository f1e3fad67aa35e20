#pragma once

#include <vector>

#include "sensors/KTRSensor.h"

namespace ondara::cli {

// The sensor families of `ondara`, in the order the tool asks them.
std::vector<KTRSensorFamily> ondaraSensorFamilies();

// Registers those families, once.
void registerOndaraSensorFamilies();

// The families of the programs that monitor: `ondara`'s, then those of the
// other quantities (fans, voltages, currents, power), which `ondara` leaves
// out since it prints temperatures.
std::vector<KTRSensorFamily> monitorSensorFamilies();

// Registers those families, once. A program registers one of the two lists.
void registerMonitorSensorFamilies();

} // namespace ondara::cli
