#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/AppClient.h"
#include "client/X86DriverEnvironment.h"
#include "presentation/PreferenceStore.h"

// OndaraLite's bundle identifier: "<full edition's domain>.lite".
inline constexpr const char* kLiteBundleIdentifier = ondara::PreferenceStore::kTrayBundleIdentifier;

// Everything AppController takes from outside: who the program is, the
// computer it runs on, the clock, and where clients come from.
struct AppEnvironment {
    using Date = std::chrono::system_clock::time_point;
    using ClientFactory = std::function<std::shared_ptr<AppClient>(
        const std::string& applicationName, const std::string& host, uint16_t port)>;

    std::string bundleIdentifier = kLiteBundleIdentifier;
    // The program's own path, as login items record it.
    std::filesystem::path bundlePath;
    // Where the user's preference domains live; the program's own domain is
    // the bundle identifier.
    std::shared_ptr<ondara::PreferenceStore> preferenceStore;
    // Where login items live ($XDG_CONFIG_HOME/autostart).
    std::filesystem::path autostartFolder;
    // Where the session finds a program named without a folder ($PATH).
    std::vector<std::filesystem::path> programSearchPath;

    // The computer this runs on.
    std::string localSerialNumber;
    std::string localModelCode;
    int32_t operatingSystemVersionCode = 0;
    X86DriverEnvironment x86Driver;

    // The last day of the hardware this version supports; none: unknown.
    std::optional<Date> hardwareSupportLimit;
    // How the readings' texts write their numbers: the user's decimal
    // separator (ondara::decimalSeparatorOfUsersLocale).
    std::string decimalSeparator = ".";
    // The acquisition service's DNS-SD type and default port.
    std::string serviceType = "_ondaranet._tcp.";
    uint16_t defaultPort = 37037;

    std::function<Date()> now = [] { return std::chrono::system_clock::now(); };
    ClientFactory makeClient;
    // Registers for the computer's sleep (true) and wake (false); the handler
    // runs on the main thread and the computer sleeps once it returned. The
    // registration lasts while the answer lives; none when it failed.
    std::function<std::shared_ptr<void>(std::function<void(bool sleeping)>)> registerForPowerEvents;
};
