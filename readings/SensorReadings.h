#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sensors/KTRSensor.h"

namespace ondara::readings {

// One sensor's identity and reading, as scripts and monitoring systems see it.
struct SensorReading {
    std::string identifier;
    std::string location;
    std::string family;
    int32_t quantityType = KTRQuantityTypeUnknown;
    std::string unit; // the unit of `value`: "C", "V", "MHz", ...; empty when none is known
    std::optional<int32_t> raw;    // none when the sensor has no reading now
    std::optional<double> value;   // `raw` converted into the physical unit
    std::optional<double> maximum; // the operating limits known for the sensor
    std::optional<double> minimum;
    std::optional<double> target; // the speed a fan is driven to
};

struct MachineReadings {
    std::string modelCode;
    std::string serialNumber;
    std::vector<SensorReading> sensors;
};

// Reads each sensor once, in the order given, with the limits of the current
// machine's table or, where the table has none, those the hardware states.
MachineReadings readMachine(const KTRSensorList& sensors);

} // namespace ondara::readings
