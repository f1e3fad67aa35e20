#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "platform/SystemInfo.h"
#include "platform/linux/SysfsReader.h"

namespace ondara::platform {

// The mounted file systems of /proc/self/mountinfo (below the reader's root),
// in the shape getfsstat gives them on the Mac:
// - identifier: the kernel's 32-bit device number of the file system, then
//   the mount's ID. The ID is new for every mount, so a volume mounted again
//   gets a new identifier, while one that stays mounted keeps its own.
// - type: the Mac's name where there is one ("vfat" is "msdos", "hfsplus"
//   "hfs", "ntfs3" "ntfs", "iso9660" "cd9660"), else the kernel's.
// - sizes from statfs, except for network and automounted file systems,
//   which can block or mount on being asked: their sizes stay 0.
// A line that cannot be read is skipped.
std::vector<MountRecord> readMountedFileSystems(const SysfsReader& files);

// One mountinfo line without sizes; none when it is not one.
std::optional<MountRecord> parseMountInfoLine(std::string_view line);

// The device number of the file system holding `path` (below the root), in
// the form of the identifiers' first word.
std::optional<uint32_t> fileSystemNumberOfPath(const SysfsReader& files, std::string_view path);

// The kernel's 32-bit encoding of a device number (new_encode_dev).
uint32_t kernelDeviceNumber(uint32_t major, uint32_t minor);

} // namespace ondara::platform
