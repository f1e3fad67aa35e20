#pragma once

#include <sched.h>
#include <sys/mount.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

// What the comparisons with lm-sensors share: a fake hwmon tree of nct6775
// chips of 8 temperature channels each, and the preloaded shim for `sensors`
// (bench/floor/StatfsShim.c, built as ONDARA_STATFS_SHIM): libsensors only
// scans /sys when statfs reports the sysfs magic. The comparisons enter a
// private mount namespace and bind-mount a tree over /sys, so that `sensors`,
// `ondara` (ONDARA_ROOT=/) and the floor read the same files.
namespace ondara::bench {

namespace fs = std::filesystem;

constexpr int kChannelsPerChip = 8;

inline void writeFile(const fs::path& path, const std::string& contents) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << contents;
}

// A tree of `chips` chips of 8 channels below root/sys, labelled "TEMP 1"
// onwards; answers root/sys.
inline fs::path makeHwmonTree(const fs::path& root, int chips) {
    const fs::path sys = root / "sys";
    fs::create_directories(sys / "class/hwmon");
    for (int chip = 0; chip < chips; ++chip) {
        char device[32];
        std::snprintf(device, sizeof device, "nct6775.%d", 0x290 + chip * 0x10);
        const std::string hwmon = "hwmon" + std::to_string(chip);
        const fs::path directory = sys / "devices/platform" / device / "hwmon" / hwmon;
        writeFile(directory / "name", "nct6775\n");
        for (int channel = 1; channel <= kChannelsPerChip; ++channel) {
            const std::string base = "temp" + std::to_string(channel);
            writeFile(directory / (base + "_label"),
                      "TEMP " + std::to_string(chip * kChannelsPerChip + channel) + "\n");
            writeFile(directory / (base + "_input"),
                      std::to_string(30000 + chip % 8 * 1000 + channel * 250) + "\n");
            writeFile(directory / (base + "_max"), "80000\n");
            writeFile(directory / (base + "_crit"), "100000\n");
        }
        fs::create_directory_symlink(std::string("../../../") + device, directory / "device");
        fs::create_directory_symlink(std::string("../../devices/platform/") + device + "/hwmon/" +
                                         hwmon,
                                     sys / "class/hwmon" / hwmon);
    }
    return sys;
}

// Enters a mount namespace of this process's own, whose mounts reach no
// other process.
inline bool enterPrivateMountNamespace() {
    return unshare(CLONE_NEWNS) == 0 &&
           mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

inline bool mountOverSys(const fs::path& sys) {
    return mount(sys.c_str(), "/sys", nullptr, MS_BIND | MS_REC, nullptr) == 0;
}

inline bool unmountSys() {
    return umount2("/sys", MNT_DETACH) == 0;
}

// The temporary folder goes when the program ends.
struct RemovedAtExit {
    fs::path directory;
    ~RemovedAtExit() {
        std::error_code error;
        if (!directory.empty()) {
            fs::remove_all(directory, error);
        }
    }
};

} // namespace ondara::bench
