#include "hardware/legacy/LegacySensorSupport.h"

#include <charconv>

#include "sensors/KTRSensor.h"
#include "sensors/Localization.h"

namespace ondara::legacy {

std::optional<std::string> driverClassNameOfSensorEntry(const KTRIORegistrySensorEntry& entry) {
    const auto parent = entry.parentServiceEntry();
    return parent ? parent->driverClassName() : std::nullopt;
}

std::optional<std::string>
driverBundleIdentifierOfSensorEntry(const KTRIORegistrySensorEntry& entry) {
    for (auto service = entry.parentServiceEntry(); service;
         service = service->parentServiceEntry()) {
        if (auto bundle = service->stringValueWithName("CFBundleIdentifier")) {
            return bundle;
        }
    }
    return std::nullopt;
}

namespace {

// "<prefix><driver class>.<number>", made in place: one for every channel.
std::string registryIdentifier(std::string_view prefix,
                               const std::optional<std::string>& driverClassName, int32_t number) {
    const std::string_view driver = driverClassName ? std::string_view(*driverClassName) : "(null)";
    char digits[16];
    const auto digitsEnd = std::to_chars(digits, digits + sizeof digits, number).ptr;
    std::string identifier;
    identifier.reserve(prefix.size() + driver.size() + 1 + (digitsEnd - digits));
    identifier.append(prefix).append(driver).append(1, '.').append(digits, digitsEnd);
    return identifier;
}

void configureRegistryEntrySensor(KTRSensor& sensor, const KTRIORegistrySensorEntry& entry,
                                  std::string identifier, int32_t quantityType) {
    sensor.setUniqueIdentifier(std::move(identifier));
    if (auto location = entry.locationIdentification()) {
        sensor.setLocationIdentifier(std::move(*location));
    }
    sensor.setSensorType(KTRSensorTypePhysical);
    sensor.setQuantityType(quantityType);
}

} // namespace

void configureHardwareSensor(KTRSensor& sensor, const KTRIORegistrySensorEntry& entry,
                             const std::optional<std::string>& driverClassName) {
    configureRegistryEntrySensor(
        sensor, entry,
        registryIdentifier("hwsensor.", driverClassName, entry.sensorIdentificationNumber()),
        KTRQuantityTypeTemperature);
}

void configureRegistrySensor(KTRSensor& sensor, const KTRIORegistrySensorEntry& entry,
                             std::string_view identifierPrefix, int32_t identificationNumber,
                             int32_t quantityType) {
    const auto driver = driverClassNameOfSensorEntry(entry);
    configureRegistryEntrySensor(sensor, entry,
                                 registryIdentifier(identifierPrefix, driver, identificationNumber),
                                 quantityType);
    if (driver) {
        sensor.setSensorName(*driver);
    }
}

void configureFixedSensor(KTRSensor& sensor, const FixedSensorDescription& description) {
    sensor.setUniqueIdentifier(std::string(description.uniqueIdentifier));
    sensor.setLocationIdentifier(std::string(description.location));
    sensor.setSensorName(std::string(description.sensorName));
    sensor.setSensorType(KTRSensorTypePhysical);
    sensor.setQuantityType(KTRQuantityTypeTemperature);
    sensor.setPrecision(description.precision, description.accuracy);
}

KTRSensorValueConverter fixedPoint16Converter() {
    KTRSensorValueConverter converter;
    converter.setConversionFunctionType(KTRConversionFunctionLinear);
    converter.setLinearFactor(1.0 / 65536.0);
    return converter;
}

std::optional<double> valueNamed(const KTRIORegistrySensorEntry& entry, const char* name,
                                 double perUnit) {
    if (!entry.hasValueWithName(name)) {
        return std::nullopt;
    }
    return entry.intValueWithName(name) / perUnit;
}

const DriverDescription& driverDescription(std::span<const DriverDescription> table,
                                           const DriverDescription& fallback,
                                           const std::optional<std::string>& driverClassName) {
    for (const auto& row : table) {
        if (driverClassName == row.driverClassName) {
            return row;
        }
    }
    return fallback;
}

std::string sensorNameOf(const DriverDescription& description) {
    return description.localized ? localizedString(description.sensorName)
                                 : std::string(description.sensorName);
}

const DriverDescription& applyDriverDescription(KTRSensor& sensor,
                                                std::span<const DriverDescription> table,
                                                const DriverDescription& fallback,
                                                const std::optional<std::string>& driverClassName) {
    const DriverDescription& description = driverDescription(table, fallback, driverClassName);
    sensor.setSensorName(sensorNameOf(description));
    sensor.setPrecision(description.precision, description.accuracy);
    return description;
}

} // namespace ondara::legacy
