#pragma once

#include "hardware/intel/KTRZORVAKx86Monitor.h"

// The processor classes of the on-die sensor family, one per processor
// signature without its stepping (family 6: models 14, 15, 23, 26, 30, 31,
// 37, 44, 42, 58). KTRZORVAKx86Monitor::classImplementingCPUMonitoringForSignature
// chooses among them by name.

// Core (6, 14): clock table A.
class KTRZORVAKx86MonitorCPU1760 : public KTRZORVAKx86Monitor {
  public:
    static constexpr std::string_view kClassName = "KTRZORVAKx86MonitorCPU1760";
    std::string_view className() const override { return kClassName; }
    double frequencyForStatusRecord(const ondara::zorvak::CoreStatusRecord* record) const override;
    std::optional<std::vector<int32_t>> sensorLimitsArray() const override {
        return temperatureLimitPair();
    }
};

// Core 2 (6, 15): clock table B.
class KTRZORVAKx86MonitorCPU1776 : public KTRZORVAKx86Monitor {
  public:
    static constexpr std::string_view kClassName = "KTRZORVAKx86MonitorCPU1776";
    std::string_view className() const override { return kClassName; }
    double frequencyForStatusRecord(const ondara::zorvak::CoreStatusRecord* record) const override;
    std::optional<std::vector<int32_t>> sensorLimitsArray() const override {
        return temperatureLimitPair();
    }
};

// Penryn (6, 23): TjMax by model name, Xeon temperatures and the clock only
// when the user asks for them, clock table C with half ratios.
class KTRZORVAKx86MonitorCPU67184 : public KTRZORVAKx86Monitor {
  public:
    static constexpr std::string_view kClassName = "KTRZORVAKx86MonitorCPU67184";
    static constexpr std::string_view kXeonTemperaturesDefault =
        "EnableCoreTempReadingsForXeon10670";
    static constexpr std::string_view kFrequencyReadingsDefault =
        "EnableFrequencyReadingsForCPU10670";

    static bool isSupportingTemperatureSensingForBrandString(std::string_view brand);
    std::string_view className() const override { return kClassName; }
    bool initAsTemperatureSensorWithIORegistryEntry(const KTRIORegistryEntry& entry, uint32_t index,
                                                    uint32_t totalCount,
                                                    uint32_t firstNumber = 0) override;
    bool initAsFrequencySensorWithIORegistryEntry(const KTRIORegistryEntry& entry) override;
    uint8_t maximumJunctionTemperature() const override;
    double frequencyForStatusRecord(const ondara::zorvak::CoreStatusRecord* record) const override;
    std::optional<std::vector<int32_t>> sensorLimitsArray() const override {
        return temperatureLimitPair();
    }
};

// Nehalem (6, 26) and the classes after it: TjMax is the driver's temperature
// target; turbo frequencies from the turbo ratio limits.
class KTRZORVAKx86MonitorCPU67232 : public KTRZORVAKx86Monitor {
  public:
    static constexpr std::string_view kClassName = "KTRZORVAKx86MonitorCPU67232";
    std::string_view className() const override { return kClassName; }
    bool initAsTemperatureSensorWithIORegistryEntry(const KTRIORegistryEntry& entry, uint32_t index,
                                                    uint32_t totalCount,
                                                    uint32_t firstNumber = 0) override;
    uint8_t maximumJunctionTemperature() const override { return tJMax_; }
    std::optional<std::vector<int32_t>> sensorLimitsArray() const override {
        return temperatureLimitPair();
    }
    std::optional<std::vector<uint64_t>> turboBoostFrequenciesArray() const override;
    virtual uint32_t maxTurboBoostCoreCount() const { return 4; }
    virtual uint64_t turboBoostBaseFrequency() const { return 133333333; }

    uint8_t tJMax() const { return tJMax_; }

  private:
    uint8_t tJMax_ = 0;
};

class KTRZORVAKx86MonitorCPU67296 : public KTRZORVAKx86MonitorCPU67232 {
  public:
    static constexpr std::string_view kClassName = "KTRZORVAKx86MonitorCPU67296";
    std::string_view className() const override { return kClassName; }
};

class KTRZORVAKx86MonitorCPU67312 : public KTRZORVAKx86MonitorCPU67232 {
  public:
    static constexpr std::string_view kClassName = "KTRZORVAKx86MonitorCPU67312";
    std::string_view className() const override { return kClassName; }
};

class KTRZORVAKx86MonitorCPU132688 : public KTRZORVAKx86MonitorCPU67232 {
  public:
    static constexpr std::string_view kClassName = "KTRZORVAKx86MonitorCPU132688";
    std::string_view className() const override { return kClassName; }
    uint32_t maxTurboBoostCoreCount() const override { return 6; }
};

class KTRZORVAKx86MonitorCPU132800 : public KTRZORVAKx86MonitorCPU67232 {
  public:
    static constexpr std::string_view kClassName = "KTRZORVAKx86MonitorCPU132800";
    std::string_view className() const override { return kClassName; }
    uint32_t maxTurboBoostCoreCount() const override { return 6; }
};

class KTRZORVAKx86MonitorCPU132768 : public KTRZORVAKx86MonitorCPU67232 {
  public:
    static constexpr std::string_view kClassName = "KTRZORVAKx86MonitorCPU132768";
    std::string_view className() const override { return kClassName; }
    uint64_t turboBoostBaseFrequency() const override { return 100000000; }
};

class KTRZORVAKx86MonitorCPU198304 : public KTRZORVAKx86MonitorCPU132768 {
  public:
    static constexpr std::string_view kClassName = "KTRZORVAKx86MonitorCPU198304";
    std::string_view className() const override { return kClassName; }
};
