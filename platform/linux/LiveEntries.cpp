#include "platform/linux/LiveEntries.h"

#include <cstddef>
#include <functional>
#include <mutex>

namespace ondara::platform {

namespace {
constexpr std::string_view kCurrentValueKey = "current-value";
constexpr std::string_view kTypeKey = "type";
constexpr std::string_view kLocationKey = "location";
constexpr double kReadingLifetime = 0.25;

// The entries share a few locks rather than carry one each: there is an
// entry for every channel, and readings are short.
std::mutex& lockOf(const void* entry) {
    static std::array<std::mutex, 16> locks;
    return locks[std::hash<const void*>()(entry) / alignof(std::max_align_t) % locks.size()];
}
} // namespace

LiveChannelEntry::LiveChannelEntry(const LiveChannelKind& kind, int32_t identification,
                                   std::string location, SysfsDirectory directory,
                                   std::string channel, std::shared_ptr<const Clock> clock)
    : RegistryEntry(std::string(kind.entryName), std::string(kind.className)), kind_(kind),
      identification_(identification), location_(std::move(location)),
      directory_(std::move(directory)), channel_(std::move(channel)), clock_(std::move(clock)),
      readAt_(std::numeric_limits<double>::quiet_NaN()) {}

Value LiveChannelEntry::currentValue() const {
    std::lock_guard lock(lockOf(this));
    const double now = clock_->now();
    // Never read (NaN), the clock gone back, or the reading too old.
    if (!(now >= readAt_ && now - readAt_ < kReadingLifetime)) {
        std::string input = channel_;
        input += kind_.inputSuffix;
        const auto number = directory_.readInteger(input, input_);
        lastValue_ = (number ? kind_.convert(*number) : std::nullopt).value_or(-1);
        readAt_ = now;
    }
    return Value::integer(lastValue_);
}

int LiveChannelEntry::propertyIndex(std::string_view key) const {
    for (size_t i = 0; i < kind_.properties.size(); ++i) {
        if (!kind_.properties[i].key.empty() && kind_.properties[i].key == key) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

std::optional<int32_t> LiveChannelEntry::readProperty(size_t index) const {
    const auto& described = kind_.properties[index];
    if (described.read) {
        return described.read(directory_);
    }
    for (const auto suffix : described.suffixes) {
        if (suffix.empty()) {
            continue;
        }
        if (const auto number = directory_.readInteger(channel_ + std::string(suffix))) {
            if (const auto converted = kind_.convert(*number)) {
                return converted;
            }
        }
    }
    return std::nullopt;
}

std::optional<Value> LiveChannelEntry::furtherProperty(size_t index) const {
    std::optional<int32_t> number;
    if (kind_.properties[index].live) {
        number = readProperty(index);
    } else {
        std::lock_guard lock(lockOf(this));
        if (!fixed_[index]) {
            fixed_[index] = readProperty(index);
        }
        number = *fixed_[index];
    }
    return number ? std::optional(Value::integer(*number)) : std::nullopt;
}

std::optional<Value> LiveChannelEntry::fixedProperty(std::string_view key) const {
    if (key == kTypeKey) {
        return Value(std::string(kind_.type));
    }
    if (key == kind_.identificationKey) {
        return Value::integer(identification_);
    }
    if (key == kLocationKey) {
        return Value(location_);
    }
    return std::nullopt;
}

std::optional<Value> LiveChannelEntry::property(std::string_view key) const {
    if (key == kCurrentValueKey) {
        return currentValue();
    }
    if (const int index = propertyIndex(key); index >= 0) {
        return furtherProperty(static_cast<size_t>(index));
    }
    if (auto value = fixedProperty(key)) {
        return value;
    }
    return RegistryEntry::property(key);
}

bool LiveChannelEntry::hasProperty(std::string_view key) const {
    // The current value is there even when its file cannot be read (-1).
    if (key == kCurrentValueKey || key == kTypeKey || key == kind_.identificationKey ||
        key == kLocationKey) {
        return true;
    }
    if (const int index = propertyIndex(key); index >= 0) {
        return furtherProperty(static_cast<size_t>(index)).has_value();
    }
    return find(storedProperties(), key) != nullptr;
}

std::optional<std::string_view> LiveChannelEntry::textProperty(std::string_view key) const {
    if (key == kTypeKey) {
        return kind_.type;
    }
    if (key == kLocationKey) {
        return location_;
    }
    if (key == kCurrentValueKey || key == kind_.identificationKey || propertyIndex(key) >= 0) {
        return std::nullopt;
    }
    return RegistryEntry::textProperty(key);
}

std::optional<Dictionary> LiveChannelEntry::properties() const {
    auto all = RegistryEntry::properties();
    if (all) {
        for (const auto key : {kTypeKey, kind_.identificationKey, kLocationKey}) {
            all->insert_or_assign(std::string(key), *fixedProperty(key));
        }
        all->insert_or_assign(std::string(kCurrentValueKey), currentValue());
        for (size_t i = 0; i < kind_.properties.size(); ++i) {
            if (kind_.properties[i].key.empty()) {
                continue;
            }
            if (auto value = furtherProperty(i)) {
                all->insert_or_assign(std::string(kind_.properties[i].key), std::move(*value));
            }
        }
    }
    return all;
}

int LiveChannelEntry::setProperty(std::string_view, const Value&) {
    return 0;
}

} // namespace ondara::platform
