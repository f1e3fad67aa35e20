#pragma once

#include <memory>
#include <optional>

#include "hardware/registry/KTRIORegistryEntry.h"
#include "sensors/KTRSensor.h"

// The processor-board sensor (Dallas DS 1775) of the mirrored-drive-door
// PowerMac G4, published by "AppleCPUThermo" as 8.8 fixed-point degrees.
class KTRMDDTemperatureSensor : public KTRSensor {
  public:
    static KTRSensorFamily sensorFamily();
    static KTRSensorList allSensors();
    // None without an entry or without its "temperature" value.
    static std::shared_ptr<KTRMDDTemperatureSensor>
    initWithIORegistryEntry(std::optional<KTRIORegistryEntry> entry);

    int32_t rawValue() override;
    KTRSensorValueConverter valueConverter() const override;
    std::string unit() const override { return "C"; }
    std::string_view className() const override { return "KTRMDDTemperatureSensor"; }

    const KTRIORegistryEntry& sensorEntry() const { return sensorEntry_; }

  private:
    explicit KTRMDDTemperatureSensor(KTRIORegistryEntry entry) : sensorEntry_(std::move(entry)) {}

    KTRIORegistryEntry sensorEntry_;
};
