#include "readings/SensorReadings.h"

#include "hardware/legacy/KTRHWTemperatureSensor.h"
#include "hardware/limits/SensorLimitsManager.h"
#include "hardware/machine/KTRMachineInfo.h"
#include "hardware/smc/KTRSMCFanSensor.h"
#include "sensors/KTRSensorDescription.h"

namespace ondara::readings {

namespace {

constexpr double kFixedPointOne = 65536.0;

std::string trimmed(std::string text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::optional<double> tableLimit(const std::optional<KTRSensorLimitsTable>& table,
                                 const KTRSensorDescription& description, size_t element) {
    if (!table) {
        return std::nullopt;
    }
    const auto entry =
        table->find(*SensorLimitsManager::unifiedSensorLocationForSensorDescription(&description));
    if (entry == table->end() || entry->second.size() <= element) {
        return std::nullopt;
    }
    return KTRSensorLimitDoubleValue(entry->second[element]);
}

// A registry sensor's own threshold, in 16.16 fixed-point degrees.
std::optional<double> hardwareThreshold(const KTRSensor& sensor, const char* name) {
    const auto* registrySensor = dynamic_cast<const KTRHWTemperatureSensor*>(&sensor);
    if (registrySensor == nullptr || !registrySensor->sensorEntry().hasValueWithName(name)) {
        return std::nullopt;
    }
    return registrySensor->sensorEntry().intValueWithName(name) / kFixedPointOne;
}

} // namespace

MachineReadings readMachine(const KTRSensorList& sensors) {
    const auto machine = KTRMachineInfo::sharedMachineInfo();
    MachineReadings readings{machine->appleModelCode(), machine->machineSerialNumber(), {}};
    const auto limits = SensorLimitsManager::sharedSensorLimitsManager()->limitsForCurrentMachine();
    for (const auto& sensor : sensors) {
        SensorReading reading;
        reading.identifier = sensor->uniqueIdentifier();
        reading.location = sensor->locationIdentifier();
        reading.family = std::string(sensor->className());
        reading.quantityType = sensor->quantityType();
        reading.unit = trimmed(sensor->unit());
        if (const int32_t raw = sensor->rawValue(); raw != KTRNoRawValue) {
            reading.raw = raw;
            reading.value = sensor->valueConverter().valueForRawSensorValue(raw);
        }
        const auto description = sensor->configurationDescription();
        reading.maximum = tableLimit(limits, description, 0);
        reading.minimum = tableLimit(limits, description, 1);
        if (!reading.maximum && !reading.minimum) {
            reading.maximum = hardwareThreshold(*sensor, "high-threshold");
            reading.minimum = hardwareThreshold(*sensor, "low-threshold");
        }
        if (const auto* fan = dynamic_cast<const KTRSMCFanSensor*>(sensor.get())) {
            reading.target = fan->targetSpeed();
        }
        readings.sensors.push_back(std::move(reading));
    }
    return readings;
}

} // namespace ondara::readings
