#include "platform/Resources.h"

#include <algorithm>
#include <system_error>

namespace ondara::platform {

namespace {

// The resource folder relative to the folders the programs are installed in
// (set from the install layout: bin, sbin and the folder of ondara-plist), and relative to the
// build tree's program folders (cli/, probe/, daemon/, tests/), which keep a copy in share/ondara.
constexpr std::string_view kFromInstalledPrograms[] = {
    ONDARA_RESOURCES_FROM_BINDIR, ONDARA_RESOURCES_FROM_SBINDIR, ONDARA_RESOURCES_FROM_LIBEXECDIR};
constexpr std::string_view kFromBuiltPrograms = "../share/ondara";

} // namespace

std::vector<std::filesystem::path> resourceDirectories() {
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return {};
    }
    const auto programFolder = program.parent_path();
    std::vector<std::filesystem::path> directories;
    const auto add = [&](std::string_view relative) {
        auto directory = (programFolder / relative).lexically_normal();
        if (std::find(directories.begin(), directories.end(), directory) == directories.end()) {
            directories.push_back(std::move(directory));
        }
    };
    for (const auto relative : kFromInstalledPrograms) {
        add(relative);
    }
    add(kFromBuiltPrograms);
    return directories;
}

std::optional<std::filesystem::path>
resourceInDirectories(std::string_view fileName,
                      const std::vector<std::filesystem::path>& directories) {
    for (const auto& directory : directories) {
        auto path = directory / fileName;
        std::error_code error;
        if (std::filesystem::is_regular_file(path, error)) {
            return path;
        }
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> bundledResource(std::string_view fileName) {
    return resourceInDirectories(fileName, resourceDirectories());
}

} // namespace ondara::platform
