#include "platform/PlatformFromEnvironment.h"

#include <cstdlib>
#include <utility>

#include "platform/linux/LinuxPlatform.h"
#include "platform/simulated/SimulatedMachine.h"

namespace ondara::platform {

std::shared_ptr<Platform> platformFromEnvironment(std::shared_ptr<const Clock> clock) {
    if (const char* machine = std::getenv("ONDARA_MACHINE"); machine && *machine) {
        return loadSimulatedMachine(machine, std::move(clock));
    }
    const char* root = std::getenv("ONDARA_ROOT");
    return makeLinuxPlatform(root && *root ? root : "/", std::move(clock));
}

} // namespace ondara::platform
