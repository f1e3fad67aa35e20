#include "hardware/smc/KTRSMCFanSensor.h"

#include <algorithm>
#include <cmath>

#include "sensors/Localization.h"

namespace {

// The controller numbers its fans by one digit.
constexpr int kMaximumFans = 10;

std::string fanKey(int fan, const char* suffix) {
    std::string key{'F', static_cast<char>('0' + fan)};
    return key.append(suffix);
}

// "SMC LEFT SIDE FAN" from the name "Left side"; none for a name that is
// empty or holds more than letters, digits and spaces.
std::optional<std::string> locationOfName(std::string name) {
    while (!name.empty() && name.back() == ' ') {
        name.pop_back();
    }
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) {
            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                   c == ' ';
        })) {
        return std::nullopt;
    }
    std::transform(name.begin(), name.end(), name.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
    return "SMC " + name + " FAN";
}

} // namespace

KTRSensorFamily KTRSMCFanSensor::sensorFamily() {
    return {"KTRSMCFanSensor", &KTRSMCFanSensor::allSensors};
}

KTRSensorList KTRSMCFanSensor::allSensors() {
    KTRSensorList sensors;
    const auto smc = KTRSystemManagementController::sharedSystemManagementController();
    if (!smc) {
        return sensors;
    }
    const auto count = smc->objectValueForPropertyWithKey("FNum");
    if (!count || !count->isNumber()) {
        return sensors;
    }
    const int fans = static_cast<int>(std::clamp(count->doubleValue(), 0.0, double(kMaximumFans)));
    std::vector<std::string> locations;
    for (int fan = 0; fan < fans; ++fan) {
        const auto speed = smc->objectValueForPropertyWithKey(fanKey(fan, "Ac"));
        if (!speed || !speed->isNumber()) {
            continue;
        }
        const auto name = smc->objectValueForPropertyWithKey(fanKey(fan, "ID"));
        auto location = name && name->text() ? locationOfName(*name->text()) : std::nullopt;
        // Two fans of one name are told apart by their numbers.
        if (!location ||
            std::find(locations.begin(), locations.end(), *location) != locations.end()) {
            location = "SMC FAN " + std::to_string(fan + 1);
        }
        locations.push_back(*location);
        auto sensor = std::make_shared<KTRSMCFanSensor>();
        sensor->smc_ = smc;
        sensor->fanIndex_ = fan;
        sensor->setUniqueIdentifier("smc.fan." + std::to_string(fan));
        sensor->setLocationIdentifier(*location);
        sensor->setSensorName(ondara::localizedString("Apple System Management Controller"));
        sensor->setSensorType(KTRSensorTypePhysical);
        sensor->setQuantityType(KTRQuantityTypeRevolutionSpeed);
        sensor->setPrecision(1.0, 0.0);
        sensors.push_back(std::move(sensor));
    }
    return sensors;
}

int32_t KTRSMCFanSensor::rawValue() {
    const auto speed = speedOfKey("Ac");
    if (!speed || !(*speed >= 0.0 && *speed < 2147483647.0)) {
        return KTRNoRawValue;
    }
    return static_cast<int32_t>(std::trunc(*speed));
}

std::optional<double> KTRSMCFanSensor::speedOfKey(const char* suffix) const {
    const auto value =
        smc_ ? smc_->objectValueForPropertyWithKey(fanKey(fanIndex_, suffix)) : std::nullopt;
    if (!value || !value->isNumber()) {
        return std::nullopt;
    }
    return value->doubleValue();
}

std::optional<double> KTRSMCFanSensor::hardwareMinimum() const {
    return speedOfKey("Mn");
}

std::optional<double> KTRSMCFanSensor::hardwareMaximum() const {
    return speedOfKey("Mx");
}

std::optional<double> KTRSMCFanSensor::hardwareTarget() const {
    return speedOfKey("Tg");
}
