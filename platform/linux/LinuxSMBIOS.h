#pragma once

#include "platform/RegistryEntry.h"
#include "platform/linux/SysfsReader.h"

namespace ondara::platform {

// An "AppleSMBIOS" service whose "SMBIOS" data is the firmware's structure
// table (/sys/firmware/dmi/tables/DMI). Only root may read the table: without
// it there is no service, as on a machine without SMBIOS.
void publishSMBIOS(const RegistryEntryPtr& parent, const SysfsReader& files);

} // namespace ondara::platform
