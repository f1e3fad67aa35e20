#include "hardware/legacy/LegacySensorSupport.h"

#include <charconv>

#include "sensors/KTRSensor.h"
#include "sensors/Localization.h"

namespace ondara::legacy {

std::optional<std::string> driverClassNameOfSensorEntry(const KTRIORegistrySensorEntry& entry) {
    const auto parent = entry.parentServiceEntry();
    return parent ? parent->driverClassName() : std::nullopt;
}

void configureHardwareSensor(KTRSensor& sensor, const KTRIORegistrySensorEntry& entry,
                             const std::optional<std::string>& driverClassName) {
    // "hwsensor.<driver class>.<sensor id>", made in place: one for every channel.
    constexpr std::string_view kPrefix = "hwsensor.";
    const std::string_view driver = driverClassName ? std::string_view(*driverClassName) : "(null)";
    char number[16];
    const auto numberEnd =
        std::to_chars(number, number + sizeof number, entry.sensorIdentificationNumber()).ptr;
    std::string identifier;
    identifier.reserve(kPrefix.size() + driver.size() + 1 + (numberEnd - number));
    identifier.append(kPrefix).append(driver).append(1, '.').append(number, numberEnd);
    sensor.setUniqueIdentifier(std::move(identifier));
    if (auto location = entry.locationIdentification()) {
        sensor.setLocationIdentifier(std::move(*location));
    }
    sensor.setSensorType(KTRSensorTypePhysical);
    sensor.setQuantityType(KTRQuantityTypeTemperature);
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
