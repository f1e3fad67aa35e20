#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/Platform.h"

namespace ondara::acquisition {

// Wakes a sleeping disk: reads /dev/<deviceName> from its start, in blocks of
// 4096 bytes, until the platform's clock moves on to the next second, a read
// comes back short, or 256 MiB have been read. Only a plain name of a device
// directly in /dev is taken. Answers the bytes read; none when the access was
// refused or the device could not be opened (logged). Blocks its thread for
// up to a second.
std::optional<uint64_t> performBlindAccess(std::string_view deviceName,
                                           const platform::Platform& platform);

} // namespace ondara::acquisition
