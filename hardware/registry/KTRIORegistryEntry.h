#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/RegistryEntry.h"
#include "platform/Value.h"

class KTRIORegistrySubEntry;

// One entry of the device registry, and the few lookups the sensor library
// needs. Every hardware query starts here. Failures never throw: they answer
// none, -1, false or an empty list as each operation says.
class KTRIORegistryEntry {
  public:
    // Given no handle, no wrapper.
    static std::optional<KTRIORegistryEntry>
    initWithIOKitHandle(ondara::platform::RegistryEntryPtr handle);
    explicit KTRIORegistryEntry(ondara::platform::RegistryEntryPtr handle)
        : handle_(std::move(handle)) {}
    virtual ~KTRIORegistryEntry() = default;
    KTRIORegistryEntry(const KTRIORegistryEntry&) = default;
    KTRIORegistryEntry& operator=(const KTRIORegistryEntry&) = default;

    // One entry per registered service of the class or a subclass, in registry
    // order; none without a class name, the empty list when the lookup fails.
    static std::optional<std::vector<KTRIORegistryEntry>>
    serviceObjectsMatchingName(std::string_view className);
    // The same, keeping only the services whose property `name` is the text
    // `text` (stringValueWithName): a caller that wants few of many services
    // does not hold every one of them.
    static std::optional<std::vector<KTRIORegistryEntry>>
    serviceObjectsMatchingName(std::string_view className, std::string_view name,
                               std::string_view text);
    // The entry at "plane:path"; none when an argument is empty or nothing is there.
    static std::optional<KTRIORegistryEntry> registryEntryInPlane(std::string_view plane,
                                                                  std::string_view path);

    const ondara::platform::RegistryEntryPtr& ioKitHandle() const { return handle_; }

    virtual std::optional<ondara::platform::Dictionary> properties() const;
    virtual bool hasValueWithName(std::string_view name) const;
    // Text, or data read as text up to its first zero byte; otherwise none.
    virtual std::optional<std::string> stringValueWithName(std::string_view name) const;
    // A number as signed 32 bits; -1 when there is no handle, no such property or no number.
    virtual int32_t intValueWithName(std::string_view name) const;
    std::optional<ondara::platform::Array> arrayValueWithName(std::string_view name) const;
    // Any property as it is (data, booleans and tables included); none when absent.
    std::optional<ondara::platform::Value> valueWithName(std::string_view name) const;
    // The bytes of a data property; none when absent or not data.
    std::optional<ondara::platform::Data> dataValueWithName(std::string_view name) const;

    std::optional<KTRIORegistryEntry> parentServiceEntry() const;
    std::optional<KTRIORegistryEntry> childServiceEntry() const;

    // The class of the nearest driver at or above this entry in the service
    // plane (the first entry with a bundle identifier), or none.
    std::optional<std::string> driverClassName() const;

    // One sub-entry per table of the list property `name`; none when the
    // property is missing, not a list, or holds anything but tables.
    virtual std::optional<std::vector<KTRIORegistrySubEntry>>
    subEntriesWithName(std::string_view name) const;

    // "<class name>: <properties>" for diagnostics.
    virtual std::string description() const;
    virtual std::string_view className() const { return "KTRIORegistryEntry"; }

  private:
    ondara::platform::RegistryEntryPtr handle_;
};

// The text of data bytes up to the first zero byte, in the system's encoding
// (UTF-8; bytes that are not UTF-8 are read as Latin-1).
std::string KTRTextFromRegistryData(const ondara::platform::Data& bytes);
