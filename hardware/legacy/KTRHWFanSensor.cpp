#include "hardware/legacy/KTRHWFanSensor.h"

#include "hardware/legacy/LegacySensorSupport.h"

namespace {

constexpr std::string_view kIdentifierPrefix = "hwsensor.fan.";

} // namespace

KTRSensorFamily KTRHWFanSensor::sensorFamily() {
    return {"KTRHWFanSensor", &allSensors};
}

KTRSensorList KTRHWFanSensor::allSensors() {
    KTRSensorList sensors;
    for (auto& entry :
         KTRIORegistrySensorEntry::sensorEntriesMatchingServiceName("IOHWControl", "fan-rpm", true)
             .value_or(std::vector<KTRIORegistrySensorEntry>{})) {
        auto sensor = std::make_shared<KTRHWFanSensor>(std::move(entry));
        ondara::legacy::configureRegistrySensor(*sensor, sensor->sensorEntry_, kIdentifierPrefix,
                                                sensor->sensorEntry_.intValueWithName("control-id"),
                                                KTRQuantityTypeRevolutionSpeed);
        sensor->setPrecision(1.0, 0.0);
        sensors.push_back(std::move(sensor));
    }
    return sensors;
}

int32_t KTRHWFanSensor::rawValue() {
    return sensorEntry_.sensorValue();
}

std::optional<double> KTRHWFanSensor::hardwareMaximum() const {
    return ondara::legacy::valueNamed(sensorEntry_, "max-value", 1.0);
}

std::optional<double> KTRHWFanSensor::hardwareMinimum() const {
    return ondara::legacy::valueNamed(sensorEntry_, "min-value", 1.0);
}

std::optional<double> KTRHWFanSensor::hardwareTarget() const {
    return ondara::legacy::valueNamed(sensorEntry_, "target-value", 1.0);
}
