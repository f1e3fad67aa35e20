#include "platform/linux/LinuxIntelDriver.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>

#include "platform/ZORVAKDriverRecord.h"
#include "platform/linux/SysfsText.h"
#include "sensors/SystemLog.h"

namespace ondara::platform {

namespace {

constexpr uint32_t kPlatformInfo = 0xCE;
constexpr uint32_t kPerformanceStatus = 0x198;
constexpr uint32_t kThermalStatus = 0x19C;
constexpr uint32_t kTemperatureTarget = 0x1A2;
constexpr uint32_t kTurboRatioLimit = 0x1AD;
// Version codes above 7 count as current for the application.
constexpr uint32_t kDriverVersion = 8;
constexpr int kDefaultTjMax = 100;

struct CPUIDRegisters {
    uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
};

std::optional<CPUIDRegisters> cpuid(const SysfsReader& files, uint32_t leaf) {
    uint32_t words[4] = {};
    if (!files.readAt("/dev/cpu/0/cpuid", leaf, std::as_writable_bytes(std::span(words)))) {
        return std::nullopt;
    }
    return CPUIDRegisters{words[0], words[1], words[2], words[3]};
}

std::string registerText(std::initializer_list<uint32_t> registers) {
    std::string text;
    for (const uint32_t word : registers) {
        for (int i = 0; i < 4; ++i) {
            text += static_cast<char>((word >> (8 * i)) & 0xFF);
        }
    }
    return text.substr(0, text.find('\0'));
}

std::optional<ProcessorIdentity> identityFromCPUID(const SysfsReader& files) {
    const auto vendorLeaf = cpuid(files, 0);
    const auto signatureLeaf = vendorLeaf ? cpuid(files, 1) : std::nullopt;
    if (!signatureLeaf) {
        return std::nullopt;
    }
    const auto extended = cpuid(files, 0x80000000u);
    ProcessorIdentity identity;
    identity.vendor = registerText({vendorLeaf->ebx, vendorLeaf->edx, vendorLeaf->ecx});
    identity.signature = signatureLeaf->eax;
    if (extended && extended->eax >= 0x80000004u) {
        for (uint32_t leaf = 0x80000002u; leaf <= 0x80000004u; ++leaf) {
            const auto part = cpuid(files, leaf);
            if (!part) {
                break;
            }
            identity.brand += registerText({part->eax, part->ebx, part->ecx, part->edx});
        }
        identity.brand = trimmedText(identity.brand);
    }
    return identity;
}

std::optional<ProcessorIdentity> identityFromCPUInfo(const std::optional<CPUInfo>& cpuInfo) {
    const auto signature = cpuInfo ? cpuInfo->signature() : std::nullopt;
    const auto vendor = cpuInfo ? cpuInfo->field("vendor_id") : std::nullopt;
    if (!signature || !vendor) {
        return std::nullopt;
    }
    return ProcessorIdentity{*vendor, cpuInfo->field("model name").value_or(""), *signature};
}

// Signatures without stepping that the on-die sensor family has a class for.
bool hasOnDieSensorClass(const ProcessorIdentity& processor) {
    static constexpr uint32_t kClasses[] = {1760,  1776,   67184,  67232,  67296,
                                            67312, 132688, 132800, 132768, 198304};
    const uint32_t withoutStepping = processor.signature & ~0xFu;
    if (processor.vendor != "GenuineIntel" || std::find(std::begin(kClasses), std::end(kClasses),
                                                        withoutStepping) == std::end(kClasses)) {
        return false;
    }
    // The family shows no Xeon of this class by default: its channels stay
    // with the hardware sensors so that they are not lost.
    return !(withoutStepping == 67184 && processor.brand.find("Xeon") != std::string::npos);
}

struct Package {
    int id = 0;
    std::map<int, int> firstCPUOfCore; // core id -> first logical processor
};

std::map<int, Package> readPackages(const SysfsReader& files) {
    std::map<int, Package> packages;
    for (const auto& entry : files.list("/sys/devices/system/cpu")) {
        const auto cpu = integerAfter(entry, "cpu");
        if (!cpu) {
            continue;
        }
        const std::string topology = "/sys/devices/system/cpu/" + entry + "/topology/";
        const auto package = files.readInteger(topology + "physical_package_id");
        const auto core = files.readInteger(topology + "core_id");
        if (!package || !core) {
            continue;
        }
        auto& slot = packages[static_cast<int>(*package)];
        slot.id = static_cast<int>(*package);
        auto [it, added] = slot.firstCPUOfCore.emplace(static_cast<int>(*core), *cpu);
        if (!added) {
            it->second = std::min(it->second, *cpu);
        }
    }
    return packages;
}

// Where one package's readings come from.
class PackageSource {
  public:
    virtual ~PackageSource() = default;
    virtual zorvak::StatusRecord status(uint32_t now) const = 0;
};

class MSRSource final : public PackageSource {
  public:
    MSRSource(SysfsReader files, std::vector<int> coreCPUs)
        : files_(std::move(files)), cpus_(std::move(coreCPUs)) {}

    zorvak::StatusRecord status(uint32_t now) const override {
        zorvak::StatusRecord status;
        status.version = kDriverVersion;
        status.flags = zorvak::kFlagDigitalThermalSensor | zorvak::kFlagReadingsAtTarget;
        const int first = cpus_.front();
        if (const auto target = readMSR(files_, first, kTemperatureTarget)) {
            if (const auto tjMax = zorvak::bitField(*target, 16, 23); tjMax != 0) {
                status.flags |= zorvak::kFlagTemperatureTarget |
                                static_cast<uint32_t>(tjMax << zorvak::kTemperatureTargetShift);
            }
        }
        if (const auto info = readMSR(files_, first, kPlatformInfo)) {
            status.packagePerformanceStatus = zorvak::bitField(*info, 8, 15) << 8;
        }
        if (const auto turbo = readMSR(files_, first, kTurboRatioLimit)) {
            status.flags |= zorvak::kFlagTurboRatioLimits;
            status.turboRatioLimits = *turbo;
        }
        for (const int cpu : cpus_) {
            zorvak::CoreStatusRecord core;
            // Only a valid readout is stamped: a readout of 0 is the target itself.
            if (const auto thermal = readMSR(files_, cpu, kThermalStatus);
                thermal && ((*thermal >> 31) & 1)) {
                core.updateTime = now;
                core.thermalReading = static_cast<int32_t>(zorvak::bitField(*thermal, 16, 22));
            }
            core.performanceStatus = readMSR(files_, cpu, kPerformanceStatus).value_or(0);
            status.cores.push_back(core);
        }
        return status;
    }

  private:
    SysfsReader files_;
    std::vector<int> cpus_;
};

class CoretempSource final : public PackageSource {
  public:
    // One coretemp channel per core (temperatureChannelPath), in core order.
    CoretempSource(SysfsReader files, std::vector<std::string> channels, int tjMax)
        : files_(std::move(files)), channels_(std::move(channels)), tjMax_(tjMax) {}

    zorvak::StatusRecord status(uint32_t now) const override {
        zorvak::StatusRecord status;
        status.version = kDriverVersion;
        status.flags = zorvak::kFlagDigitalThermalSensor | zorvak::kFlagReadingsAtTarget |
                       zorvak::kFlagTemperatureTarget |
                       (static_cast<uint32_t>(tjMax_) << zorvak::kTemperatureTargetShift);
        for (const auto& channel : channels_) {
            zorvak::CoreStatusRecord core;
            if (const auto millidegrees = files_.readInteger(channel + "_input")) {
                // The driver's readout: whole degrees below the target, 0 at
                // it and negative above it.
                const double degrees = static_cast<double>(*millidegrees) / 1000.0;
                const double distance = static_cast<double>(tjMax_) - std::round(degrees);
                if (distance >= std::numeric_limits<int32_t>::min() &&
                    distance <= std::numeric_limits<int32_t>::max()) {
                    core.updateTime = now;
                    core.thermalReading = static_cast<int32_t>(distance);
                }
            }
            status.cores.push_back(core);
        }
        return status;
    }

  private:
    SysfsReader files_;
    std::vector<std::string> channels_;
    int tjMax_;
};

class IntelDriverEntry final : public RegistryEntry {
  public:
    IntelDriverEntry(const ProcessorIdentity& processor, std::unique_ptr<PackageSource> source,
                     std::shared_ptr<const Clock> clock)
        : RegistryEntry(std::string(zorvak::kDriverServiceClass),
                        std::string(zorvak::kDriverServiceClass),
                        Dictionary{{std::string(zorvak::kBrandKey), Value(processor.brand)},
                                   {std::string(zorvak::kSignatureKey),
                                    Value::integer(processor.signature)}}),
          source_(std::move(source)), clock_(std::move(clock)) {}

    std::optional<Value> property(std::string_view key) const override {
        if (key == zorvak::kStatusKey) {
            return Value(status());
        }
        return RegistryEntry::property(key);
    }

    std::optional<Dictionary> properties() const override {
        auto all = RegistryEntry::properties();
        if (all) {
            all->insert_or_assign(std::string(zorvak::kStatusKey), Value(status()));
        }
        return all;
    }

    // Every reading is taken afresh, so a refresh request has nothing to do.
    int setProperty(std::string_view, const Value&) override { return 0; }

  private:
    // Every core sensor reads the whole record: within a quarter of a second
    // they share one pass over the package's registers or files.
    Data status() const {
        std::lock_guard lock(mutex_);
        const double now = clock_->now();
        if (!madeAt_ || now < *madeAt_ || now - *madeAt_ >= 0.25) {
            status_ = zorvak::encodeStatus(source_->status(wallSecond()));
            madeAt_ = now;
        }
        return status_;
    }

    uint32_t wallSecond() const {
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(clock_->wallTime().time_since_epoch());
        return static_cast<uint32_t>(seconds.count());
    }

    std::unique_ptr<PackageSource> source_;
    std::shared_ptr<const Clock> clock_;
    mutable std::mutex mutex_;
    mutable std::optional<double> madeAt_;
    mutable Data status_;
};

struct CoretempPackage {
    const HwmonChip* chip = nullptr;
    std::map<int, int> channelOfCore; // core id -> channel
    std::optional<int> tjMax;         // none when no channel shows it
};

std::map<int, CoretempPackage> coretempPackages(const SysfsReader& files,
                                                const std::vector<HwmonChip>& chips) {
    std::map<int, CoretempPackage> packages;
    int order = 0;
    for (const auto& chip : chips) {
        if (chip.name != "coretemp") {
            continue;
        }
        CoretempPackage package;
        package.chip = &chip;
        int id = order++;
        std::optional<int64_t> crit;
        for (const int channel : chip.temperatureChannels) {
            const std::string base = temperatureChannelPath(chip, channel);
            const auto label = files.readLine(base + "_label");
            if (!label) {
                continue;
            }
            if (const auto packageID = integerAfter(*label, "Package id ")) {
                id = *packageID;
            } else if (const auto core = integerAfter(*label, "Core ")) {
                package.channelOfCore.emplace(*core, channel);
            } else {
                continue;
            }
            if (!crit) {
                crit = files.readInteger(base + "_crit");
            }
        }
        if (crit && *crit >= 1000 && *crit <= 255000) {
            package.tjMax = static_cast<int>(*crit / 1000);
        }
        if (!package.channelOfCore.empty()) {
            packages[id] = std::move(package);
        }
    }
    return packages;
}

} // namespace

// /proc/cpuinfo, read once for the whole platform anyway, names the same
// facts as CPUID: the device is asked only where the file leaves them out.
// (Each of its reads is a system call that runs CPUID on the first
// processor, which costs tens of microseconds in a virtual machine.)
std::optional<ProcessorIdentity> readProcessorIdentity(const SysfsReader& files,
                                                       const std::optional<CPUInfo>& cpuInfo) {
    if (auto identity = identityFromCPUInfo(cpuInfo)) {
        return identity;
    }
    return identityFromCPUID(files);
}

std::optional<uint64_t> readMSR(const SysfsReader& files, int cpu, uint32_t reg) {
    uint64_t value = 0;
    if (!files.readAt("/dev/cpu/" + std::to_string(cpu) + "/msr", reg,
                      std::as_writable_bytes(std::span(&value, 1)))) {
        return std::nullopt;
    }
    return value;
}

std::set<std::string> publishIntelDriver(const RegistryEntryPtr& parent, const SysfsReader& files,
                                         const std::optional<CPUInfo>& cpuInfo,
                                         const std::vector<HwmonChip>& chips,
                                         std::shared_ptr<const Clock> clock) {
    std::set<std::string> covered;
    const auto processor = readProcessorIdentity(files, cpuInfo);
    if (!processor || !hasOnDieSensorClass(*processor)) {
        return covered;
    }
    const auto coretemp = coretempPackages(files, chips);
    auto packages = readPackages(files);
    // Without topology the coretemp chips still tell the packages apart.
    for (const auto& [id, package] : coretemp) {
        packages.try_emplace(id, Package{id, {}});
    }
    for (const auto& [id, package] : packages) {
        std::unique_ptr<PackageSource> source;
        const auto found = coretemp.find(id);
        if (!package.firstCPUOfCore.empty() &&
            readMSR(files, package.firstCPUOfCore.begin()->second, kThermalStatus)) {
            std::vector<int> cpus;
            for (const auto& [core, cpu] : package.firstCPUOfCore) {
                cpus.push_back(cpu);
            }
            source = std::make_unique<MSRSource>(files, std::move(cpus));
        } else if (found != coretemp.end()) {
            std::vector<std::string> channels;
            for (const auto& [core, channel] : found->second.channelOfCore) {
                channels.push_back(temperatureChannelPath(*found->second.chip, channel));
            }
            if (!found->second.tjMax) {
                systemLog("%s: WARNING: could not read the temperature target of processor "
                          "package %d, assuming %d C\n",
                          std::string(zorvak::kDriverServiceClass).c_str(), id, kDefaultTjMax);
            }
            source = std::make_unique<CoretempSource>(files, std::move(channels),
                                                      found->second.tjMax.value_or(kDefaultTjMax));
        } else {
            continue;
        }
        // The cores are read here now; the package's own channel stays a
        // hardware sensor.
        if (found != coretemp.end()) {
            for (const auto& [core, channel] : found->second.channelOfCore) {
                covered.insert(temperatureChannelPath(*found->second.chip, channel));
            }
        }
        parent->addChild(Plane::Service,
                         std::make_shared<IntelDriverEntry>(*processor, std::move(source), clock));
    }
    return covered;
}

} // namespace ondara::platform
