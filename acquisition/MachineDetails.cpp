#include "acquisition/MachineDetails.h"

#include "hardware/intel/KTRZORVAKx86Monitor.h"
#include "hardware/intel/KTRx86Info.h"
#include "hardware/legacy/KTRMPUInfo.h"
#include "hardware/legacy/KTRSMUInfo.h"
#include "hardware/smc/KTRSystemManagementController.h"

namespace ondara::acquisition {

namespace {

// Mach processor type of Intel processors (64-bit ones carry a flag above it).
constexpr int32_t kCPUTypeX86 = 7;
constexpr int32_t kCPUArchitectureMask = 0x00FFFFFF;

} // namespace

MachineDetails::MachineDetails()
    : machineInfo_(KTRMachineInfo::sharedMachineInfo()),
      limitsManager_(std::make_shared<const SensorLimitsManager>()) {}

std::string MachineDetails::netServiceName() const {
    return machineInfo_->machineSerialNumber() + ":" + machineInfo_->computerName();
}

bool MachineDetails::isIntelMachine() const {
    int32_t type = 0, subType = 0;
    machineInfo_->getCPUType(&type, &subType);
    return (type & kCPUArchitectureMask) == kCPUTypeX86;
}

uint32_t MachineDetails::numberOfProcessorUnits() const {
    return isIntelMachine() ? KTRx86Info::numberOfChipPackages() : KTRMPUInfo::numberOfLocalUnits();
}

std::optional<platform::Dictionary> MachineDetails::processorUnitDescription(uint32_t index) const {
    if (index > uint32_t(INT32_MAX)) {
        return std::nullopt;
    }
    const auto mpu = KTRMPUInfo::mpuInfoAtIndex(int32_t(index));
    return mpu ? std::optional(mpu->descriptionDictionary()) : std::nullopt;
}

std::optional<X86ProcessorDetails>
MachineDetails::x86ProcessorDetails(const CenterSensors& sensors) const {
    // An x86 processor of another maker is no Intel processor.
    if (!isIntelMachine() || KTRx86Info::cpuVendor() != "GenuineIntel") {
        return std::nullopt;
    }
    X86ProcessorDetails details;
    details.brand = KTRx86Info::cpuBrand();
    details.family = KTRx86Info::cpuFamily();
    details.model = KTRx86Info::cpuModel();
    details.stepping = KTRx86Info::cpuStepping();
    KTRx86Info::getCoresPerPackage(&details.coresPerPackage, &details.unitsPerPackage);
    details.numberOfPackages = KTRx86Info::numberOfChipPackages();
    // Only the first on-die sensor in the dictionary is asked.
    for (const auto& entry : sensors.dictionary()) {
        if (const auto* monitor = dynamic_cast<const KTRZORVAKx86Monitor*>(entry.second.get())) {
            details.turboBoostFrequencies = monitor->turboBoostFrequenciesArray();
            break;
        }
    }
    return details;
}

std::optional<std::vector<KTRSMBIOSStructure>> MachineDetails::systemManagementStructures() const {
    const auto smbios = KTRSMBIOSInfo::systemManagementBIOSInformation();
    return smbios ? std::optional(smbios->systemManagementStructures()) : std::nullopt;
}

float MachineDetails::maximumCPUDesignTemperatureFromSMU() const {
    return KTRSMUInfo::maximumCPUDesignTemperature();
}

std::optional<std::string> MachineDetails::smcVersion() const {
    const auto controller = KTRSystemManagementController::sharedSystemManagementController();
    return controller ? controller->versionNumber() : std::nullopt;
}

std::optional<KTRSensorLimitsTable> MachineDetails::knownMachineLimits() const {
    return limitsManager_->limitsForCurrentMachine();
}

} // namespace ondara::acquisition
