#include "readings/SensorReadings.h"

#include "hardware/KTRHardwareLimits.h"
#include "hardware/limits/SensorLimitsManager.h"
#include "hardware/machine/KTRMachineInfo.h"
#include "sensors/KTRSensorDescription.h"

namespace ondara::readings {

namespace {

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
        if (const auto* hardware = dynamic_cast<const KTRHardwareLimits*>(sensor.get())) {
            if (!reading.maximum && !reading.minimum) {
                reading.maximum = hardware->hardwareMaximum();
                reading.minimum = hardware->hardwareMinimum();
            }
            reading.target = hardware->hardwareTarget();
        }
        readings.sensors.push_back(std::move(reading));
    }
    return readings;
}

} // namespace ondara::readings
