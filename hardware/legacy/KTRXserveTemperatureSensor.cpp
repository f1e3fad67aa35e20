#include "hardware/legacy/KTRXserveTemperatureSensor.h"

#include "hardware/legacy/LegacySensorSupport.h"

namespace {

constexpr std::string_view kValueName = "IntTemp";

} // namespace

KTRSensorFamily KTRXserveTemperatureSensor::sensorFamily() {
    return {"KTRXserveTemperatureSensor", &allSensors};
}

KTRSensorList KTRXserveTemperatureSensor::allSensors() {
    return ondara::legacy::sensorsOfServices("AppleLM87", [](KTRIORegistryEntry service) {
        return initWithIORegistryEntry(std::move(service));
    });
}

std::shared_ptr<KTRXserveTemperatureSensor>
KTRXserveTemperatureSensor::initWithIORegistryEntry(std::optional<KTRIORegistryEntry> entry) {
    if (!entry || !entry->hasValueWithName(kValueName)) {
        return nullptr;
    }
    std::shared_ptr<KTRXserveTemperatureSensor> sensor(
        new KTRXserveTemperatureSensor(std::move(*entry)));
    ondara::legacy::configureFixedSensor(
        *sensor, {"apple.lm87temp.0", "Internal Ambient", "National Semiconductor LM87", 1.0, 3.0});
    return sensor;
}

int32_t KTRXserveTemperatureSensor::rawValue() {
    return sensorEntry_.intValueWithName(kValueName);
}
