#pragma once

#include "sensors/KTRSensor.h"

// The family of the AD7417 converters on G5 processor cards: each processor
// diode channel becomes a KTRG5TemperatureSensor. No sensor is of this class.
class KTRAnalogDigitalConverter : public KTRSensor {
  public:
    static KTRSensorFamily sensorFamily();
    // One G5 temperature sensor per "adc" entry of an "AppleAD741x" converter
    // whose location names the diode channel ("AD7417 AD1" or "DIODE TEMP").
    static KTRSensorList allSensors();

    std::string_view className() const override { return "KTRAnalogDigitalConverter"; }
};
