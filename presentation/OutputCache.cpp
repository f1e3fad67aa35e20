#include "presentation/OutputCache.h"

#include <unordered_set>

#include "sensors/SystemLog.h"

void OutputCache::synchronizeWithIdentifiers(const std::vector<std::string>& identifiers) {
    const std::unordered_set<std::string> listed(identifiers.begin(), identifiers.end());
    std::erase_if(entries_, [&](const auto& entry) { return !listed.contains(entry.first); });
    for (const auto& identifier : identifiers) {
        entries_.try_emplace(identifier);
    }
}

void OutputCache::refresh(const std::vector<std::string>& identifiers,
                          const MachinePreferences::GaugeDictionary& gauges) {
    for (const auto& identifier : identifiers) {
        const auto gauge = gauges.find(identifier);
        const auto entry = entries_.find(identifier);
        if (gauge == gauges.end()) {
            ondara::systemLog("WARNING: found no gauge object for %s!\n", identifier.c_str());
        } else if (entry == entries_.end()) {
            ondara::systemLog("WARNING: found no cache entry object for %s!\n", identifier.c_str());
        } else {
            entry->second.cacheCurrentValueFromGauge(gauge->second, decimalSeparator_);
        }
    }
}

const OutputCacheEntry* OutputCache::entryForIdentifier(const std::string& identifier) const {
    const auto found = entries_.find(identifier);
    return found != entries_.end() ? &found->second : nullptr;
}
