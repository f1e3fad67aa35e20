#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "hardware/registry/KTRIORegistrySensorEntry.h"
#include "sensors/KTRSensor.h"

// The identifiers handed to graphics-card diodes so far, each with the sensor
// identification number that claimed it. Lives as long as the installed
// platform and only grows.
struct KTRDisambiguatedSensorIdentifiers {
    std::map<std::string, int32_t, std::less<>> sensorIDByIdentifier;
};

// A temperature diode published as an "IOHWSensor" entry of type "temp"
// (processor, SMU and graphics-card diodes), in 16.16 fixed-point degrees.
class KTRHWTempDiodeSensor : public KTRSensor {
  public:
    static KTRSensorFamily sensorFamily();
    static KTRSensorList allSensors();
    // None without an entry.
    static std::shared_ptr<KTRHWTempDiodeSensor>
    initWithIORegistrySensorEntry(std::optional<KTRIORegistrySensorEntry> entry);
    // The process-wide identifier table of graphics-card diodes. Only enumeration
    // touches it, on the thread that owns the sensors.
    static std::shared_ptr<KTRDisambiguatedSensorIdentifiers> disambiguatedSensorIdentifiers();

    // The current value; with the SMU's calibration, that value rescaled.
    int32_t rawValue() override;
    KTRSensorValueConverter valueConverter() const override;
    std::string unit() const override { return "C"; }
    std::string_view className() const override { return "KTRHWTempDiodeSensor"; }

    const KTRIORegistrySensorEntry& sensorEntry() const { return sensorEntry_; }
    uint32_t mScaling() const { return mScaling_; }
    int32_t bOffset() const { return bOffset_; }
    bool useSMU() const { return useSMU_; }

  private:
    explicit KTRHWTempDiodeSensor(KTRIORegistrySensorEntry entry)
        : sensorEntry_(std::move(entry)) {}
    void useSMUCalibration();
    void claimDisambiguatedIdentifier(const std::string& driverClassName);

    KTRIORegistrySensorEntry sensorEntry_;
    uint32_t mScaling_ = 1;
    int32_t bOffset_ = 0;
    bool useSMU_ = false;
};
