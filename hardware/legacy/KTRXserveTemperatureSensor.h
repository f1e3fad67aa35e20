#pragma once

#include <memory>
#include <optional>

#include "hardware/registry/KTRIORegistryEntry.h"
#include "sensors/KTRSensor.h"

// The internal ambient sensor of the LM87 monitor chip of the PowerPC Xserve,
// published by "AppleLM87" in whole degrees.
class KTRXserveTemperatureSensor : public KTRSensor {
  public:
    static KTRSensorFamily sensorFamily();
    static KTRSensorList allSensors();
    // None without an entry or without its "IntTemp" value.
    static std::shared_ptr<KTRXserveTemperatureSensor>
    initWithIORegistryEntry(std::optional<KTRIORegistryEntry> entry);

    int32_t rawValue() override;
    KTRSensorValueConverter valueConverter() const override { return {}; }
    std::string unit() const override { return "C"; }
    std::string_view className() const override { return "KTRXserveTemperatureSensor"; }

    const KTRIORegistryEntry& sensorEntry() const { return sensorEntry_; }

  private:
    explicit KTRXserveTemperatureSensor(KTRIORegistryEntry entry)
        : sensorEntry_(std::move(entry)) {}

    KTRIORegistryEntry sensorEntry_;
};
