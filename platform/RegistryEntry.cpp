#include "platform/RegistryEntry.h"

#include <atomic>
#include <mutex>

namespace ondara::platform {

namespace {
std::atomic<uint64_t> linkChangeCount{0};

// Writes are rare (tests, refresh requests of simulated sensors): one lock
// for every entry's.
std::mutex& writesMutex() {
    static std::mutex mutex;
    return mutex;
}
} // namespace

std::optional<Plane> planeNamed(std::string_view name) {
    if (name == "IOService") {
        return Plane::Service;
    }
    if (name == "IODeviceTree") {
        return Plane::DeviceTree;
    }
    return std::nullopt;
}

RegistryEntry::RegistryEntry(std::string name, std::string className, Dictionary properties)
    : name_(std::move(name)), className_(std::move(className)),
      properties_(properties.empty() ? nullptr
                                     : std::make_unique<const Dictionary>(std::move(properties))) {}

const std::string& RegistryEntry::location() const {
    static const std::string kNoLocation;
    return location_ ? *location_ : kNoLocation;
}

void RegistryEntry::setLocation(std::string location) {
    location_ = std::make_unique<std::string>(std::move(location));
}

const Dictionary& RegistryEntry::storedProperties() const {
    static const Dictionary kNoProperties;
    return properties_ ? *properties_ : kNoProperties;
}

std::optional<Value> RegistryEntry::property(std::string_view key) const {
    if (const Value* value = find(storedProperties(), key)) {
        return *value;
    }
    return std::nullopt;
}

bool RegistryEntry::hasProperty(std::string_view key) const {
    // A stored property is there whatever a subclass makes of its value.
    return find(storedProperties(), key) != nullptr || property(key).has_value();
}

std::optional<std::string_view> RegistryEntry::textProperty(std::string_view key) const {
    if (const Value* value = find(storedProperties(), key)) {
        if (const std::string* text = value->asString()) {
            return *text;
        }
    }
    return std::nullopt;
}

std::optional<Dictionary> RegistryEntry::properties() const {
    return storedProperties();
}

int RegistryEntry::setProperty(std::string_view key, const Value& value) {
    recordWrite(key, value);
    return 0;
}

void RegistryEntry::recordWrite(std::string_view key, const Value& value) {
    std::lock_guard lock(writesMutex());
    if (!writes_) {
        writes_ = std::make_unique<Writes>();
    }
    writes_->emplace_back(std::string(key), value);
}

std::vector<std::pair<std::string, Value>> RegistryEntry::recordedWrites() const {
    std::lock_guard lock(writesMutex());
    return writes_ ? *writes_ : Writes();
}

RegistryEntry::Links& RegistryEntry::links(Plane plane) {
    if (plane == Plane::Service) {
        return serviceLinks_;
    }
    if (!deviceTreeLinks_) {
        deviceTreeLinks_ = std::make_unique<Links>();
    }
    return *deviceTreeLinks_;
}

const RegistryEntry::Links& RegistryEntry::links(Plane plane) const {
    static const Links kNoLinks;
    if (plane == Plane::Service) {
        return serviceLinks_;
    }
    return deviceTreeLinks_ ? *deviceTreeLinks_ : kNoLinks;
}

RegistryEntryPtr RegistryEntry::parent(Plane plane) const {
    return links(plane).parent.lock();
}

const std::vector<RegistryEntryPtr>& RegistryEntry::children(Plane plane) const {
    return links(plane).children;
}

void RegistryEntry::addChild(Plane plane, const RegistryEntryPtr& child) {
    links(plane).children.push_back(child);
    child->links(plane).parent = weak_from_this();
    linkChangeCount.fetch_add(1, std::memory_order_release);
}

uint64_t RegistryEntry::linkChanges() {
    return linkChangeCount.load(std::memory_order_acquire);
}

} // namespace ondara::platform
