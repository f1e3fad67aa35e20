#include "platform/linux/LiveEntries.h"

#include "platform/linux/LinuxHwmon.h"

#include <array>
#include <cstddef>
#include <functional>
#include <mutex>

namespace ondara::platform {

namespace {
constexpr std::string_view kCurrentValueKey = "current-value";
constexpr std::string_view kHighThresholdKey = "high-threshold";
constexpr std::string_view kTypeKey = "type";
constexpr std::string_view kSensorIDKey = "sensor-id";
constexpr std::string_view kLocationKey = "location";
constexpr std::string_view kTemperatureType = "temperature";
constexpr double kReadingLifetime = 0.25;

// The entries share a few locks rather than carry one each: there is an
// entry for every channel, and readings are short.
std::mutex& lockOf(const void* entry) {
    static std::array<std::mutex, 16> locks;
    return locks[std::hash<const void*>()(entry) / alignof(std::max_align_t) % locks.size()];
}
} // namespace

LiveTemperatureEntry::LiveTemperatureEntry(int32_t sensorID, std::string location,
                                           SysfsDirectory directory, std::string inputName,
                                           ThresholdReader readThreshold, int thresholdChannel,
                                           std::shared_ptr<const Clock> clock,
                                           int64_t lowestReading)
    : RegistryEntry("temp-sensor", "IOHWSensor"), sensorID_(sensorID),
      thresholdChannel_(thresholdChannel), location_(std::move(location)),
      directory_(std::move(directory)), inputName_(std::move(inputName)),
      readThreshold_(readThreshold), clock_(std::move(clock)), lowestReading_(lowestReading),
      readAt_(std::numeric_limits<double>::quiet_NaN()) {}

Value LiveTemperatureEntry::currentValue() const {
    std::lock_guard lock(lockOf(this));
    const double now = clock_->now();
    // Never read (NaN), the clock gone back, or the reading too old.
    if (!(now >= readAt_ && now - readAt_ < kReadingLifetime)) {
        const auto millidegrees = directory_.readInteger(inputName_);
        const auto fixed = millidegrees && *millidegrees >= lowestReading_
                               ? fixedPointFromMillidegrees(*millidegrees)
                               : std::nullopt;
        lastValue_ = fixed.value_or(-1);
        readAt_ = now;
    }
    return Value::integer(lastValue_);
}

std::optional<Value> LiveTemperatureEntry::highThreshold() const {
    std::lock_guard lock(lockOf(this));
    if (!threshold_) {
        threshold_ = readThreshold_ ? readThreshold_(directory_, thresholdChannel_) : std::nullopt;
    }
    return *threshold_ ? std::optional(Value::integer(**threshold_)) : std::nullopt;
}

std::optional<Value> LiveTemperatureEntry::fixedProperty(std::string_view key) const {
    if (key == kTypeKey) {
        return Value(std::string(kTemperatureType));
    }
    if (key == kSensorIDKey) {
        return Value::integer(sensorID_);
    }
    if (key == kLocationKey) {
        return Value(location_);
    }
    return std::nullopt;
}

std::optional<Value> LiveTemperatureEntry::property(std::string_view key) const {
    if (key == kCurrentValueKey) {
        return currentValue();
    }
    if (key == kHighThresholdKey) {
        return highThreshold();
    }
    if (auto value = fixedProperty(key)) {
        return value;
    }
    return RegistryEntry::property(key);
}

bool LiveTemperatureEntry::hasProperty(std::string_view key) const {
    // The current value is there even when its file cannot be read (-1).
    if (key == kCurrentValueKey || key == kTypeKey || key == kSensorIDKey || key == kLocationKey) {
        return true;
    }
    if (key == kHighThresholdKey) {
        return highThreshold().has_value();
    }
    return find(storedProperties(), key) != nullptr;
}

std::optional<std::string_view> LiveTemperatureEntry::textProperty(std::string_view key) const {
    if (key == kTypeKey) {
        return kTemperatureType;
    }
    if (key == kLocationKey) {
        return location_;
    }
    if (key == kCurrentValueKey || key == kHighThresholdKey || key == kSensorIDKey) {
        return std::nullopt;
    }
    return RegistryEntry::textProperty(key);
}

std::optional<Dictionary> LiveTemperatureEntry::properties() const {
    auto all = RegistryEntry::properties();
    if (all) {
        for (const auto key : {kTypeKey, kSensorIDKey, kLocationKey}) {
            all->insert_or_assign(std::string(key), *fixedProperty(key));
        }
        all->insert_or_assign(std::string(kCurrentValueKey), currentValue());
        if (auto threshold = highThreshold()) {
            all->insert_or_assign(std::string(kHighThresholdKey), std::move(*threshold));
        }
    }
    return all;
}

int LiveTemperatureEntry::setProperty(std::string_view, const Value&) {
    return 0;
}

} // namespace ondara::platform
