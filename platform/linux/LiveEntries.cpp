#include "platform/linux/LiveEntries.h"

#include "platform/linux/LinuxHwmon.h"

namespace ondara::platform {

namespace {
constexpr std::string_view kCurrentValueKey = "current-value";
}

LiveTemperatureEntry::LiveTemperatureEntry(std::string name, std::string className, Dictionary properties,
                                           SysfsReader files, std::string inputPath)
    : RegistryEntry(std::move(name), std::move(className), std::move(properties)), files_(std::move(files)),
      inputPath_(std::move(inputPath)) {}

Value LiveTemperatureEntry::currentValue() const {
    const auto millidegrees = files_.readInteger(inputPath_);
    const auto fixed = millidegrees ? fixedPointFromMillidegrees(*millidegrees) : std::nullopt;
    return Value::integer(fixed.value_or(-1));
}

std::optional<Value> LiveTemperatureEntry::property(std::string_view key) const {
    if (key == kCurrentValueKey) {
        return currentValue();
    }
    return RegistryEntry::property(key);
}

std::optional<Dictionary> LiveTemperatureEntry::properties() const {
    auto all = RegistryEntry::properties();
    if (all) {
        all->insert_or_assign(std::string(kCurrentValueKey), currentValue());
    }
    return all;
}

int LiveTemperatureEntry::setProperty(std::string_view, const Value&) { return 0; }

} // namespace ondara::platform
