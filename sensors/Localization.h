#pragma once

#include <map>
#include <string>
#include <string_view>

namespace ondara {

// One translation table: English wording (the key) to the user's wording.
using LocalizationTable = std::map<std::string, std::string, std::less<>>;

// Looks `key` up in the named table (the default table when `table` is empty);
// the key itself when no installed table has the entry.
std::string localizedString(std::string_view key, std::string_view table = {});

// Installs (or replaces) a table for the whole process. Programs with
// translations install theirs at start-up; `ondara` installs none.
void installLocalizationTable(std::string_view table, LocalizationTable entries);
// Removes every installed table (tests).
void removeAllLocalizationTables();

// The translation of the printf format `key` (e.g. "%d days "), filled with
// `values`. A translation whose conversions differ from the key's would read
// arguments that were never passed, so such an entry falls back to the key.
std::string localizedFormat(std::string_view key, int value);
std::string localizedFormat(std::string_view key, int first, int second, int third);

} // namespace ondara
