#include "platform/simulated/SimulatedIntelDriver.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <string>

#include "platform/Platform.h"

namespace ondara::platform {

namespace {

constexpr std::string_view kSectionName = "IntelDriver";
constexpr uint32_t kDefaultVersion = 8;
constexpr const char* kBundleIdentifier = "net.ondara.driver.ZORVAKx86Monitoring";

uint32_t wallSecond(const Clock& clock) {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(clock.wallTime().time_since_epoch())
            .count();
    return static_cast<uint32_t>(
        std::clamp<int64_t>(seconds, 0, std::numeric_limits<uint32_t>::max()));
}

[[noreturn]] void sectionError(const std::string& where, const std::string& problem) {
    throw PlatformError(std::string(kSectionName) + ": " + where + ": " + problem);
}

const Dictionary& tableOf(const Value& value, const std::string& where) {
    if (!value.asDictionary()) {
        sectionError(where, "not a table");
    }
    return *value.asDictionary();
}

// Reads the typed values of one table of the section, naming the culprit in errors.
class SectionReader {
  public:
    SectionReader(const Dictionary& table, std::string where)
        : table_(table), where_(std::move(where)) {}

    [[noreturn]] void fail(const std::string& problem) const { sectionError(where_, problem); }

    std::optional<int64_t> integer(std::string_view key, int64_t minimum, int64_t maximum) const {
        const Number* number = integerAt(key);
        if (number && (number->integer < minimum || number->integer > maximum)) {
            fail(std::string(key) + " is out of range");
        }
        return number ? std::optional<int64_t>(number->integer) : std::nullopt;
    }

    // Any 64-bit pattern: register values are written as unsigned or signed integers.
    std::optional<uint64_t> word(std::string_view key) const {
        const Number* number = integerAt(key);
        return number ? std::optional<uint64_t>(static_cast<uint64_t>(number->integer))
                      : std::nullopt;
    }

    bool flag(std::string_view key) const {
        const Value* value = find(table_, key);
        if (!value) {
            return false;
        }
        if (!value->asBool()) {
            fail(std::string(key) + " is not a boolean");
        }
        return *value->asBool();
    }

    std::string text(std::string_view key) const {
        const Value* value = find(table_, key);
        if (!value || !value->asString()) {
            fail(std::string(key) + " is missing or not a string");
        }
        return *value->asString();
    }

    const Array& list(std::string_view key) const {
        const Value* value = find(table_, key);
        if (!value || !value->asArray()) {
            fail(std::string(key) + " is missing or not a list");
        }
        return *value->asArray();
    }

  private:
    const Number* integerAt(std::string_view key) const {
        const Value* value = find(table_, key);
        if (!value) {
            return nullptr;
        }
        const Number* number = value->asNumber();
        if (!number || number->isReal) {
            fail(std::string(key) + " is not an integer");
        }
        return number;
    }

    const Dictionary& table_;
    std::string where_;
};

RegistryEntryPtr makePackageService(const Dictionary& package, const std::string& where,
                                    const std::shared_ptr<SimulatedIntelDriver>& driver) {
    const SectionReader reader(package, where);
    constexpr int64_t u32Max = std::numeric_limits<uint32_t>::max();

    zorvak::StatusRecord status;
    status.version =
        static_cast<uint32_t>(reader.integer("Version", 0, u32Max).value_or(kDefaultVersion));
    status.flags = static_cast<uint32_t>(
        reader.integer("Flags", 0, u32Max).value_or(zorvak::kFlagDigitalThermalSensor));
    status.packagePerformanceStatus = reader.word("PackagePerformanceStatus").value_or(0);
    if (const auto target = reader.integer("TemperatureTarget", 0, 255)) {
        status.flags &= ~(0xFFu << zorvak::kTemperatureTargetShift);
        status.flags |= zorvak::kFlagTemperatureTarget |
                        (static_cast<uint32_t>(*target) << zorvak::kTemperatureTargetShift);
    }
    if (const auto limits = reader.word("TurboRatioLimits")) {
        status.flags |= zorvak::kFlagTurboRatioLimits;
        status.turboRatioLimits = *limits;
    }

    std::vector<SimulatedCoreRefresh> refresh;
    const Array& cores = reader.list("Cores");
    for (size_t index = 0; index < cores.size(); ++index) {
        const std::string coreWhere = where + ", core " + std::to_string(index);
        const SectionReader core(tableOf(cores[index], coreWhere), coreWhere);
        zorvak::CoreStatusRecord record;
        record.thermalReading =
            static_cast<int32_t>(core.integer("ThermalReading", std::numeric_limits<int32_t>::min(),
                                              std::numeric_limits<int32_t>::max())
                                     .value_or(0));
        record.performanceStatus = core.word("PerformanceStatus").value_or(0);
        record.busFrequencyCode = core.word("BusFrequencyCode").value_or(0);
        if (const auto fixed = core.integer("UpdateTime", 0, u32Max)) {
            record.updateTime = static_cast<uint32_t>(*fixed);
            refresh.push_back(SimulatedCoreRefresh::Fixed);
        } else {
            refresh.push_back(core.flag("StopsRefreshing") ? SimulatedCoreRefresh::Stopped
                                                           : SimulatedCoreRefresh::OnRequest);
        }
        status.cores.push_back(record);
    }

    const auto signature = reader.integer("CPUSignature", 0, u32Max);
    if (!signature) {
        reader.fail("CPUSignature is missing");
    }
    Dictionary properties{
        {"IOClass", Value(std::string(zorvak::kDriverServiceClass))},
        {"CFBundleIdentifier", Value(kBundleIdentifier)},
        {std::string(zorvak::kBrandKey), Value(reader.text("CPUBrand"))},
        {std::string(zorvak::kSignatureKey), Value::integer(*signature)},
    };
    const size_t index = driver->addPackage(std::move(status), std::move(refresh));
    return std::make_shared<SimulatedIntelDriverEntry>(std::move(properties), driver, index);
}

} // namespace

size_t SimulatedIntelDriver::addPackage(zorvak::StatusRecord status,
                                        std::vector<SimulatedCoreRefresh> refresh) {
    std::lock_guard lock(mutex_);
    packages_.push_back({std::move(status), std::move(refresh), {}});
    return packages_.size() - 1;
}

void SimulatedIntelDriver::refreshLocked(bool loading) {
    const uint32_t now = clock_ ? wallSecond(*clock_) : 0;
    for (auto& package : packages_) {
        package.encoded.clear();
        auto& cores = package.status.cores;
        for (size_t index = 0; index < cores.size() && index < package.refresh.size(); ++index) {
            const auto behaviour = package.refresh[index];
            if (behaviour == SimulatedCoreRefresh::OnRequest ||
                (loading && behaviour == SimulatedCoreRefresh::Stopped)) {
                cores[index].updateTime = now;
            }
        }
    }
    loaded_ = true;
}

Data SimulatedIntelDriver::status(size_t package) {
    std::lock_guard lock(mutex_);
    if (!loaded_) {
        refreshLocked(true);
    }
    if (package >= packages_.size()) {
        return Data{};
    }
    // Every core sensor reads the whole record: encoded once per refresh, not once per reading.
    auto& encoded = packages_[package].encoded;
    if (encoded.empty()) {
        encoded = zorvak::encodeStatus(packages_[package].status);
    }
    return encoded;
}

void SimulatedIntelDriver::forceUpdate() {
    std::lock_guard lock(mutex_);
    refreshLocked(!loaded_);
}

SimulatedIntelDriverEntry::SimulatedIntelDriverEntry(Dictionary properties,
                                                     std::shared_ptr<SimulatedIntelDriver> driver,
                                                     size_t package)
    : RegistryEntry(std::string(zorvak::kDriverServiceClass),
                    std::string(zorvak::kDriverServiceClass), std::move(properties)),
      driver_(std::move(driver)), package_(package) {}

std::optional<Value> SimulatedIntelDriverEntry::property(std::string_view key) const {
    if (key == zorvak::kStatusKey) {
        return Value(driver_->status(package_));
    }
    return RegistryEntry::property(key);
}

std::optional<std::string_view>
SimulatedIntelDriverEntry::textProperty(std::string_view key) const {
    // The status is the driver's, not the table's.
    return key == zorvak::kStatusKey ? std::nullopt : RegistryEntry::textProperty(key);
}

std::optional<Dictionary> SimulatedIntelDriverEntry::properties() const {
    auto table = RegistryEntry::properties();
    if (table) {
        table->insert_or_assign(std::string(zorvak::kStatusKey), Value(driver_->status(package_)));
    }
    return table;
}

int SimulatedIntelDriverEntry::setProperty(std::string_view key, const Value& value) {
    recordWrite(key, value);
    if (key == zorvak::kForceUpdateKey && value.asBool()) {
        driver_->forceUpdate();
    }
    return 0;
}

void publishSimulatedIntelDriver(const RegistryEntryPtr& serviceRoot,
                                 const SimulatedMachineContext& context) {
    if (!serviceRoot || !context.document) {
        return;
    }
    const Value* section = find(*context.document, kSectionName);
    if (!section) {
        return;
    }
    const SectionReader reader(tableOf(*section, "section"), "section");
    const Array& packages = reader.list("Packages");
    const auto driver = std::make_shared<SimulatedIntelDriver>(context.clock);
    for (size_t index = 0; index < packages.size(); ++index) {
        const std::string where = "package " + std::to_string(index);
        serviceRoot->addChild(Plane::Service,
                              makePackageService(tableOf(packages[index], where), where, driver));
    }
}

} // namespace ondara::platform
