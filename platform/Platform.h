#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeindex>

#include "platform/Clock.h"
#include "platform/Registry.h"
#include "platform/Settings.h"
#include "platform/SystemInfo.h"

namespace ondara::platform {

// A platform that cannot be set up: an unreadable or malformed machine
// document, an unusable root directory. The message names the file and the problem.
class PlatformError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Everything the sensor library asks of the computer it runs on. One backend
// answers at a time (a simulated machine or the running Linux system); the
// layers above never know which. A platform does not change once made: a
// test that wants another clock or other settings makes another platform.
class Platform {
  public:
    // Without a clock, the system's.
    Platform(std::shared_ptr<const Registry> registry, std::shared_ptr<const SystemInfo> system,
             std::shared_ptr<const Settings> settings,
             std::shared_ptr<const Clock> clock = nullptr);
    virtual ~Platform() = default;
    Platform(const Platform&) = delete;

    // `base` with `userDefaults` over its settings: the running program's own
    // switches, which outweigh the machine's. It shares the registry, the
    // system facts and the clock of `base` and keeps `base` alive; its shared
    // instances are its own.
    static std::shared_ptr<Platform> withUserDefaults(std::shared_ptr<const Platform> base,
                                                      Dictionary userDefaults);

    Platform& operator=(const Platform&) = delete;

    const Registry& registry() const { return *registry_; }
    const SystemInfo& system() const { return *system_; }
    const Settings& settings() const { return *settings_; }
    const Clock& clock() const { return *clock_; }

    // The process-wide single instance of T (the shared machine information,
    // the shared SMC controller, ...), made by `make` on first use, once even
    // under concurrent first use. Tied to this platform, so installing another
    // machine starts afresh.
    template <class T>
    std::shared_ptr<T> sharedInstance(const std::function<std::shared_ptr<T>()>& make) const {
        std::lock_guard lock(instancesMutex_);
        auto& slot = instances_[std::type_index(typeid(T))];
        if (!slot) {
            slot = std::const_pointer_cast<std::remove_const_t<T>>(make());
        }
        return std::static_pointer_cast<T>(slot);
    }

  private:
    std::shared_ptr<const Registry> registry_;
    std::shared_ptr<const SystemInfo> system_;
    std::shared_ptr<const Settings> settings_;
    std::shared_ptr<const Clock> clock_;
    // Making one instance may ask for another (the SMC controller asks for
    // the machine information), hence recursive.
    mutable std::recursive_mutex instancesMutex_;
    mutable std::map<std::type_index, std::shared_ptr<void>> instances_;
};

// Asking for the platform before one was installed: a program or a test that
// forgot platform::install. Never caught by the library.
class NoPlatformInstalled : public std::logic_error {
  public:
    NoPlatformInstalled();
};

// The installed platform; throws NoPlatformInstalled when there is none.
// The caller shares ownership, so a later install() never pulls the platform
// away from under it.
std::shared_ptr<const Platform> current();
// Installs `platform` for the whole process (programs at start, tests per
// fixture); nullptr uninstalls.
void install(std::shared_ptr<const Platform> platform);

} // namespace ondara::platform
