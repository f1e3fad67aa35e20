#include "platform/linux/LinuxPlatform.h"

#include <filesystem>

#include "platform/linux/LinuxSystemInfo.h"

namespace ondara::platform {

std::shared_ptr<Platform> makeLinuxPlatform(const std::string& root) {
    std::error_code error;
    if (!std::filesystem::is_directory(root, error)) {
        throw PlatformError(root + ": not a directory to read the system from");
    }
    SysfsReader files(root);
    auto serviceRoot = std::make_shared<RegistryEntry>("Root", "IORegistryEntry");
    auto registry = std::make_shared<const Registry>(serviceRoot);
    auto system = std::make_shared<LinuxSystemInfo>(files);
    return std::make_shared<Platform>(registry, system, std::make_shared<DictionarySettings>());
}

} // namespace ondara::platform
