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
// layers above never know which.
class Platform {
public:
    Platform(std::shared_ptr<const Registry> registry, std::shared_ptr<SystemInfo> system,
             std::shared_ptr<Settings> settings, std::shared_ptr<SwitchableClock> clock = nullptr);
    virtual ~Platform() = default;

    const Registry& registry() const { return *registry_; }
    const SystemInfo& system() const { return *system_; }
    const Settings& settings() const { return *settings_; }
    const Clock& clock() const { return *clock_; }
    // A clock that follows setClock, for objects made before a test swaps the clock.
    std::shared_ptr<const Clock> clockHandle() const { return clock_; }

    void setClock(std::shared_ptr<Clock> clock) { clock_->setTarget(std::move(clock)); }
    void setSettings(std::shared_ptr<Settings> settings) { settings_ = std::move(settings); }

    // The process-wide single instance of T (the shared machine information,
    // the shared SMC controller, ...), made by `make` on first use, once even
    // under concurrent first use. Tied to this platform, so installing another
    // machine starts afresh.
    template <class T> std::shared_ptr<T> sharedInstance(const std::function<std::shared_ptr<T>()>& make) {
        std::lock_guard lock(instancesMutex_);
        auto& slot = instances_[std::type_index(typeid(T))];
        if (!slot) {
            slot = std::const_pointer_cast<std::remove_const_t<T>>(make());
        }
        return std::static_pointer_cast<T>(slot);
    }

private:
    std::shared_ptr<const Registry> registry_;
    std::shared_ptr<SystemInfo> system_;
    std::shared_ptr<Settings> settings_;
    std::shared_ptr<SwitchableClock> clock_;
    std::recursive_mutex instancesMutex_;
    std::map<std::type_index, std::shared_ptr<void>> instances_;
};

// The installed platform; the live backend on first use when none was installed.
Platform& current();
// Installs `platform` for the whole process (programs at start, tests per fixture).
void install(std::shared_ptr<Platform> platform);

// The platform a program runs on: the machine document named by ONDARA_MACHINE,
// else the running Linux system below ONDARA_ROOT (default "/").
// Throws PlatformError for a document or root that cannot be used.
std::shared_ptr<Platform> platformFromEnvironment();

} // namespace ondara::platform
