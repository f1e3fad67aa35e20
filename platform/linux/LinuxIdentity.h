#pragma once

#include "platform/RegistryEntry.h"
#include "platform/linux/CPUInfo.h"
#include "platform/linux/SysfsReader.h"

namespace ondara::platform {

// The computer's identity as the registry of a Mac shows it, from DMI and
// the kernel: the platform-expert device ("model", "IOPlatformSerialNumber",
// the firmware as its "rom" child), the processor's nominal clock, the
// power-management root and the network controllers with their interfaces
// (the primary one gives the fallback serial number). Adds them below `root`
// and answers the platform-expert device.
RegistryEntryPtr publishIdentity(const RegistryEntryPtr& root, const SysfsReader& files,
                                 const std::optional<CPUInfo>& cpuInfo);

} // namespace ondara::platform
