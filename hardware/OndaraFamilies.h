#pragma once

#include <vector>

#include "sensors/KTRSensor.h"

namespace ondara::cli {

// The sensor families of `ondara`, in the order the tool asks them.
std::vector<KTRSensorFamily> ondaraSensorFamilies();

// Registers those families, once.
void registerOndaraSensorFamilies();

} // namespace ondara::cli
