#include "hardware/legacy/KTRHWElectricalSensor.h"

#include "hardware/legacy/LegacySensorSupport.h"

namespace {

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
    return ondara::legacy::fixedPoint16Converter();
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
    return ondara::legacy::fixedPoint16ValueNamed(sensorEntry_, "high-threshold");
}

std::optional<double> KTRHWElectricalSensor::hardwareMinimum() const {
    return ondara::legacy::fixedPoint16ValueNamed(sensorEntry_, "low-threshold");
}
