#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "platform/Clock.h"
#include "platform/RegistryEntry.h"
#include "platform/linux/SysfsReader.h"

namespace ondara::platform {

// What one kind of hwmon channel becomes in the registry: the class, name and
// type of its entry, how its files' numbers read there, and which further
// properties its other files give.
struct LiveChannelKind {
    // A property read from the channel's other files: the first of the files
    // "<channel><suffix>" whose number fits, or what `read` answers.
    struct Property {
        std::string_view key; // empty: the slot is unused
        std::array<std::string_view, 2> suffixes;
        std::optional<int32_t> (*read)(const SysfsDirectory&) = nullptr;
        // Read at every request (a fan's target moves); otherwise once, when
        // first asked for: a listing never needs it.
        bool live = false;
    };

    std::string_view className;         // "IOHWSensor", or "IOHWControl" for a fan
    std::string_view entryName;         // "temp-sensor", ...
    std::string_view type;              // "temperature", "voltage", "fan-rpm", ...
    std::string_view identificationKey; // "sensor-id", or "control-id" for a control
    std::string_view inputSuffix;       // what the input file adds to the channel ("_input")
    // A file's number as the entry publishes it; none when it does not fit.
    std::optional<int32_t> (*convert)(int64_t);
    std::array<Property, 3> properties;
};

// A hardware-sensor (or control) entry whose "current-value" is read from the
// input file of one channel of a directory ("temp3_input", "in0_input") in the
// form its kind gives (16.16 fixed point of degrees Celsius; thousandths of
// volts, amperes or watts; whole revolutions a minute); -1 when the file
// cannot be read.
// Requests within a quarter of a second share one reading: one enumeration
// asks several times, and the drivers refresh their values every second or
// two anyway. Refresh requests need no answer: the file is always fresh.
// The "type", identification number and "location" are kept as they are
// rather than in a table: there is an entry for each of up to thousands of
// channels.
class LiveChannelEntry final : public RegistryEntry {
  public:
    // `kind` is a constant that outlives the entry. `channel` is where the
    // channel's file names begin ("temp3"); its input is `channel` followed
    // by the kind's input suffix.
    LiveChannelEntry(const LiveChannelKind& kind, int32_t identification, std::string location,
                     SysfsDirectory directory, std::string channel,
                     std::shared_ptr<const Clock> clock);

    std::optional<Value> property(std::string_view key) const override;
    bool hasProperty(std::string_view key) const override;
    std::optional<std::string_view> textProperty(std::string_view key) const override;
    std::optional<Dictionary> properties() const override;
    int setProperty(std::string_view key, const Value& value) override;

  private:
    Value currentValue() const;
    // The index of a further property of the kind, or -1.
    int propertyIndex(std::string_view key) const;
    std::optional<int32_t> readProperty(size_t index) const;
    std::optional<Value> furtherProperty(size_t index) const;
    std::optional<Value> fixedProperty(std::string_view key) const;

    const LiveChannelKind& kind_;
    int32_t identification_;
    std::string location_;
    SysfsDirectory directory_;
    std::string channel_;
    std::shared_ptr<const Clock> clock_;
    // Guarded by lockOf(this): the properties read once, and the last reading.
    mutable std::array<std::optional<std::optional<int32_t>>, 3> fixed_;
    mutable KeptAttribute input_; // the channel's input, held open between readings
    mutable double readAt_;       // NaN until the first reading
    mutable int64_t lastValue_ = -1;
};

} // namespace ondara::platform
