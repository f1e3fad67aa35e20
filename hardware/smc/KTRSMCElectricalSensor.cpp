#include "hardware/smc/KTRSMCElectricalSensor.h"

#include <cmath>
#include <map>
#include <variant>

#include "hardware/smc/SMCElectricalLocations.h"
#include "sensors/Localization.h"

namespace {

constexpr double kFixedPointOne = 65536.0;

struct Quantity {
    int32_t type;
    const char* unit;
    const char* identifierPrefix;
};

Quantity quantityOfKey(std::string_view key) {
    switch (key.front()) {
    case 'V':
        return {KTRQuantityTypeVoltage, "V", "smc.voltage."};
    case 'I':
        return {KTRQuantityTypeCurrent, "A", "smc.current."};
    default:
        return {KTRQuantityTypePower, "W", "smc.power."};
    }
}

// A measured value: the controller's fixed-point and floating-point types
// decode to floats; counters, flags and data do not.
bool isMeasurement(const std::optional<KTRSMCObjectValue>& value) {
    return value && std::holds_alternative<float>(value->storage());
}

} // namespace

KTRSensorFamily KTRSMCElectricalSensor::sensorFamily() {
    return {"KTRSMCElectricalSensor", &KTRSMCElectricalSensor::allSensors};
}

KTRSensorList KTRSMCElectricalSensor::allSensors() {
    KTRSensorList sensors;
    const auto smc = KTRSystemManagementController::sharedSystemManagementController();
    if (!smc) {
        return sensors;
    }
    // Keys of one location (two processors' high sides) are numbered in key order.
    std::map<std::string, std::vector<std::shared_ptr<KTRSMCElectricalSensor>>> byLocation;
    for (const auto& key : smc->allPropertyKeys()) {
        auto location = smcElectricalLocation(key);
        if (!location || !isMeasurement(smc->objectValueForPropertyWithKey(key))) {
            continue;
        }
        const Quantity quantity = quantityOfKey(key);
        auto sensor = std::make_shared<KTRSMCElectricalSensor>();
        sensor->smc_ = smc;
        sensor->smcKey_ = key;
        sensor->setUniqueIdentifier(quantity.identifierPrefix + key.substr(1));
        sensor->setLocationIdentifier(*location);
        sensor->setSensorName(ondara::localizedString("Apple System Management Controller"));
        sensor->setSensorType(KTRSensorTypePhysical);
        sensor->setQuantityType(quantity.type);
        sensor->setPrecision(std::max(smc->precisionForPropertyWithKey(key), 0.0), 0.0);
        byLocation[std::to_string(quantity.type) + ':' + *location].push_back(sensor);
        sensors.push_back(std::move(sensor));
    }
    for (auto& [location, sharing] : byLocation) {
        for (size_t i = 0; sharing.size() > 1 && i < sharing.size(); ++i) {
            sharing[i]->setLocationIdentifier(sharing[i]->locationIdentifier() + ' ' +
                                              std::to_string(i + 1));
        }
    }
    return sensors;
}

int32_t KTRSMCElectricalSensor::rawValue() {
    const auto value = smc_ ? smc_->objectValueForPropertyWithKey(smcKey_) : std::nullopt;
    if (!isMeasurement(value)) {
        return KTRNoRawValue;
    }
    const double fixed = std::round(value->doubleValue() * kFixedPointOne);
    if (!(fixed >= -2147483648.0 && fixed <= 2147483647.0)) {
        return KTRNoRawValue;
    }
    return static_cast<int32_t>(fixed);
}

KTRSensorValueConverter KTRSMCElectricalSensor::valueConverter() const {
    KTRSensorValueConverter converter;
    converter.setConversionFunctionType(KTRConversionFunctionLinear);
    converter.setLinearFactor(1.0 / kFixedPointOne);
    return converter;
}

std::string KTRSMCElectricalSensor::unit() const {
    return quantityOfKey(smcKey_).unit;
}
