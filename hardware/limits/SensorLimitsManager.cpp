#include "hardware/limits/SensorLimitsManager.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "hardware/intel/KTRZORVAKx86Monitor.h"
#include "hardware/legacy/KTRMPUInfo.h"
#include "hardware/legacy/KTRSMUInfo.h"
#include "hardware/machine/KTRMachineInfo.h"
#include "hardware/registry/KTRIORegistrySensorEntry.h"
#include "hardware/smc/KTRSMCFanSensor.h"
#include "platform/Platform.h"
#include "sensors/KTRSensorDescription.h"
#include "sensors/StringFormat.h"

namespace {

// Mach processor type of Intel x86 processors.
constexpr int32_t kCPUTypeX86 = 7;
// The flag of a 64-bit processor in a processor type (x86_64 is x86 with it).
constexpr int32_t kArchitecture64 = 0x01000000;

// The registry's thresholds are 16.16 fixed point.
constexpr double kFixedPointScale = 1.0 / 65536.0;

struct RegistryTypeLetter {
    std::string_view typeName;
    char letter;
};

constexpr std::array kRegistryTypeLetters = {
    RegistryTypeLetter{"temperature", 'T'}, RegistryTypeLetter{"temp", 'T'},
    RegistryTypeLetter{"voltage", 'V'},     RegistryTypeLetter{"current", 'I'},
    RegistryTypeLetter{"power", 'W'},       RegistryTypeLetter{"fan-rpm", 'R'},
    RegistryTypeLetter{"fanspeed", 'R'},    RegistryTypeLetter{"fan-pwm", 'P'},
    RegistryTypeLetter{"als", 'L'},         RegistryTypeLetter{"gpu", 'G'},
};

std::string joinedLocation(char letter, const std::optional<std::string>& location) {
    // An absent location formats as the platform's text for no object.
    return ondara::formatString("%c:%s", letter, location ? location->c_str() : "(null)");
}

} // namespace

int32_t KTRSensorLimitIntValue(const KTRSensorLimit& limit) {
    if (const auto* integer = std::get_if<int32_t>(&limit)) {
        return *integer;
    }
    // Registry values can be anything: out-of-range numbers saturate instead of overflowing.
    const double value = std::trunc(KTRSensorLimitDoubleValue(limit));
    if (std::isnan(value)) {
        return 0;
    }
    return static_cast<int32_t>(
        std::clamp(value, static_cast<double>(std::numeric_limits<int32_t>::min()),
                   static_cast<double>(std::numeric_limits<int32_t>::max())));
}

double KTRSensorLimitDoubleValue(const KTRSensorLimit& limit) {
    return std::visit([](auto value) { return static_cast<double>(value); }, limit);
}

std::shared_ptr<const SensorLimitsManager> SensorLimitsManager::sharedSensorLimitsManager() {
    return ondara::platform::current()->sharedInstance<const SensorLimitsManager>(
        [] { return std::make_shared<const SensorLimitsManager>(); });
}

SensorLimitsManager::SensorLimitsManager() : sensorLimitsByMachine_(builtInTables()) {
    updateDynamicLimitsForCurrentMachine();
    const auto xserve = sensorLimitsByMachine_.find("Xserve1,1");
    if (xserve != sensorLimitsByMachine_.end()) {
        for (auto& [key, limits] : xserve11Additions()) {
            xserve->second[key] = std::move(limits);
        }
    }
}

char SensorLimitsManager::quantityLetterForQuantityType(int32_t quantityType) {
    constexpr std::string_view kLetters = "TVIWCRPLG";
    if (quantityType >= 1 && quantityType <= static_cast<int32_t>(kLetters.size())) {
        return kLetters[static_cast<size_t>(quantityType - 1)];
    }
    return '?';
}

char SensorLimitsManager::quantityLetterForRegistryType(std::string_view typeName) {
    for (const auto& entry : kRegistryTypeLetters) {
        if (entry.typeName == typeName) {
            return entry.letter;
        }
    }
    return '?';
}

std::optional<std::string> SensorLimitsManager::unifiedSensorLocationForSensorDescription(
    const KTRSensorDescription* description) {
    if (description == nullptr) {
        return std::nullopt;
    }
    return joinedLocation(quantityLetterForQuantityType(description->quantityType()),
                          description->locationIdentifier());
}

std::string
SensorLimitsManager::unifiedSensorLocationForIORegistryEntry(const KTRIORegistryEntry& entry) {
    const auto type = entry.stringValueWithName("type");
    return joinedLocation(quantityLetterForRegistryType(type.value_or("")),
                          entry.stringValueWithName("location"));
}

std::optional<KTRSensorLimitsTable> SensorLimitsManager::limitsForCurrentMachine() const {
    const auto found =
        sensorLimitsByMachine_.find(KTRMachineInfo::sharedMachineInfo()->appleModelCode());
    if (found == sensorLimitsByMachine_.end()) {
        return std::nullopt;
    }
    return found->second;
}

int32_t SensorLimitsManager::limitForModelCode(std::optional<std::string_view> modelCode,
                                               const KTRSensorDescription* description,
                                               size_t element) const {
    if (!modelCode || description == nullptr) {
        return -1;
    }
    const auto table = sensorLimitsByMachine_.find(*modelCode);
    if (table == sensorLimitsByMachine_.end()) {
        return -1;
    }
    const auto entry = table->second.find(*unifiedSensorLocationForSensorDescription(description));
    if (entry == table->second.end() || entry->second.size() <= element) {
        return -1;
    }
    return KTRSensorLimitIntValue(entry->second[element]);
}

int32_t
SensorLimitsManager::maximumLimitForModelCode(std::optional<std::string_view> modelCode,
                                              const KTRSensorDescription* description) const {
    return limitForModelCode(modelCode, description, 0);
}

int32_t
SensorLimitsManager::minimumLimitForModelCode(std::optional<std::string_view> modelCode,
                                              const KTRSensorDescription* description) const {
    return limitForModelCode(modelCode, description, 1);
}

void SensorLimitsManager::updateDynamicLimitsForCurrentMachine() {
    const auto machine = KTRMachineInfo::sharedMachineInfo();
    const std::string modelCode = machine->appleModelCode();
    int32_t cpuType = 0;
    machine->getCPUType(&cpuType, nullptr);

    using Rule = void (SensorLimitsManager::*)(const std::string&);
    struct ModelRule {
        std::string_view modelCode;
        Rule rule;
    };
    static constexpr std::array kRules = {
        ModelRule{"PowerBook5,6", &SensorLimitsManager::updateLimitsForPowerBook2005},
        ModelRule{"PowerBook5,7", &SensorLimitsManager::updateLimitsForPowerBook2005},
        ModelRule{"PowerBook5,8", &SensorLimitsManager::updateLimitsForPowerBook2005},
        ModelRule{"PowerBook5,9", &SensorLimitsManager::updateLimitsForPowerBook2005},
        ModelRule{"PowerMac7,2", &SensorLimitsManager::updateLimitsForPowerMacG5},
        ModelRule{"PowerMac7,3", &SensorLimitsManager::updateLimitsForPowerMacG5},
        ModelRule{"PowerMac8,1", &SensorLimitsManager::updateLimitsForNEO2Machine},
        ModelRule{"PowerMac8,2", &SensorLimitsManager::updateLimitsForNEO2Machine},
        ModelRule{"PowerMac9,1", &SensorLimitsManager::updateLimitsForNEO2Machine},
        ModelRule{"PowerMac12,1", &SensorLimitsManager::updateLimitsForNEO2Machine},
        ModelRule{"PowerMac11,2", &SensorLimitsManager::updateLimitsForPowerMacG5DualCore},
    };
    for (const auto& entry : kRules) {
        if (entry.modelCode == modelCode) {
            (this->*entry.rule)(modelCode);
            return;
        }
    }
    if ((cpuType & ~kArchitecture64) == kCPUTypeX86) {
        updateLimitsForX86Machine(modelCode);
    }
}

void SensorLimitsManager::updateLimitsForPowerBook2005(const std::string& modelCode) {
    KTRSensorLimitsTable table;
    const auto entries = KTRIORegistrySensorEntry::sensorEntriesMatchingServiceName(
        "IOHWSensor", std::nullopt, false);
    for (const auto& entry : entries.value_or(std::vector<KTRIORegistrySensorEntry>())) {
        if (!entry.hasValueWithName("high-threshold") || !entry.hasValueWithName("low-threshold")) {
            continue;
        }
        const std::string key = unifiedSensorLocationForIORegistryEntry(entry);
        // Graphics diodes have thresholds of their own that do not apply to the reading.
        if (key.starts_with("G:")) {
            continue;
        }
        table[key] = {entry.intValueWithName("high-threshold") * kFixedPointScale,
                      entry.intValueWithName("low-threshold") * kFixedPointScale};
    }
    sensorLimitsByMachine_[modelCode] = std::move(table);
}

void SensorLimitsManager::updateLimitsForPowerMacG5(const std::string& modelCode) {
    KTRSensorLimitsTable table;
    char card = 'A';
    for (const auto& mpu : KTRMPUInfo::allMPUs()) {
        uint16_t intakeMinimum = 0;
        uint16_t intakeMaximum = 0;
        uint16_t exhaustMinimum = 0;
        uint16_t exhaustMaximum = 0;
        mpu.getIntakeFanLimits(&intakeMinimum, &intakeMaximum);
        mpu.getExhaustFanLimits(&exhaustMinimum, &exhaustMaximum);
        table[ondara::formatString("T:CPU %c AD7417 AD1", card)] = {
            static_cast<int32_t>(mpu.maximumTemperature())};
        table[ondara::formatString("R:CPU %c INTAKE", card)] = {int32_t{intakeMaximum},
                                                                int32_t{intakeMinimum}};
        table[ondara::formatString("R:CPU %c EXHAUST", card)] = {int32_t{exhaustMaximum},
                                                                 int32_t{exhaustMinimum}};
        ++card;
    }
    sensorLimitsByMachine_[modelCode] = std::move(table);
}

void SensorLimitsManager::addControlLimits(KTRSensorLimitsTable& table) {
    const auto entries = KTRIORegistrySensorEntry::sensorEntriesMatchingServiceName(
        "IOHWControl", std::nullopt, true);
    for (const auto& entry : entries.value_or(std::vector<KTRIORegistrySensorEntry>())) {
        if (!entry.hasValueWithName("min-value") || !entry.hasValueWithName("max-value")) {
            continue;
        }
        table[unifiedSensorLocationForIORegistryEntry(entry)] = {
            entry.intValueWithName("max-value"), entry.intValueWithName("min-value")};
    }
}

void SensorLimitsManager::updateLimitsForPowerMacG5DualCore(const std::string& modelCode) {
    KTRSensorLimitsTable table;
    addControlLimits(table);
    sensorLimitsByMachine_[modelCode] = std::move(table);
}

void SensorLimitsManager::updateLimitsForNEO2Machine(const std::string& modelCode) {
    const float designTemperature = KTRSMUInfo::maximumCPUDesignTemperature();
    // Without the platform's design temperature the machine gets no table at all.
    if (designTemperature < 1.0f) {
        return;
    }
    KTRSensorLimitsTable table;
    table["T:CPU T-Diode"] = {designTemperature};
    addControlLimits(table);
    sensorLimitsByMachine_[modelCode] = std::move(table);
}

void SensorLimitsManager::updateLimitsForX86Machine(const std::string& modelCode) {
    KTRSensorLimitsTable table;
    for (const auto& sensor : KTRZORVAKx86Monitor::allSensors()) {
        const auto* processorSensor = dynamic_cast<const KTRZORVAKx86Monitor*>(sensor.get());
        if (processorSensor == nullptr) {
            continue;
        }
        const auto location = processorSensor->unifiedSensorLocation();
        const auto limits = processorSensor->sensorLimitsArray();
        if (!location || !limits) {
            continue;
        }
        KTRSensorLimits entry;
        for (const int32_t limit : *limits) {
            entry.emplace_back(limit);
        }
        table[*location] = std::move(entry);
    }
    // The speed range the controller keeps each fan in, where it gives one.
    for (const auto& sensor : KTRSMCFanSensor::allSensors()) {
        const auto& fan = dynamic_cast<const KTRSMCFanSensor&>(*sensor);
        const auto maximum = fan.hardwareMaximum();
        if (!maximum) {
            continue;
        }
        KTRSensorLimits entry{*maximum};
        if (const auto minimum = fan.hardwareMinimum()) {
            entry.emplace_back(*minimum);
        }
        const auto description = fan.configurationDescription();
        table[*unifiedSensorLocationForSensorDescription(&description)] = std::move(entry);
    }
    for (auto& [key, limits] : builtInIntelTable(modelCode)) {
        table[key] = std::move(limits);
    }
    sensorLimitsByMachine_[modelCode] = std::move(table);
}
