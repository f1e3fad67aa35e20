#include "hardware/legacy/KTRG5TemperatureSensor.h"

#include "hardware/legacy/LegacySensorSupport.h"

std::shared_ptr<KTRG5TemperatureSensor> KTRG5TemperatureSensor::initWithIORegistrySensorEntry(
    std::optional<KTRIORegistrySensorEntry> entry) {
    if (!entry) {
        return nullptr;
    }
    const auto driver = ondara::legacy::driverClassNameOfSensorEntry(*entry);
    if (driver != "AppleAD741x") {
        return nullptr;
    }
    const auto location = entry->locationIdentification().value_or("");
    auto card = KTRMPUInfo::mpuInfoAtIndex(KTRMPUInfo::mpuIndexForLocationIdentifier(location));
    if (!card) {
        return nullptr;
    }
    std::shared_ptr<KTRG5TemperatureSensor> sensor(
        new KTRG5TemperatureSensor(std::move(*entry), std::move(*card)));
    ondara::legacy::configureHardwareSensor(*sensor, sensor->sensorEntry_, driver);
    sensor->setSensorName("Analog Devices AD7417");
    return sensor;
}

KTRSensorValueConverter KTRG5TemperatureSensor::valueConverter() const {
    KTRSensorValueConverter converter;
    converter.setConversionFunctionType(KTRConversionFunctionScaledOffset);
    converter.setMScaling(mpuInfo_.diodeMScaling());
    converter.setBOffset(mpuInfo_.diodeBOffset());
    converter.setShiftValue(12);
    converter.setLinearFactor(262144.0);
    return converter;
}
