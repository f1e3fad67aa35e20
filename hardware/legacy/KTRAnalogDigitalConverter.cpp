#include "hardware/legacy/KTRAnalogDigitalConverter.h"

#include "hardware/legacy/KTRG5TemperatureSensor.h"
#include "hardware/legacy/LegacySensorSupport.h"

namespace {

bool isProcessorDiodeChannel(const KTRIORegistrySensorEntry& entry) {
    if (ondara::legacy::driverClassNameOfSensorEntry(entry) != "AppleAD741x") {
        return false;
    }
    const auto location = entry.locationIdentification().value_or("");
    return location.find("AD7417 AD1") != std::string::npos ||
           location.find("DIODE TEMP") != std::string::npos;
}

} // namespace

KTRSensorFamily KTRAnalogDigitalConverter::sensorFamily() {
    return {"KTRAnalogDigitalConverter", &allSensors};
}

KTRSensorList KTRAnalogDigitalConverter::allSensors() {
    return ondara::legacy::sensorsOfSensorEntries("adc", [](KTRIORegistrySensorEntry entry) {
        return isProcessorDiodeChannel(entry)
                   ? KTRG5TemperatureSensor::initWithIORegistrySensorEntry(std::move(entry))
                   : nullptr;
    });
}
