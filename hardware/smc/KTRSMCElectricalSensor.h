#pragma once

#include <string>

#include "hardware/smc/KTRSystemManagementController.h"
#include "sensors/KTRSensor.h"

// A voltage ("V…"), current ("I…") or power ("P…") that the System Management
// Controller publishes as a fixed-point or floating-point key. Readings are
// 16.16 fixed point of volts, amperes or watts from the shared controller.
class KTRSMCElectricalSensor : public KTRSensor {
  public:
    static KTRSensorFamily sensorFamily();
    // One sensor per such key with a location that reads a number now, in the
    // controller's key order.
    static KTRSensorList allSensors();

    // The reading in 16.16 fixed point; -1 without one.
    int32_t rawValue() override;
    KTRSensorValueConverter valueConverter() const override;
    std::string unit() const override;
    std::string_view className() const override { return "KTRSMCElectricalSensor"; }

    const std::string& smcKey() const { return smcKey_; }

  private:
    KTRSystemManagementController::Pointer smc_;
    std::string smcKey_;
};
