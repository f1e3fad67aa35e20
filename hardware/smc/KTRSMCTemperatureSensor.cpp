#include "hardware/smc/KTRSMCTemperatureSensor.h"

#include <cmath>
#include <map>
#include <set>
#include <vector>

#include "hardware/machine/KTRMachineInfo.h"
#include "hardware/smc/SMCTemperatureLocations.h"
#include "sensors/Localization.h"
#include "sensors/MacOSRomanText.h"

namespace {

// "smc.temperature." + the fourth, second and third characters shifted by 1, 3
// and 2: one character per position, so distinct keys never share an identifier.
std::string identifierOfKey(char32_t second, char32_t third, char32_t fourth) {
    std::string identifier = "smc.temperature.";
    for (const char32_t character : {fourth + 1, second + 3, third + 2}) {
        ondara::appendUTF8(identifier, character);
    }
    return identifier;
}

// Several keys of one computer can share a location text (two graphics
// diodes, four logic-board sensors). Each then gets its number among them,
// counted from 1 in key order, where the keys differ in their index alone and
// the text carries no number yet; otherwise the key itself. Only the keys
// that are shown take part: a key alone keeps its text, whatever its twins
// that are not fitted read.
void distinguishSharedLocations(std::vector<KTRSMCSensorDescriptionTable>& tables) {
    std::map<std::string, std::vector<KTRSMCSensorDescriptionTable*>> byLocation;
    for (auto& table : tables) {
        byLocation[table.at("LocationID")].push_back(&table);
    }
    for (auto& [location, sharing] : byLocation) {
        if (sharing.size() < 2) {
            continue;
        }
        std::set<std::string> shapes;
        std::set<char> indices;
        for (const auto* table : sharing) {
            const std::string& key = table->at("SMCKey");
            shapes.insert(key.substr(0, 2) + key.substr(3));
            if (key.size() == 4 && key[2] >= '0' && key[2] <= '9') {
                indices.insert(key[2]);
            }
        }
        const bool byIndex = shapes.size() == 1 && indices.size() == sharing.size() &&
                             !(location.back() >= '0' && location.back() <= '9');
        std::sort(sharing.begin(), sharing.end(),
                  [](const auto* a, const auto* b) { return a->at("SMCKey") < b->at("SMCKey"); });
        for (size_t number = 1; auto* table : sharing) {
            const std::string& key = table->at("SMCKey");
            // Built piece by piece: GCC 12 takes " " + a temporary string for
            // an overlapping copy (a false -Wrestrict once optimised).
            const std::string suffix = byIndex ? std::to_string(number++) : '(' + key + ')';
            table->at("LocationID") = location + ' ' + suffix;
        }
    }
}

} // namespace

KTRSensorFamily KTRSMCTemperatureSensor::sensorFamily() {
    return {"KTRSMCTemperatureSensor", &KTRSMCTemperatureSensor::allSensors};
}

KTRSensorList KTRSMCTemperatureSensor::allSensors() {
    KTRSensorList sensors;
    const auto smc = KTRSystemManagementController::sharedSystemManagementController();
    if (!smc) {
        return sensors;
    }
    std::vector<KTRSMCSensorDescriptionTable> tables;
    for (const auto& key : smc->allPropertyKeys()) {
        if (!key.starts_with('T')) {
            continue;
        }
        // A key that reads 0 or less now belongs to an absent sensor until the next scan.
        const auto value = smc->objectValueForPropertyWithKey(key);
        if (!value || !value->isNumber() || value->doubleValue() <= 0.0) {
            continue;
        }
        if (auto table = knownSMCSensorDescriptionForKey(key)) {
            tables.push_back(std::move(*table));
        }
    }
    distinguishSharedLocations(tables);
    for (const auto& table : tables) {
        if (auto sensor = initWithSensorDescription(&table)) {
            sensors.push_back(std::move(sensor));
        }
    }
    return sensors;
}

std::optional<KTRSMCSensorDescriptionTable>
KTRSMCTemperatureSensor::knownSMCSensorDescriptionForKey(std::string_view key) {
    return sensorDescriptionForKey(key, KTRMachineInfo::sharedMachineInfo()->appleModelCode());
}

std::optional<KTRSMCSensorDescriptionTable>
KTRSMCTemperatureSensor::sensorDescriptionForKey(std::string_view key, std::string_view modelCode) {
    const auto characters = ondara::codePointsOfUTF8(key);
    if (!characters || characters->size() != 4 || (*characters)[0] != 'T') {
        return std::nullopt;
    }
    auto location = smcTemperatureLocation(key, modelCode);
    if (!location) {
        return std::nullopt;
    }
    return KTRSMCSensorDescriptionTable{
        {"SMCKey", std::string(key)},
        {"LocationID", std::move(*location)},
        {"UniqueID", identifierOfKey((*characters)[1], (*characters)[2], (*characters)[3])}};
}

std::shared_ptr<KTRSMCTemperatureSensor>
KTRSMCTemperatureSensor::initWithSensorDescription(const KTRSMCSensorDescriptionTable* table) {
    auto smc = KTRSystemManagementController::sharedSystemManagementController();
    if (!smc || table == nullptr) {
        return nullptr;
    }
    const auto text = [table](std::string_view name) {
        const auto found = table->find(name);
        return found == table->end() ? std::string() : found->second;
    };
    auto sensor = std::make_shared<KTRSMCTemperatureSensor>();
    sensor->smc_ = std::move(smc);
    sensor->smcKey_ = text("SMCKey");
    // A key that reads 0 or less now belongs to an absent sensor until the next scan.
    const auto value = sensor->smc_->objectValueForPropertyWithKey(sensor->smcKey_);
    if (!value || !value->isNumber() || value->doubleValue() <= 0.0) {
        return nullptr;
    }
    sensor->setUniqueIdentifier(text("UniqueID"));
    sensor->setLocationIdentifier(text("LocationID"));
    sensor->setSensorName(ondara::localizedString("Apple System Management Controller"));
    sensor->setSensorType(KTRSensorTypePhysical);
    sensor->setQuantityType(KTRQuantityTypeTemperature);
    sensor->setPrecision(1.0, 0.0);
    return sensor;
}

int32_t KTRSMCTemperatureSensor::rawValue() {
    const auto value = smc_ ? smc_->objectValueForPropertyWithKey(smcKey_) : std::nullopt;
    if (!value || !value->isNumber()) {
        return KTRNoRawValue;
    }
    const double truncated = std::trunc(value->doubleValue());
    // Out of the 32-bit range (a "ui32" key, say) there is no temperature to report.
    if (!(truncated >= -2147483648.0 && truncated <= 2147483647.0)) {
        return KTRNoRawValue;
    }
    const auto reading = static_cast<int32_t>(truncated);
    return reading >= -128 && reading <= -124 ? KTRNoRawValue : reading;
}
