#include "platform/linux/LinuxSystemInfo.h"

#include <sys/utsname.h>

#include <cctype>
#include <cstdlib>
#include <limits>
#include <map>
#include <sstream>

#include "platform/PropertyList.h"
#include "platform/UUIDText.h"
#include "platform/linux/LinuxBlockDevices.h"
#include "platform/linux/LinuxMounts.h"
#include "platform/linux/SysfsText.h"

namespace ondara::platform {

namespace {

constexpr std::string_view kSystemVersionPath = "/System/Library/CoreServices/SystemVersion.plist";

// "32K", "8192K", "12M" as sysfs cache sizes write them, or a plain byte count.
std::optional<int64_t> parseSize(std::string_view text) {
    int64_t unit = 1;
    if (text.ends_with('K')) {
        unit = 1024;
    } else if (text.ends_with('M')) {
        unit = 1024 * 1024;
    }
    if (unit != 1) {
        text.remove_suffix(1);
    }
    return scaledNumber(wholeNumber<int64_t>(text), unit);
}

// "0-3,6,8-9" counts 7 processors.
std::optional<int64_t> countCPUList(std::string_view list) {
    int64_t count = 0;
    for (const auto part : textPieces(list, ',')) {
        const auto dash = part.find('-');
        const auto first = wholeNumber<int64_t>(part.substr(0, dash));
        if (!first) {
            return std::nullopt;
        }
        const auto last =
            dash == std::string::npos ? first : wholeNumber<int64_t>(part.substr(dash + 1));
        // Processor numbers are below 2^31 (a cpumask of the kernel), so no
        // sum of ranges can overflow.
        if (!last || *first < 0 || *last < *first || *last > std::numeric_limits<int32_t>::max()) {
            return std::nullopt;
        }
        count += *last - *first + 1;
    }
    return count > 0 ? std::optional(count) : std::nullopt;
}

} // namespace

std::optional<std::string> LinuxSystemInfo::cpuInfoField(std::string_view field) const {
    return cpuInfo_ ? cpuInfo_->field(field) : std::nullopt;
}

// The processor's numbers as the "machdep.cpu." values name them. The counts
// per package are those the processor has, not the CPUID leaves' room for them.
std::optional<int64_t> LinuxSystemInfo::processorNumber(std::string_view name) const {
    if (!cpuInfo_) {
        return std::nullopt;
    }
    if (name == "signature") {
        return cpuInfo_->signature();
    }
    if (name == "address_bits.physical") {
        return cpuInfo_->physicalAddressBits();
    }
    if (name == "address_bits.virtual") {
        return cpuInfo_->virtualAddressBits();
    }
    static const std::map<std::string_view, std::string_view> kFields = {
        {"family", "cpu family"},
        {"model", "model"},
        {"stepping", "stepping"},
        {"cores_per_package", "cpu cores"},
        {"logical_per_package", "siblings"},
    };
    const auto field = kFields.find(name);
    return field == kFields.end() ? std::nullopt : cpuInfo_->number(field->second);
}

std::optional<int64_t> LinuxSystemInfo::cacheSize(int level, std::string_view type) const {
    const std::string directory = "/sys/devices/system/cpu/cpu0/cache";
    for (const auto& index : files_.list(directory)) {
        const std::string base = directory + "/" + index;
        if (files_.readInteger(base + "/level") == level &&
            files_.readLine(base + "/type") == type) {
            if (const auto size = files_.readLine(base + "/size")) {
                return parseSize(*size);
            }
        }
    }
    return std::nullopt;
}

std::optional<int64_t> LinuxSystemInfo::cpuCount(std::string_view listFile) const {
    const auto list =
        files_.readLine(std::string("/sys/devices/system/cpu/") + std::string(listFile));
    return list ? countCPUList(*list) : std::nullopt;
}

std::string LinuxSystemInfo::machineArchitecture() const {
    if (const auto arch = files_.readLine("/proc/sys/kernel/arch"); arch && !arch->empty()) {
        return *arch;
    }
    utsname names{};
    return uname(&names) == 0 ? names.machine : "";
}

std::optional<int64_t> LinuxSystemInfo::sysctlNumber(std::string_view name) const {
    if (name == "hw.ncpu") {
        return cpuCount("present");
    }
    if (name == "hw.availcpu") {
        return cpuCount("online");
    }
    if (name == "hw.physicalcpu" || name == "hw.packages") {
        const size_t count = !cpuInfo_                  ? 0
                             : name == "hw.physicalcpu" ? cpuInfo_->physicalCoreCount()
                                                        : cpuInfo_->packageCount();
        return count > 0 ? std::optional<int64_t>(static_cast<int64_t>(count)) : std::nullopt;
    }
    if (name.starts_with("machdep.cpu.")) {
        return processorNumber(name.substr(12));
    }
    if (name == "hw.memsize") {
        const auto meminfo = files_.read("/proc/meminfo", kTableSizeLimit);
        if (!meminfo) {
            return std::nullopt;
        }
        // "MemTotal:       8056492 kB"
        const auto at = meminfo->find("MemTotal:");
        if (at == std::string::npos) {
            return std::nullopt;
        }
        std::string value = trimmedText(meminfo->substr(at + 9, meminfo->find('\n', at) - at - 9));
        if (!value.ends_with(" kB")) {
            return std::nullopt;
        }
        const auto kilobytes = wholeNumber<int64_t>(trimmedText(value.substr(0, value.size() - 3)));
        return scaledNumber(kilobytes, 1024);
    }
    if (name == "hw.cpufrequency" || name == "hw.cpufrequency_min" ||
        name == "hw.cpufrequency_max") {
        const std::string file = name == "hw.cpufrequency"       ? "scaling_cur_freq"
                                 : name == "hw.cpufrequency_min" ? "cpuinfo_min_freq"
                                                                 : "cpuinfo_max_freq";
        if (const auto hertz = scaledNumber(
                files_.readInteger("/sys/devices/system/cpu/cpu0/cpufreq/" + file), 1000)) {
            return hertz;
        }
        if (name == "hw.cpufrequency") {
            if (const auto megahertz = cpuInfoField("cpu MHz")) {
                char* end = nullptr;
                const double value = std::strtod(megahertz->c_str(), &end);
                if (end != megahertz->c_str() && value > 0 && value < 1e6) {
                    return static_cast<int64_t>(value * 1e6);
                }
            }
        }
        return std::nullopt;
    }
    if (name == "hw.l1icachesize") {
        return cacheSize(1, "Instruction");
    }
    if (name == "hw.l1dcachesize") {
        return cacheSize(1, "Data");
    }
    if (name == "hw.l2cachesize") {
        return cacheSize(2, "Unified");
    }
    if (name == "hw.l3cachesize") {
        return cacheSize(3, "Unified");
    }
    if (name == "hw.vectorunit" || name == "hw.cpu64bit_capable") {
        const auto flags = cpuInfoField("flags");
        std::string padded = " ";
        padded += flags.value_or("");
        padded += ' ';
        if (name == "hw.vectorunit") {
            return padded.find(" sse2 ") != std::string::npos ||
                           cpuInfoField("cpu").value_or("").find("altivec") != std::string::npos
                       ? 1
                       : 0;
        }
        return padded.find(" lm ") != std::string::npos ? 1 : 0;
    }
    return std::nullopt;
}

std::optional<std::string> LinuxSystemInfo::sysctlText(std::string_view name) const {
    if (name == "hw.model") {
        return files_.readLine("/sys/class/dmi/id/product_name");
    }
    if (name == "kern.version") {
        // In the shape of the Darwin text, so that the release number is the
        // part before the colon and a 64-bit kernel ends in RELEASE_X86_64.
        const auto release = files_.readLine("/proc/sys/kernel/osrelease");
        if (!release) {
            return std::nullopt;
        }
        const auto version = files_.readLine("/proc/sys/kernel/version").value_or("");
        std::string architecture = machineArchitecture();
        for (auto& c : architecture) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        return "Linux Kernel Version " + *release + ": " + version + "; root:linux-" + *release +
               "/RELEASE_" + architecture;
    }
    if (name == "machdep.cpu.brand_string") {
        return cpuInfoField("model name");
    }
    if (name == "machdep.cpu.vendor") {
        return cpuInfoField("vendor_id");
    }
    return std::nullopt;
}

std::optional<HostBasicInfo> LinuxSystemInfo::hostBasicInfo() const {
    // The Mach processor type codes of the architectures Macs shipped with.
    constexpr int32_t kArchitecture64 = 0x01000000;
    const std::string architecture = machineArchitecture();
    if (architecture == "x86_64") {
        return HostBasicInfo{7 | kArchitecture64, 3};
    }
    if (architecture.size() == 4 && architecture[0] == 'i' && architecture.substr(2) == "86") {
        return HostBasicInfo{7, 3};
    }
    if (architecture == "ppc64") {
        return HostBasicInfo{18 | kArchitecture64, 100};
    }
    if (architecture == "ppc") {
        return HostBasicInfo{18, 100};
    }
    if (architecture == "aarch64") {
        return HostBasicInfo{12 | kArchitecture64, 0};
    }
    return std::nullopt;
}

std::optional<std::array<uint8_t, 16>> LinuxSystemInfo::hostUUID() const {
    if (const auto uuid = files_.readLine("/sys/class/dmi/id/product_uuid")) {
        if (auto bytes = parseUUIDText(*uuid)) {
            return bytes;
        }
    }
    if (const auto machineID = files_.readLine("/etc/machine-id")) {
        return parseUUIDText(*machineID);
    }
    return std::nullopt;
}

std::optional<std::string> LinuxSystemInfo::computerName() const {
    return files_.readLine("/proc/sys/kernel/hostname");
}

std::map<std::string, std::string, std::less<>> LinuxSystemInfo::osRelease() const {
    std::map<std::string, std::string, std::less<>> fields;
    auto release = files_.read("/etc/os-release", kTableSizeLimit);
    if (!release) {
        release = files_.read("/usr/lib/os-release", kTableSizeLimit);
    }
    std::istringstream lines(release.value_or(""));
    std::string line;
    while (std::getline(lines, line)) {
        const auto equals = line.find('=');
        if (equals == std::string::npos || equals == 0) {
            continue;
        }
        std::string value = line.substr(equals + 1);
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front()) {
            value = value.substr(1, value.size() - 2);
        }
        fields.emplace(line.substr(0, equals), std::move(value));
    }
    return fields;
}

std::optional<std::string> LinuxSystemInfo::operatingSystemVersionString() const {
    const auto release = osRelease();
    const auto name = release.find("PRETTY_NAME");
    return name == release.end() ? std::nullopt : std::optional(name->second);
}

std::optional<std::string> LinuxSystemInfo::fileContents(std::string_view absolutePath) const {
    if (absolutePath == kSystemVersionPath) {
        // The distribution's release file stands in for the system version file.
        const auto release = osRelease();
        const auto name = release.find("NAME");
        if (name == release.end()) {
            return std::nullopt;
        }
        Dictionary version{{"ProductName", Value(name->second)}};
        if (const auto number = release.find("VERSION_ID"); number != release.end()) {
            version.emplace("ProductVersion", Value(number->second));
        }
        if (const auto build = files_.readLine("/proc/sys/kernel/osrelease")) {
            version.emplace("ProductBuildVersion", Value(*build));
        }
        return xmlPropertyList(Value(std::move(version)));
    }
    return files_.read(absolutePath, kTableSizeLimit);
}

std::optional<std::vector<ProcessRecord>> LinuxSystemInfo::processTable() const {
    std::vector<ProcessRecord> processes;
    for (const auto& entry : files_.list("/proc")) {
        const auto pid = wholeNumber<int32_t>(entry);
        if (!pid || std::to_string(*pid) != entry) {
            continue;
        }
        const auto stat = files_.read("/proc/" + entry + "/stat", kTableSizeLimit);
        if (!stat) {
            continue; // the process ended meanwhile
        }
        const auto open = stat->find('(');
        const auto close = stat->rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) {
            continue;
        }
        ProcessRecord process;
        process.processID = static_cast<int32_t>(*pid);
        process.commandName = stat->substr(open + 1, close - open - 1).substr(0, 16);
        if (const auto status = files_.read("/proc/" + entry + "/status", kTableSizeLimit)) {
            const auto at = status->find("\nUid:");
            if (at != std::string::npos) {
                std::istringstream ids(status->substr(at + 5, status->find('\n', at + 1) - at - 5));
                int64_t real = 0, effective = 0;
                if (ids >> real >> effective) {
                    process.effectiveUserID = static_cast<uint32_t>(effective);
                }
            }
        }
        processes.push_back(std::move(process));
    }
    return processes;
}

std::optional<uint64_t> LinuxSystemInfo::userIdleTime() const {
    return std::nullopt;
}

std::optional<std::vector<MountRecord>> LinuxSystemInfo::mountedFileSystems() const {
    return readMountedFileSystems(files_);
}

std::optional<uint32_t> LinuxSystemInfo::fileSystemNumber(std::string_view path) const {
    return fileSystemNumberOfPath(files_, path);
}

std::optional<Value> LinuxSystemInfo::powerManagementSettings() const {
    return diskPowerManagementSettings(files_);
}

BlockDeviceOpening LinuxSystemInfo::openBlockDevice(std::string_view name) const {
    return openBlockDeviceForReading(files_, name);
}

} // namespace ondara::platform
