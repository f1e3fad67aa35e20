#include "hardware/legacy/KTRMDDTemperatureSensor.h"

#include "hardware/legacy/LegacySensorSupport.h"

namespace {

constexpr std::string_view kValueName = "temperature";

} // namespace

KTRSensorFamily KTRMDDTemperatureSensor::sensorFamily() {
    return {"KTRMDDTemperatureSensor", &allSensors};
}

// Every board service makes a sensor of the same identifier: the machine has one.
KTRSensorList KTRMDDTemperatureSensor::allSensors() {
    return ondara::legacy::sensorsOfServices("AppleCPUThermo", [](KTRIORegistryEntry service) {
        return initWithIORegistryEntry(std::move(service));
    });
}

std::shared_ptr<KTRMDDTemperatureSensor>
KTRMDDTemperatureSensor::initWithIORegistryEntry(std::optional<KTRIORegistryEntry> entry) {
    if (!entry || !entry->hasValueWithName(kValueName)) {
        return nullptr;
    }
    std::shared_ptr<KTRMDDTemperatureSensor> sensor(new KTRMDDTemperatureSensor(std::move(*entry)));
    ondara::legacy::configureFixedSensor(*sensor,
                                         {"apple.mdd.0", "CPU BOARD", "Dallas DS 1775", 0.5, 2.0});
    return sensor;
}

int32_t KTRMDDTemperatureSensor::rawValue() {
    return sensorEntry_.intValueWithName(kValueName);
}

KTRSensorValueConverter KTRMDDTemperatureSensor::valueConverter() const {
    KTRSensorValueConverter converter;
    converter.setConversionFunctionType(KTRConversionFunctionLinear);
    converter.setLinearFactor(1.0 / 256.0);
    return converter;
}
