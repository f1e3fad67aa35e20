#pragma once

#include <string>

namespace ondara::cli {

// A number as printf's "%g" writes it (six significant digits, no trailing
// zeros): "30.25", "-0.5", "1e+06". Readings are mostly whole hundredths of a
// degree, which are written directly; every other number goes through
// std::to_chars.
std::string numberText(double value);

} // namespace ondara::cli
