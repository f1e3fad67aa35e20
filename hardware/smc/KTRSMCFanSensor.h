#pragma once

#include <optional>
#include <string>

#include "hardware/KTRHardwareLimits.h"
#include "hardware/smc/KTRSystemManagementController.h"
#include "sensors/KTRSensor.h"

// A fan that the System Management Controller drives: "FNum" fans, fan n
// under the keys F<n>Ac (its speed now), F<n>Mn and F<n>Mx (the range the
// controller keeps it in), F<n>Tg (the speed it aims at) and F<n>ID (its
// name). Readings are whole revolutions a minute from the shared controller.
class KTRSMCFanSensor : public KTRSensor, public KTRHardwareLimits {
  public:
    static KTRSensorFamily sensorFamily();
    // One sensor per fan whose speed reads a number now, in fan order.
    static KTRSensorList allSensors();

    // Whole revolutions a minute, truncated; -1 without a reading.
    int32_t rawValue() override;
    KTRSensorValueConverter valueConverter() const override { return {}; }
    std::string unit() const override { return "rpm"; }
    std::string_view className() const override { return "KTRSMCFanSensor"; }

    int fanIndex() const { return fanIndex_; }
    // What the controller gives for the fan now (F<n>Mx, F<n>Mn, F<n>Tg);
    // none where it has no such key.
    std::optional<double> hardwareMaximum() const override;
    std::optional<double> hardwareMinimum() const override;
    std::optional<double> hardwareTarget() const override;

  private:
    std::optional<double> speedOfKey(const char* suffix) const;

    KTRSystemManagementController::Pointer smc_;
    int fanIndex_ = 0;
};
