#pragma once

#include <sched.h>
#include <sys/mount.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

// What the comparisons with lm-sensors share: a fake hwmon tree of nct6775
// chips of 8 temperature channels each, and a preloaded shim for `sensors`.
// libsensors only scans /sys when statfs reports the sysfs magic: the shim
// (compiled here with `cc`) makes statfs("/sys") say so. The comparisons
// enter a private mount namespace and bind-mount a tree over /sys, so that
// `sensors`, `ondara` (ONDARA_ROOT=/) and the floor read the same files.
namespace ondara::bench {

namespace fs = std::filesystem;

constexpr int kChannelsPerChip = 8;

constexpr const char* kStatfsShim = R"(#define _GNU_SOURCE
#include <dlfcn.h>
#include <string.h>
#include <sys/vfs.h>
#define SYSFS_MAGIC 0x62656572
static int sysfs(const char* path) { return path && strcmp(path, "/sys") == 0; }
int statfs(const char* path, struct statfs* buf) {
    static int (*real)(const char*, struct statfs*);
    if (!real) real = dlsym(RTLD_NEXT, "statfs");
    int result = real(path, buf);
    if (result == 0 && sysfs(path)) buf->f_type = SYSFS_MAGIC;
    return result;
}
int statfs64(const char* path, struct statfs64* buf) {
    static int (*real)(const char*, struct statfs64*);
    if (!real) real = dlsym(RTLD_NEXT, "statfs64");
    int result = real(path, buf);
    if (result == 0 && sysfs(path)) buf->f_type = SYSFS_MAGIC;
    return result;
}
)";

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

// Compiles the statfs shim into folder/statfs.so; answers its path, or an
// empty one.
inline std::string compileStatfsShim(const fs::path& folder) {
    writeFile(folder / "statfs.c", kStatfsShim);
    const std::string shim = (folder / "statfs.so").string();
    const std::string compile =
        "cc -shared -fPIC -O2 -o '" + shim + "' '" + (folder / "statfs.c").string() + "' -ldl";
    return std::system(compile.c_str()) == 0 ? shim : std::string();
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
