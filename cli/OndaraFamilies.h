#pragma once

namespace ondara::cli {

// Registers the sensor families of `ondara`, once, in the order the tool lists them.
void registerOndaraSensorFamilies();

} // namespace ondara::cli
