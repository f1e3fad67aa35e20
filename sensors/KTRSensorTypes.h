#pragma once

#include <cstdint>
#include <string_view>

// Where a reading comes from.
enum KTRSensorType : int32_t {
    KTRSensorTypeUnknown = 0,
    KTRSensorTypePhysical = 1,
    KTRSensorTypeSoftware = 2,
    KTRSensorTypeSynthetic = 3,
};

// What a sensor measures; the first sort key of sensors.
enum KTRQuantityType : int32_t {
    KTRQuantityTypeUnknown = 0,
    KTRQuantityTypeTemperature = 1,
    KTRQuantityTypeVoltage = 2,
    KTRQuantityTypeCurrent = 3,
    KTRQuantityTypePower = 4,
    KTRQuantityTypeCapacity = 5,
    KTRQuantityTypeRevolutionSpeed = 6,
    KTRQuantityTypePulseWidth = 7,
    KTRQuantityTypeLight = 8,
    KTRQuantityTypeLoad = 9,
    KTRQuantityTypeMemorySize = 10,
    KTRQuantityTypeStatusInformation = 11,
    KTRQuantityTypeCounter = 12,
    KTRQuantityTypeFrequency = 13,
    KTRQuantityTypeDisconnected = 9999,
};

// The raw reading that stands for "no reading available now".
inline constexpr int32_t KTRNoRawValue = -1;

// Display texts of the two enumerations; any value outside the tables reads "unknown".
std::string_view sensorTypeDisplayText(int32_t sensorType);
std::string_view quantityTypeDisplayText(int32_t quantityType);
