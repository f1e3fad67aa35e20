#pragma once

#include <memory>
#include <string>

#include "platform/Platform.h"
#include "platform/SystemCalls.h"

namespace ondara::platform {

// The running Linux system, read below `root` ("/" on a real machine, a fake
// tree in tests), with `clock` as its time (the system's when none) and
// `calls` for every system call it makes (the system's when none).
// Throws PlatformError when `root` is not a directory.
std::shared_ptr<Platform> makeLinuxPlatform(const std::string& root,
                                            std::shared_ptr<const Clock> clock = nullptr,
                                            std::shared_ptr<SystemCalls> calls = nullptr);

} // namespace ondara::platform
