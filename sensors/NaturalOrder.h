#pragma once

#include <string>
#include <string_view>

namespace ondara {

// A key whose plain (byte) order is the natural order of the texts: digit runs
// compare by value, so that "coretemp.2" comes before "coretemp.10"; runs of
// equal value ("01", "1") are equal. Sorting by keys made once spares the
// repeated parsing of a comparison that walks both texts every time.
std::string naturalSortKey(std::string_view text);

} // namespace ondara
