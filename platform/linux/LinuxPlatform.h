#pragma once

#include <memory>
#include <string>

#include "platform/Platform.h"

namespace ondara::platform {

// The running Linux system, read below `root` ("/" on a real machine, a fake
// tree in tests). Throws PlatformError when `root` is not a directory.
std::shared_ptr<Platform> makeLinuxPlatform(const std::string& root);

} // namespace ondara::platform
