#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "acquisition/CenterSensors.h"
#include "hardware/limits/SensorLimitsManager.h"
#include "hardware/machine/KTRMachineInfo.h"
#include "hardware/smbios/KTRSMBIOSInfo.h"
#include "platform/Value.h"

namespace ondara::acquisition {

// What the processor of an Intel machine says of itself, and the turbo-boost
// frequencies of the first on-die sensor that has them.
struct X86ProcessorDetails {
    std::optional<std::string> brand;
    uint8_t family = 0;
    uint8_t model = 0;
    uint8_t stepping = 0;
    uint8_t coresPerPackage = 0;
    uint8_t numberOfPackages = 0;
    uint8_t unitsPerPackage = 0;
    std::optional<std::vector<uint64_t>> turboBoostFrequencies;
};

// What an acquisition center tells of the computer it runs on: its
// identity, processors, processor cards, SMBIOS tables, SMU, SMC and known
// limits. Plain answers, read when asked.
class MachineDetails {
  public:
    // The shared machine information, and a limits manager of its own.
    MachineDetails();

    const KTRMachineInfo& machineInfo() const { return *machineInfo_; }
    // The DNS-SD instance name: serial number, a colon, computer name.
    std::string netServiceName() const;

    // An x86 machine, as the processor type says (Intel's Macs, and PCs).
    bool isIntelMachine() const;
    // The processor packages of an Intel machine, else the local processor units.
    uint32_t numberOfProcessorUnits() const;
    // None for an index without a processor unit.
    std::optional<platform::Dictionary> processorUnitDescription(uint32_t index) const;
    // None on a machine without an Intel processor ("GenuineIntel").
    std::optional<X86ProcessorDetails> x86ProcessorDetails(const CenterSensors& sensors) const;

    // None when the machine has no SMBIOS tables.
    std::optional<std::vector<KTRSMBIOSStructure>> systemManagementStructures() const;
    float maximumCPUDesignTemperatureFromSMU() const;
    // None without an SMC, or one that tells no version.
    std::optional<std::string> smcVersion() const;
    // None for a machine model without known limits.
    std::optional<KTRSensorLimitsTable> knownMachineLimits() const;

  private:
    std::shared_ptr<const KTRMachineInfo> machineInfo_;
    std::shared_ptr<const SensorLimitsManager> limitsManager_;
};

} // namespace ondara::acquisition
