#pragma once

#include <memory>
#include <optional>
#include <string>

#include "hardware/KTRHardwareLimits.h"
#include "hardware/registry/KTRIORegistrySensorEntry.h"
#include "sensors/KTRSensor.h"

// A voltage, current or power channel of a Linux hwmon chip, published as an
// "IOHWSensor" entry of type "voltage", "current" or "power" whose
// "current-value", "high-threshold" and "low-threshold" are thousandths of
// volts, amperes or watts, as the kernel gives them. Only entries of the
// kernel's hwmon drivers (bundle identifiers "org.kernel.hwmon.…") are read:
// the PowerPC drivers that publish entries of the same types give converter
// counts, which need their platform's calibration.
class KTRHWElectricalSensor : public KTRSensor, public KTRHardwareLimits {
  public:
    static KTRSensorFamily sensorFamily();
    // One sensor per such entry, voltages, currents and power in turn, each
    // in registry order.
    static KTRSensorList allSensors();

    // Thousandths of the unit, negative values included; -1 without a reading.
    int32_t rawValue() override;
    // Divides by 1000, so that 3376 mV reads 3.376 V exactly.
    KTRSensorValueConverter valueConverter() const override;
    std::string unit() const override;
    std::string_view className() const override { return "KTRHWElectricalSensor"; }

    std::optional<double> hardwareMaximum() const override;
    std::optional<double> hardwareMinimum() const override;

    const KTRIORegistrySensorEntry& sensorEntry() const { return sensorEntry_; }

    explicit KTRHWElectricalSensor(KTRIORegistrySensorEntry entry)
        : sensorEntry_(std::move(entry)) {}

  private:
    KTRIORegistrySensorEntry sensorEntry_;
};
