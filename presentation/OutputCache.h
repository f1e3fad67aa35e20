#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "presentation/MachinePreferences.h"
#include "presentation/OutputCacheEntry.h"

// One OutputCacheEntry per universal gauge identifier of the sensors the
// clients report now, their texts written with the user's decimal separator.
class OutputCache {
  public:
    explicit OutputCache(std::string decimalSeparator)
        : decimalSeparator_(std::move(decimalSeparator)) {}

    // Makes an empty entry for every identifier that has none and drops the
    // entries of identifiers no longer listed.
    void synchronizeWithIdentifiers(const std::vector<std::string>& identifiers);
    // Each listed identifier's entry takes its gauge's current value; a
    // missing gauge or entry is logged and skipped.
    void refresh(const std::vector<std::string>& identifiers,
                 const MachinePreferences::GaugeDictionary& gauges);

    const OutputCacheEntry* entryForIdentifier(const std::string& identifier) const;
    size_t size() const { return entries_.size(); }

  private:
    std::string decimalSeparator_;
    std::unordered_map<std::string, OutputCacheEntry> entries_;
};
