#include "platform/Platform.h"

#include <cstdlib>

#include "platform/linux/LinuxPlatform.h"
#include "platform/simulated/SimulatedMachine.h"

namespace ondara::platform {

namespace {
std::mutex installedMutex;
// Never destroyed: the installed platform lives until the process ends, and
// taking its registry apart at exit would only cost the exit time.
std::shared_ptr<Platform>& installed = *new std::shared_ptr<Platform>;
} // namespace

Platform::Platform(std::shared_ptr<const Registry> registry, std::shared_ptr<SystemInfo> system,
                   std::shared_ptr<Settings> settings, std::shared_ptr<SwitchableClock> clock)
    : registry_(std::move(registry)), system_(std::move(system)), settings_(std::move(settings)),
      clock_(clock ? std::move(clock) : std::make_shared<SwitchableClock>(std::make_shared<SystemClock>())) {}

Platform& current() {
    std::lock_guard lock(installedMutex);
    if (!installed) {
        installed = makeLinuxPlatform("/");
    }
    return *installed;
}

void install(std::shared_ptr<Platform> platform) {
    std::lock_guard lock(installedMutex);
    installed = std::move(platform);
}

std::shared_ptr<Platform> platformFromEnvironment() {
    if (const char* machine = std::getenv("ONDARA_MACHINE"); machine && *machine) {
        return loadSimulatedMachine(machine);
    }
    const char* root = std::getenv("ONDARA_ROOT");
    return makeLinuxPlatform(root && *root ? root : "/");
}

} // namespace ondara::platform
