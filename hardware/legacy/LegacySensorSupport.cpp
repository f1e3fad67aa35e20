#include "hardware/legacy/LegacySensorSupport.h"

#include "sensors/KTRSensor.h"
#include "sensors/Localization.h"

namespace ondara::legacy {

std::optional<std::string> driverClassNameOfSensorEntry(const KTRIORegistrySensorEntry& entry) {
    const auto parent = entry.parentServiceEntry();
    return parent ? parent->driverClassName() : std::nullopt;
}

void configureHardwareSensor(KTRSensor& sensor, const KTRIORegistrySensorEntry& entry,
                             const std::optional<std::string>& driverClassName) {
    sensor.setUniqueIdentifier("hwsensor." + driverClassName.value_or("(null)") + '.' +
                               std::to_string(entry.sensorIdentificationNumber()));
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

const DriverDescription& applyDriverDescription(KTRSensor& sensor,
                                                std::span<const DriverDescription> table,
                                                const DriverDescription& fallback,
                                                const std::optional<std::string>& driverClassName) {
    const DriverDescription* description = &fallback;
    for (const auto& row : table) {
        if (driverClassName == row.driverClassName) {
            description = &row;
            break;
        }
    }
    sensor.setSensorName(description->localized ? localizedString(description->sensorName)
                                                : std::string(description->sensorName));
    sensor.setPrecision(description->precision, description->accuracy);
    return *description;
}

} // namespace ondara::legacy
