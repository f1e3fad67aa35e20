#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "platform/Clock.h"
#include "platform/RegistryEntry.h"
#include "platform/linux/SysfsReader.h"

namespace ondara::platform {

// A hardware-sensor entry whose "current-value" (16.16 fixed-point degrees
// Celsius) is read from a millidegree file of a directory; -1 when the file
// cannot be read or the value is below `lowestReading` (a driver's mark for
// a sensor that is not there).
// Requests within a quarter of a second share one reading: one enumeration
// asks several times, and the drivers refresh their values every second or
// two anyway. Refresh requests need no answer: the file is always fresh.
// The "high-threshold" is read when first asked for: a listing never needs it.
// An "IOHWSensor" named "temp-sensor" of type "temperature", whose
// "sensor-id" and "location" are kept as they are rather than in a table:
// there is one for each of up to thousands of channels.
class LiveTemperatureEntry final : public RegistryEntry {
  public:
    // Reads the threshold of a channel (`thresholdChannel`) from the entry's
    // directory; a plain function, as there is an entry for every channel.
    using ThresholdReader = std::optional<int32_t> (*)(const SysfsDirectory&, int channel);

    LiveTemperatureEntry(int32_t sensorID, std::string location, SysfsDirectory directory,
                         std::string inputName, ThresholdReader readThreshold, int thresholdChannel,
                         std::shared_ptr<const Clock> clock,
                         int64_t lowestReading = std::numeric_limits<int64_t>::min());

    std::optional<Value> property(std::string_view key) const override;
    bool hasProperty(std::string_view key) const override;
    std::optional<std::string_view> textProperty(std::string_view key) const override;
    std::optional<Dictionary> properties() const override;
    int setProperty(std::string_view key, const Value& value) override;

  private:
    Value currentValue() const;
    std::optional<Value> highThreshold() const;
    std::optional<Value> fixedProperty(std::string_view key) const;

    int32_t sensorID_;
    int thresholdChannel_;
    std::string location_;
    SysfsDirectory directory_;
    std::string inputName_;
    ThresholdReader readThreshold_;
    std::shared_ptr<const Clock> clock_;
    int64_t lowestReading_;
    // Guarded by lockOf(this).
    mutable std::optional<std::optional<int32_t>> threshold_;
    mutable double readAt_; // NaN until the first reading
    mutable int64_t lastValue_ = -1;
};

} // namespace ondara::platform
