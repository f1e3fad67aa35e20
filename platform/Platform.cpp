#include "platform/Platform.h"

namespace ondara::platform {

namespace {
std::mutex installedMutex;
// Never destroyed: the installed platform lives until the process ends, and
// taking its registry apart at exit would only cost the exit time.
std::shared_ptr<const Platform>& installed = *new std::shared_ptr<const Platform>;
} // namespace

Platform::Platform(std::shared_ptr<const Registry> registry,
                   std::shared_ptr<const SystemInfo> system,
                   std::shared_ptr<const Settings> settings, std::shared_ptr<const Clock> clock)
    : registry_(std::move(registry)), system_(std::move(system)), settings_(std::move(settings)),
      clock_(clock ? std::move(clock) : std::make_shared<SystemClock>()) {}

namespace {

// The program's own values first, then those of the machine.
class OverlaidSettings final : public Settings {
  public:
    OverlaidSettings(Dictionary top, std::shared_ptr<const Settings> bottom)
        : top_(std::move(top)), bottom_(std::move(bottom)) {}
    std::optional<Value> value(std::string_view key) const override {
        if (const Value* found = find(top_, key)) {
            return *found;
        }
        return bottom_->value(key);
    }

  private:
    const Dictionary top_;
    const std::shared_ptr<const Settings> bottom_;
};

} // namespace

std::shared_ptr<Platform> Platform::withUserDefaults(std::shared_ptr<const Platform> base,
                                                     Dictionary userDefaults) {
    // Keeps `base`, and with it what its registry entries may read.
    struct ProgramPlatform final : Platform {
        ProgramPlatform(std::shared_ptr<const Platform> base, Dictionary userDefaults)
            : Platform(base->registry_, base->system_,
                       std::make_shared<OverlaidSettings>(std::move(userDefaults), base->settings_),
                       base->clock_),
              base_(std::move(base)) {}
        const std::shared_ptr<const Platform> base_;
    };
    return std::make_shared<ProgramPlatform>(std::move(base), std::move(userDefaults));
}

NoPlatformInstalled::NoPlatformInstalled()
    : std::logic_error("no platform installed: install one with ondara::platform::install() before "
                       "using the sensor library (a program at start, a test in its fixture)") {}

std::shared_ptr<const Platform> current() {
    std::shared_ptr<const Platform> platform;
    {
        std::lock_guard lock(installedMutex);
        platform = installed;
    }
    if (!platform) {
        throw NoPlatformInstalled();
    }
    return platform;
}

void install(std::shared_ptr<const Platform> platform) {
    // The previous platform goes outside the lock: taking it apart may take a while.
    std::lock_guard lock(installedMutex);
    installed.swap(platform);
}

} // namespace ondara::platform
