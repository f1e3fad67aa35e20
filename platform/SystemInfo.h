#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ondara::platform {

struct HostBasicInfo {
    int32_t cpuType = 0;
    int32_t cpuSubType = 0;
};

struct ProcessRecord {
    int32_t processID = 0;
    std::string commandName; // at most 16 significant characters
    uint32_t effectiveUserID = 0;
};

// The system queries of the sensor library: sysctl-style values, host facts,
// files the library reads by absolute path, the process table and user idle time.
// Every query answers none when the system does not know.
class SystemInfo {
public:
    virtual ~SystemInfo() = default;

    // Numeric sysctl values by name ("hw.ncpu", "hw.memsize", "hw.cpufrequency").
    virtual std::optional<int64_t> sysctlNumber(std::string_view name) const = 0;
    // Text sysctl values by name ("hw.model", "kern.version", "machdep.cpu.brand_string").
    virtual std::optional<std::string> sysctlText(std::string_view name) const = 0;
    virtual std::optional<HostBasicInfo> hostBasicInfo() const = 0;
    // None where the host has no UUID query; the 16 bytes otherwise.
    virtual std::optional<std::array<uint8_t, 16>> hostUUID() const = 0;
    virtual std::optional<std::string> computerName() const = 0;
    // The human-readable system version ("Version 10.6.8 (Build 10K549)").
    virtual std::optional<std::string> operatingSystemVersionString() const = 0;
    // The bytes of a system file such as
    // "/System/Library/CoreServices/SystemVersion.plist"; none when it is missing.
    virtual std::optional<std::string> fileContents(std::string_view absolutePath) const = 0;
    virtual std::optional<std::vector<ProcessRecord>> processTable() const = 0;
    // Time since the user last touched keyboard or mouse, in nanoseconds.
    virtual std::optional<uint64_t> userIdleTime() const = 0;
};

} // namespace ondara::platform
