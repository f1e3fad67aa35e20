#pragma once

#include <string>

namespace ondara {

// printf-style formatting into a std::string. The Parts give their texts as
// printf formats ("%g", "%02d"), so keeping that notation keeps them checkable.
[[gnu::format(printf, 1, 2)]] std::string formatString(const char* format, ...);

} // namespace ondara
