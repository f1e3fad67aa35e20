#pragma once

#include <memory>
#include <optional>

#include "hardware/KTRHardwareLimits.h"
#include "hardware/registry/KTRIORegistrySensorEntry.h"
#include "sensors/KTRSensor.h"

// A fan that a driver drives, published as an "IOHWControl" entry of type
// "fan-rpm": its "current-value" is the speed in whole revolutions a minute,
// "min-value" and "max-value" the range it is kept in, "target-value" the
// speed it is driven to. The fan controllers of PowerPC machines publish
// their fans so, and the Linux backend the fans of hwmon chips.
class KTRHWFanSensor : public KTRSensor, public KTRHardwareLimits {
  public:
    static KTRSensorFamily sensorFamily();
    // One sensor per such entry, in registry order.
    static KTRSensorList allSensors();

    // Whole revolutions a minute; -1 without a reading.
    int32_t rawValue() override;
    KTRSensorValueConverter valueConverter() const override { return {}; }
    std::string unit() const override { return "rpm"; }
    std::string_view className() const override { return "KTRHWFanSensor"; }

    std::optional<double> hardwareMaximum() const override;
    std::optional<double> hardwareMinimum() const override;
    std::optional<double> hardwareTarget() const override;

    const KTRIORegistrySensorEntry& sensorEntry() const { return sensorEntry_; }

    explicit KTRHWFanSensor(KTRIORegistrySensorEntry entry) : sensorEntry_(std::move(entry)) {}

  private:
    KTRIORegistrySensorEntry sensorEntry_;
};
