#include "hardware/legacy/KTRHWElectricalSensor.h"

#include "hardware/legacy/LegacySensorSupport.h"

namespace {

constexpr double kPerUnit = 1000.0;

struct Quantity {
    std::string_view typeName;
    int32_t type;
    std::string_view unit;
    std::string_view identifierPrefix;
};

constexpr Quantity kQuantities[] = {
    {"voltage", KTRQuantityTypeVoltage, "V", "hwsensor.voltage."},
    {"current", KTRQuantityTypeCurrent, "A", "hwsensor.current."},
    {"power", KTRQuantityTypePower, "W", "hwsensor.power."},
};

bool isHwmonDriver(const KTRIORegistrySensorEntry& entry) {
    const auto bundle = ondara::legacy::driverBundleIdentifierOfSensorEntry(entry);
    return bundle && bundle->starts_with("org.kernel.hwmon.");
}

} // namespace

KTRSensorFamily KTRHWElectricalSensor::sensorFamily() {
    return {"KTRHWElectricalSensor", &allSensors};
}

KTRSensorList KTRHWElectricalSensor::allSensors() {
    KTRSensorList sensors;
    for (const auto& quantity : kQuantities) {
        for (auto& entry : KTRIORegistrySensorEntry::sensorEntriesMatchingServiceName(
                               "IOHWSensor", quantity.typeName, false)
                               .value_or(std::vector<KTRIORegistrySensorEntry>{})) {
            if (!isHwmonDriver(entry)) {
                continue;
            }
            auto sensor = std::make_shared<KTRHWElectricalSensor>(std::move(entry));
            ondara::legacy::configureRegistrySensor(
                *sensor, sensor->sensorEntry_, quantity.identifierPrefix,
                sensor->sensorEntry_.sensorIdentificationNumber(), quantity.type);
            sensors.push_back(std::move(sensor));
        }
    }
    return sensors;
}

int32_t KTRHWElectricalSensor::rawValue() {
    // Read once: a negative reading is a reading here (a -12 V rail, a
    // battery that discharges), not a failure to be retried.
    return sensorEntry_.unenforcedSensorValue();
}

KTRSensorValueConverter KTRHWElectricalSensor::valueConverter() const {
    // (1 × raw + 0) / 1000: a quotient is the decimal value itself, where a
    // product with 0.001 is off in its last digit.
    KTRSensorValueConverter converter;
    converter.setConversionFunctionType(KTRConversionFunctionScaledOffset);
    converter.setLinearFactor(kPerUnit);
    return converter;
}

std::string KTRHWElectricalSensor::unit() const {
    for (const auto& quantity : kQuantities) {
        if (quantity.type == quantityType()) {
            return std::string(quantity.unit);
        }
    }
    return " ";
}

std::optional<double> KTRHWElectricalSensor::hardwareMaximum() const {
    return ondara::legacy::valueNamed(sensorEntry_, "high-threshold", kPerUnit);
}

std::optional<double> KTRHWElectricalSensor::hardwareMinimum() const {
    return ondara::legacy::valueNamed(sensorEntry_, "low-threshold", kPerUnit);
}
