#pragma once

#include <string>

#include "platform/RegistryEntry.h"
#include "platform/linux/SysfsReader.h"

namespace ondara::platform {

// A hardware-sensor entry whose "current-value" (16.16 fixed-point degrees
// Celsius) is read from a millidegree file on every request; -1 when the file
// cannot be read. Refresh requests need no answer: the file is always fresh.
class LiveTemperatureEntry final : public RegistryEntry {
public:
    LiveTemperatureEntry(std::string name, std::string className, Dictionary properties, SysfsReader files,
                         std::string inputPath);

    std::optional<Value> property(std::string_view key) const override;
    std::optional<Dictionary> properties() const override;
    int setProperty(std::string_view key, const Value& value) override;

private:
    Value currentValue() const;

    SysfsReader files_;
    std::string inputPath_;
};

} // namespace ondara::platform
