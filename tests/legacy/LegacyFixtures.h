#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Value.h"
#include "sensors/SystemLog.h"
#include "tests/support/LogCapture.h"
#include "tests/support/MachineBuilder.h"

namespace ondara::test::legacy {

using platform::Array;
using platform::Data;
using platform::Dictionary;
using platform::Value;
using test::dataText;
using test::LogCapture;
using test::registryEntry;

// A driver service: the entry the sensor library takes the driver class from.
inline Dictionary driverEntry(const std::string& driverClass, Array children,
                              Dictionary properties = {}) {
    properties.insert_or_assign("IOClass", Value(driverClass));
    properties.insert_or_assign("CFBundleIdentifier", Value("com.apple.driver." + driverClass));
    return registryEntry(driverClass, driverClass, std::move(properties), std::move(children));
}

// A sensor or control nub ("IOHWSensor" with "sensor-id", "IOHWControl" with "control-id").
inline Value hwNub(const std::string& className, const std::string& identificationKey,
                   const std::string& type, int64_t identification, const std::string& location,
                   int64_t currentValue, Dictionary extra) {
    extra.insert_or_assign("type", Value(type));
    extra.insert_or_assign(identificationKey, Value::integer(identification));
    extra.insert_or_assign("location", Value(location));
    extra.insert_or_assign("current-value", Value::integer(currentValue));
    return Value(registryEntry(className, className, std::move(extra)));
}

// A sensor entry as the "IOHWSensor" nubs publish it.
inline Value hwSensor(const std::string& type, int64_t sensorID, const std::string& location,
                      int64_t currentValue, Dictionary extra = {}) {
    return hwNub("IOHWSensor", "sensor-id", type, sensorID, location, currentValue,
                 std::move(extra));
}

// A control entry as the "IOHWControl" nubs of fan controllers publish it.
inline Value hwControl(const std::string& type, int64_t controlID, const std::string& location,
                       int64_t currentValue, Dictionary extra = {}) {
    return hwNub("IOHWControl", "control-id", type, controlID, location, currentValue,
                 std::move(extra));
}

// Installs a machine whose platform expert holds `children`.
inline std::shared_ptr<platform::Platform> installBoard(Array children, Dictionary sections = {}) {
    return installMachine(
        registryEntry(
            "IORegistryEntry", "Root", {},
            {Value(registryEntry("IOPlatformExpertDevice", "device-tree",
                                 {{"model", dataText("PowerMac7,2")}}, std::move(children)))}),
        std::move(sections));
}

// A processor-card record, written big-endian as the card's firmware does.
class MPURecord {
  public:
    MPURecord& u8(size_t offset, uint8_t value) {
        bytes_.at(offset) = value;
        return *this;
    }
    MPURecord& u16(size_t offset, uint16_t value) {
        bytes_.at(offset) = static_cast<uint8_t>(value >> 8);
        bytes_.at(offset + 1) = static_cast<uint8_t>(value);
        return *this;
    }
    MPURecord& u32(size_t offset, uint32_t value) {
        u16(offset, static_cast<uint16_t>(value >> 16));
        return u16(offset + 2, static_cast<uint16_t>(value));
    }
    MPURecord& text(size_t offset, const std::string& value) {
        for (size_t i = 0; i < value.size(); ++i) {
            bytes_.at(offset + i) = static_cast<uint8_t>(value[i]);
        }
        return *this;
    }
    // Diode slope (offset 68) and offset (70).
    MPURecord& diode(uint16_t slope, int16_t offset) {
        return u16(68, slope).u16(70, static_cast<uint16_t>(offset));
    }

    Data data(size_t length = 160) const {
        return Data(bytes_.begin(), bytes_.begin() + static_cast<long>(length));
    }

  private:
    std::array<uint8_t, 160> bytes_{};
};

// The "cpuid" service of one processor card.
inline Value cardService(const Data& record) {
    return Value(registryEntry("PPCI2CInterface", "cpuid",
                               {{"name", dataText("cpuid")}, {"cpuid", Value(record)}}));
}

} // namespace ondara::test::legacy
