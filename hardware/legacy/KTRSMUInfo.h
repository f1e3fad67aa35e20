#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Value.h"

class KTRIORegistryEntry;

// The parts of the System Management Unit's system database that the sensor
// library uses: processor operating points (partition 0x12), the converter
// constants (0x21) and the diode calibration (0x18). Read from the registry
// afresh on every class-level request.
class KTRSMUInfo {
  public:
    static constexpr uint8_t kCPUOperatingPointsPartition = 0x12;
    static constexpr uint8_t kADCConversionConstantsPartition = 0x21;
    static constexpr uint8_t kDiodeCalibrationPartition = 0x18;
    static constexpr uint32_t kCPUOperatingPointsLength = 16;
    static constexpr uint32_t kADCConversionConstantsLength = 24;
    static constexpr uint32_t kDiodeCalibrationLength = 8;

    // A record for every "AppleSMU" service whose parent is the "smu" node with
    // partitions 0x12 and 0x21, read from that parent.
    static std::vector<KTRSMUInfo> allSMUs();
    // Degrees Celsius from the platform plug-in's "cpu-tmax"; 0.0 without one.
    static float maximumCPUDesignTemperature();

    // None when partition 0x12, 0x21 or 0x18 is missing or of another length.
    static std::optional<KTRSMUInfo> initWithIORegistryEntry(const KTRIORegistryEntry& entry);
    // The "sdb-partition-XX" value when it has exactly `expectedLength` bytes;
    // otherwise a log line and none.
    static std::optional<ondara::platform::Data>
    dataFromEntry(const KTRIORegistryEntry& entry, uint8_t partitionID, uint32_t expectedLength);

    // Partition 0x12: system clock in Hz, maximum temperature, core voltages 0 to 2.
    uint32_t systemClockFrequency() const;
    uint8_t maximumTemperature() const { return cpuOperatingPoints_[9]; }
    uint16_t coreVoltage(size_t index) const;
    // Partition 0x21: scales and offsets in 4.12 fixed point, PSU values in 4.28.
    void getVoltageScale(uint16_t* scale, int16_t* offset) const;
    void getCurrentScale(uint16_t* scale, int16_t* offset) const;
    int32_t powerSupplyValue(size_t index) const;

    uint32_t mDiodeCalibration() const { return mDiodeCalibration_; }
    int32_t bDiodeCalibration() const { return bDiodeCalibration_; }

    const std::array<uint8_t, kCPUOperatingPointsLength>& cpuOperatingPoints() const {
        return cpuOperatingPoints_;
    }
    const std::array<uint8_t, kADCConversionConstantsLength>& adConverterConstants() const {
        return adConverterConstants_;
    }

    std::string description() const;

  private:
    KTRSMUInfo() = default;

    std::array<uint8_t, kCPUOperatingPointsLength> cpuOperatingPoints_{};
    std::array<uint8_t, kADCConversionConstantsLength> adConverterConstants_{};
    uint32_t mDiodeCalibration_ = 0;
    int32_t bDiodeCalibration_ = 0;
};
