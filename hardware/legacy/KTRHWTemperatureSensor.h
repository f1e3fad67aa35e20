#pragma once

#include <memory>
#include <optional>

#include "hardware/KTRHardwareLimits.h"
#include "hardware/registry/KTRIORegistrySensorEntry.h"
#include "sensors/KTRSensor.h"

// A temperature sensor of an older driver, published as an "IOHWSensor" entry
// of type "temperature" whose current value is 16.16 fixed-point degrees, as
// are its "high-threshold" and "low-threshold" where it has them.
class KTRHWTemperatureSensor : public KTRSensor, public KTRHardwareLimits {
  public:
    static KTRSensorFamily sensorFamily();
    static KTRSensorList allSensors();
    // None without an entry.
    static std::shared_ptr<KTRHWTemperatureSensor>
    initWithIORegistrySensorEntry(std::optional<KTRIORegistrySensorEntry> entry);

    int32_t rawValue() override;
    KTRSensorValueConverter valueConverter() const override;
    std::string unit() const override { return "C"; }
    std::string_view className() const override { return "KTRHWTemperatureSensor"; }

    std::optional<double> hardwareMaximum() const override;
    std::optional<double> hardwareMinimum() const override;

    const KTRIORegistrySensorEntry& sensorEntry() const { return sensorEntry_; }

  private:
    class Driver;
    static std::shared_ptr<KTRHWTemperatureSensor> make(KTRIORegistrySensorEntry entry,
                                                        const Driver& driver);

    // Made by initWithIORegistrySensorEntry only; a public constructor that
    // asks for it lets make_shared keep the sensor and its count together.
    struct ConstructionKey {
        explicit ConstructionKey() = default;
    };

  public:
    KTRHWTemperatureSensor(ConstructionKey, KTRIORegistrySensorEntry entry)
        : sensorEntry_(std::move(entry)) {}

  private:
    KTRIORegistrySensorEntry sensorEntry_;
};
