#include "hardware/legacy/KTRHWTemperatureSensor.h"

#include <array>

#include "hardware/legacy/LegacySensorSupport.h"

using ondara::legacy::DriverDescription;

namespace {

constexpr std::array<DriverDescription, 10> kDrivers = {{
    {"AppleADM103x", "Analog Devices ADM1030/1", 0.25, 3.0},
    {"AppleADT746x", "Analog Devices ADT7460", 0.25, 3.0},
    {"AppleAD741x", "Analog Devices AD7417", 0.25, 3.0},
    {"IOI2CADT746x", "Analog Devices AD746x", 0.25, 2.0},
    {"IOI2CLM7x", "National Semiconductor LM7x", 0.25, 2.0},
    {"AppleLM7x", "National Semiconductor LM7x", 0.25, 2.0},
    {"AppleMaxim6690", "Maxim MAX6690", 0.125, 3.5},
    {"IOI2CMaxim6690", "Maxim MAX6690", 0.125, 3.5},
    {"ApplePMU", "Apple Power Management Unit", 0.0, 0.0, true},
    {"IONDRVFramebuffer", "Legacy support for graphics card", 0.0, 0.0, true},
}};
constexpr DriverDescription kUnknownDriver{"", "Unknown Temperature Sensor", 0.0, 0.0, true};

} // namespace

KTRSensorFamily KTRHWTemperatureSensor::sensorFamily() {
    return {"KTRHWTemperatureSensor", &allSensors};
}

KTRSensorList KTRHWTemperatureSensor::allSensors() {
    return ondara::legacy::sensorsOfSensorEntries(
        "temperature", [](KTRIORegistrySensorEntry entry) {
            return initWithIORegistrySensorEntry(std::move(entry));
        });
}

std::shared_ptr<KTRHWTemperatureSensor> KTRHWTemperatureSensor::initWithIORegistrySensorEntry(
    std::optional<KTRIORegistrySensorEntry> entry) {
    if (!entry) {
        return nullptr;
    }
    auto sensor = std::make_shared<KTRHWTemperatureSensor>(ConstructionKey(), std::move(*entry));
    const auto driver = ondara::legacy::driverClassNameOfSensorEntry(sensor->sensorEntry_);
    ondara::legacy::configureHardwareSensor(*sensor, sensor->sensorEntry_, driver);
    ondara::legacy::applyDriverDescription(*sensor, kDrivers, kUnknownDriver, driver);
    return sensor;
}

int32_t KTRHWTemperatureSensor::rawValue() {
    return sensorEntry_.sensorValue();
}

KTRSensorValueConverter KTRHWTemperatureSensor::valueConverter() const {
    return ondara::legacy::fixedPoint16Converter();
}
