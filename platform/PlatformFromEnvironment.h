#pragma once

#include <memory>

#include "platform/Platform.h"

namespace ondara::platform {

// The platform a program runs on: the machine document named by ONDARA_MACHINE,
// else the running Linux system below ONDARA_ROOT (default "/").
// `clock` is its time (the system's when none).
// Throws PlatformError for a document or root that cannot be used.
std::shared_ptr<Platform> platformFromEnvironment(std::shared_ptr<const Clock> clock = nullptr);

} // namespace ondara::platform
