#include "hardware/registry/KTRIORegistryEntry.h"

#include "hardware/registry/KTRIORegistrySubEntry.h"
#include "platform/Platform.h"

using ondara::platform::Array;
using ondara::platform::Data;
using ondara::platform::Dictionary;
using ondara::platform::Plane;
using ondara::platform::Value;

namespace {

bool isValidUTF8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<uint8_t>(text[i]);
        const int length = lead < 0x80           ? 1
                           : (lead >> 5) == 0x6  ? 2
                           : (lead >> 4) == 0xE  ? 3
                           : (lead >> 3) == 0x1E ? 4
                                                 : 0;
        if (length == 0 || i + static_cast<size_t>(length) > text.size()) {
            return false;
        }
        for (int k = 1; k < length; ++k) {
            if ((static_cast<uint8_t>(text[i + static_cast<size_t>(k)]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += static_cast<size_t>(length);
    }
    return true;
}

// The platform's bundle-identifier key marks the entry of a driver.
constexpr std::string_view kBundleIdentifierKey = "CFBundleIdentifier";

} // namespace

std::string KTRTextFromRegistryData(const Data& bytes) {
    std::string text(bytes.begin(), bytes.end());
    text = text.substr(0, text.find('\0'));
    if (isValidUTF8(text)) {
        return text;
    }
    std::string latin;
    for (const char c : text) {
        const auto byte = static_cast<uint8_t>(c);
        if (byte < 0x80) {
            latin += c;
        } else {
            latin += static_cast<char>(0xC0 | (byte >> 6));
            latin += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return latin;
}

std::optional<KTRIORegistryEntry>
KTRIORegistryEntry::initWithIOKitHandle(ondara::platform::RegistryEntryPtr handle) {
    if (!handle) {
        return std::nullopt;
    }
    return KTRIORegistryEntry(std::move(handle));
}

std::optional<std::vector<KTRIORegistryEntry>>
KTRIORegistryEntry::serviceObjectsMatchingName(std::string_view className) {
    if (className.empty()) {
        return std::nullopt;
    }
    auto handles = ondara::platform::current()->registry().servicesMatchingClass(className);
    std::vector<KTRIORegistryEntry> entries;
    entries.reserve(handles.size());
    for (auto& handle : handles) {
        entries.emplace_back(std::move(handle));
    }
    return entries;
}

std::optional<KTRIORegistryEntry> KTRIORegistryEntry::registryEntryInPlane(std::string_view plane,
                                                                           std::string_view path) {
    if (plane.empty() || path.empty()) {
        return std::nullopt;
    }
    const std::string planeAndPath = std::string(plane) + ":" + std::string(path);
    return initWithIOKitHandle(ondara::platform::current()->registry().entryFromPath(planeAndPath));
}

std::optional<Dictionary> KTRIORegistryEntry::properties() const {
    return handle_ ? handle_->properties() : std::nullopt;
}

std::optional<Value> KTRIORegistryEntry::valueWithName(std::string_view name) const {
    return handle_ ? handle_->property(name) : std::nullopt;
}

bool KTRIORegistryEntry::hasValueWithName(std::string_view name) const {
    return handle_ && handle_->hasProperty(name);
}

namespace {

// Text, or data read as text up to its first zero byte.
std::optional<std::string> textOf(const ondara::platform::RegistryEntry& entry,
                                  std::string_view name) {
    if (const auto text = entry.textProperty(name)) {
        return std::string(*text);
    }
    const auto value = entry.property(name);
    if (!value) {
        return std::nullopt;
    }
    if (const auto* text = value->asString()) {
        return *text;
    }
    if (const auto* data = value->asData()) {
        return KTRTextFromRegistryData(*data);
    }
    return std::nullopt;
}

bool hasText(const ondara::platform::RegistryEntry& entry, std::string_view name,
             std::string_view text) {
    if (const auto stored = entry.textProperty(name)) {
        return *stored == text;
    }
    return textOf(entry, name) == text;
}

} // namespace

std::optional<std::string> KTRIORegistryEntry::stringValueWithName(std::string_view name) const {
    return handle_ ? textOf(*handle_, name) : std::nullopt;
}

std::optional<std::vector<KTRIORegistryEntry>>
KTRIORegistryEntry::serviceObjectsMatchingName(std::string_view className, std::string_view name,
                                               std::string_view text) {
    if (className.empty()) {
        return std::nullopt;
    }
    auto handles = ondara::platform::current()->registry().servicesMatchingClass(
        className,
        [&](const ondara::platform::RegistryEntry& entry) { return hasText(entry, name, text); });
    return std::vector<KTRIORegistryEntry>(std::make_move_iterator(handles.begin()),
                                           std::make_move_iterator(handles.end()));
}

int32_t KTRIORegistryEntry::intValueWithName(std::string_view name) const {
    const auto value = valueWithName(name);
    if (!value || !value->asNumber()) {
        return -1;
    }
    const auto* number = value->asNumber();
    return number->as<int32_t>();
}

std::optional<Array> KTRIORegistryEntry::arrayValueWithName(std::string_view name) const {
    const auto value = valueWithName(name);
    if (!value || !value->asArray()) {
        return std::nullopt;
    }
    return *value->asArray();
}

std::optional<Data> KTRIORegistryEntry::dataValueWithName(std::string_view name) const {
    const auto value = valueWithName(name);
    if (!value || !value->asData()) {
        return std::nullopt;
    }
    return *value->asData();
}

std::optional<KTRIORegistryEntry> KTRIORegistryEntry::parentServiceEntry() const {
    return handle_ ? initWithIOKitHandle(handle_->parent(Plane::Service)) : std::nullopt;
}

std::optional<KTRIORegistryEntry> KTRIORegistryEntry::childServiceEntry() const {
    if (!handle_ || handle_->children(Plane::Service).empty()) {
        return std::nullopt;
    }
    return initWithIOKitHandle(handle_->children(Plane::Service).front());
}

std::optional<std::string> KTRIORegistryEntry::driverClassName() const {
    for (auto entry = handle_; entry; entry = entry->parent(Plane::Service)) {
        if (entry->hasProperty(kBundleIdentifierKey)) {
            if (const auto driverClass = entry->textProperty("IOClass")) {
                return std::string(*driverClass);
            }
            const auto driverClass = entry->property("IOClass");
            if (driverClass && driverClass->asString()) {
                return *driverClass->asString();
            }
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<std::vector<KTRIORegistrySubEntry>>
KTRIORegistryEntry::subEntriesWithName(std::string_view name) const {
    const auto list = arrayValueWithName(name);
    if (!list) {
        return std::nullopt;
    }
    std::vector<KTRIORegistrySubEntry> subEntries;
    for (uint32_t index = 0; index < list->size(); ++index) {
        if (!(*list)[index].asDictionary()) {
            return std::nullopt;
        }
        auto subEntry = KTRIORegistrySubEntry::initWithEntry(*this, name, index);
        if (!subEntry) {
            return std::nullopt;
        }
        subEntries.push_back(std::move(*subEntry));
    }
    return subEntries;
}

std::string KTRIORegistryEntry::description() const {
    const auto table = properties();
    return std::string(className()) + ": " +
           (table ? ondara::platform::describe(*table) : std::string("(null)")) + "\n";
}
