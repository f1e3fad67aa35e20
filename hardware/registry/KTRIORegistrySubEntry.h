#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hardware/registry/KTRIORegistryEntry.h"

// One table of a registry property that holds a list of tables, read as if it
// were an entry of its own. Values come from that table, read afresh each time.
class KTRIORegistrySubEntry : public KTRIORegistryEntry {
  public:
    // None when there is no parent handle or no name.
    static std::optional<KTRIORegistrySubEntry>
    initWithEntry(const KTRIORegistryEntry& entry, std::string_view subEntryName, uint32_t index);

    std::optional<ondara::platform::Dictionary> properties() const override;
    bool hasValueWithName(std::string_view name) const override;
    // Text only: data is not converted.
    std::optional<std::string> stringValueWithName(std::string_view name) const override;
    // A number as signed 32 bits, else 0 (not -1).
    int32_t intValueWithName(std::string_view name) const override;
    // Sub-entries do not nest: always none.
    std::optional<std::vector<KTRIORegistrySubEntry>>
    subEntriesWithName(std::string_view name) const override;
    std::string description() const override;
    std::string_view className() const override { return "KTRIORegistrySubEntry"; }

    std::string subEntryName() const { return entryName_; }
    uint32_t index() const { return entryIndex_; }

  private:
    KTRIORegistrySubEntry(const KTRIORegistryEntry& entry, std::string name, uint32_t index)
        : KTRIORegistryEntry(entry.ioKitHandle()), entryName_(std::move(name)), entryIndex_(index) {
    }

    std::string entryName_;
    uint32_t entryIndex_;
};
