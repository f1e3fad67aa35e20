#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "hardware/registry/KTRIORegistrySensorEntry.h"
#include "sensors/KTRSensor.h"

namespace ondara::legacy {

// The class of the driver that published a sensor entry (found from the
// entry's parent service), or none.
std::optional<std::string> driverClassNameOfSensorEntry(const KTRIORegistrySensorEntry& entry);

// The bundle identifier of the driver that published a sensor entry (the
// nearest service above it that has one), or none.
std::optional<std::string>
driverBundleIdentifierOfSensorEntry(const KTRIORegistrySensorEntry& entry);

// Identifier "hwsensor.<driver>.<sensor-id>", the entry's location, and the
// type of a physical temperature sensor. A missing driver shows as "(null)".
void configureHardwareSensor(KTRSensor& sensor, const KTRIORegistrySensorEntry& entry,
                             const std::optional<std::string>& driverClassName);

// The same for a sensor of another quantity: identifier
// "<prefix><driver>.<number>", the entry's location, and the driver class as
// the sensor's name (the base's "Unknown" without one).
void configureRegistrySensor(KTRSensor& sensor, const KTRIORegistrySensorEntry& entry,
                             std::string_view identifierPrefix, int32_t identificationNumber,
                             int32_t quantityType);

// 16.16 fixed-point degrees Celsius (or volts, amperes, watts).
KTRSensorValueConverter fixedPoint16Converter();
// An entry's integer value of that name in `perUnit` steps a unit (65536
// for 16.16 fixed point) as a number of units; none where the entry has no
// such value.
std::optional<double> valueNamed(const KTRIORegistrySensorEntry& entry, const char* name,
                                 double perUnit);

// One row of a driver table: name, precision and accuracy of a sensor chip
// (zero where the maker states none, as a plain sensor has). Names of sources
// rather than chips are translated.
struct DriverDescription {
    std::string_view driverClassName;
    std::string_view sensorName;
    double precision = 0.0;
    double accuracy = 0.0;
    bool localized = false;
};

// The fixed description of a family that has one sensor per machine.
struct FixedSensorDescription {
    std::string_view uniqueIdentifier;
    std::string_view location;
    std::string_view sensorName;
    double precision;
    double accuracy;
};

// Gives `sensor` that description as a physical temperature sensor.
void configureFixedSensor(KTRSensor& sensor, const FixedSensorDescription& description);

// The first row for `driverClassName`, or `fallback`.
const DriverDescription& driverDescription(std::span<const DriverDescription> table,
                                           const DriverDescription& fallback,
                                           const std::optional<std::string>& driverClassName);
// The sensor name a row gives, translated where it names a source.
std::string sensorNameOf(const DriverDescription& description);

// Sets the name, precision and accuracy of the first row for `driverClassName`,
// or of `fallback`, and answers the row used.
const DriverDescription& applyDriverDescription(KTRSensor& sensor,
                                                std::span<const DriverDescription> table,
                                                const DriverDescription& fallback,
                                                const std::optional<std::string>& driverClassName);

// The sensors `make` creates from the registry services of a class, in
// registry order; `make` answers a null pointer for a service it passes over.
template <class Make> KTRSensorList sensorsOfServices(std::string_view className, Make make) {
    KTRSensorList sensors;
    for (auto& service : KTRIORegistryEntry::serviceObjectsMatchingName(className).value_or(
             std::vector<KTRIORegistryEntry>{})) {
        if (auto sensor = make(std::move(service))) {
            sensors.push_back(std::move(sensor));
        }
    }
    return sensors;
}

// The same for the "IOHWSensor" entries of one sensor type.
template <class Make> KTRSensorList sensorsOfSensorEntries(std::string_view typeName, Make make) {
    KTRSensorList sensors;
    for (auto& entry :
         KTRIORegistrySensorEntry::sensorEntriesMatchingServiceName("IOHWSensor", typeName, false)
             .value_or(std::vector<KTRIORegistrySensorEntry>{})) {
        if (auto sensor = make(std::move(entry))) {
            sensors.push_back(std::move(sensor));
        }
    }
    return sensors;
}

} // namespace ondara::legacy
