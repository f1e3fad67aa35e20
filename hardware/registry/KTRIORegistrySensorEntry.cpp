#include "hardware/registry/KTRIORegistrySensorEntry.h"

namespace {

bool hasSensorProperties(const KTRIORegistryEntry& entry, std::string_view identificationKey) {
    return entry.hasValueWithName("type") && entry.hasValueWithName(identificationKey) &&
           entry.hasValueWithName("location") && entry.hasValueWithName("current-value");
}

} // namespace

const std::string& KTRIORegistrySensorEntry::refreshPropertyName() {
    // Any write makes the sensor drivers take a fresh reading before the next read.
    static const std::string name = std::string("force") + "-update";
    return name;
}

std::optional<KTRIORegistrySensorEntry>
KTRIORegistrySensorEntry::initWithIOKitHandle(ondara::platform::RegistryEntryPtr handle) {
    return initWithIOKitHandle(std::move(handle), "sensor-id");
}

std::optional<KTRIORegistrySensorEntry>
KTRIORegistrySensorEntry::initWithIOKitHandle(ondara::platform::RegistryEntryPtr handle,
                                              std::string_view identificationKey) {
    if (!handle || identificationKey.empty()) {
        return std::nullopt;
    }
    KTRIORegistrySensorEntry entry(std::move(handle));
    if (!hasSensorProperties(entry, identificationKey)) {
        return std::nullopt;
    }
    return entry;
}

std::optional<std::vector<KTRIORegistrySensorEntry>>
KTRIORegistrySensorEntry::sensorEntriesMatchingServiceName(std::string_view className,
                                                           std::optional<std::string_view> typeName,
                                                           bool control) {
    if (className.empty()) {
        return std::nullopt;
    }
    const std::string_view identificationKey = control ? "control-id" : "sensor-id";
    std::vector<KTRIORegistrySensorEntry> sensors;
    if (typeName && typeName->empty()) {
        return sensors;
    }
    // The type first: most families want few of the sensors.
    const auto services = typeName ? serviceObjectsMatchingName(className, "type", *typeName)
                                   : serviceObjectsMatchingName(className);
    if (!services) {
        return sensors;
    }
    for (const auto& service : *services) {
        if (auto sensor = initWithIOKitHandle(service.ioKitHandle(), identificationKey)) {
            sensors.push_back(std::move(*sensor));
        }
    }
    return sensors;
}

int32_t KTRIORegistrySensorEntry::sensorValue() const {
    if (!ioKitHandle()) {
        return -1;
    }
    // The driver's answer to the refresh request does not matter.
    (void)ioKitHandle()->setProperty(refreshPropertyName(), ondara::platform::Value(false));
    const int32_t first = intValueWithName("current-value");
    if (first >= 0) {
        return first;
    }
    const int32_t second = intValueWithName("current-value");
    return second < 0 ? -1 : second;
}
