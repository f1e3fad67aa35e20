#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "hardware/machine/KTRMachineInfo.h"
#include "tests/support/DaemonProcess.h"
#include "tests/support/Eventually.h"
#include "tests/support/TestSupport.h"

// What the tests against real system services share: the private bus with
// avahi-daemon and the logind stand-in that scripts/test-services.sh starts
// (a ctest fixture) in ONDARA_TEST_SERVICES_DIR, and ondarad advertising on it.
namespace ondara::test::services {

inline const std::filesystem::path kServices = ONDARA_TEST_SERVICES_DIR;
inline const std::string kBusAddress = "unix:path=" + (kServices / "system_bus_socket").string();

inline std::string fileText(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The DNS-SD instance name of ondarad on a shipped machine.
inline std::string netServiceNameOf(const std::string& model) {
    installShippedMachine(model);
    const auto info = KTRMachineInfo::gather();
    return info.machineSerialNumber() + ":" + info.computerName();
}

// ondarad on a shipped machine, on loopback, advertised through the test
// services' avahi-daemon.
struct AdvertisedDaemon {
    std::string model;
    std::string name; // serial number ":" computer name
    std::unique_ptr<DaemonProcess> process;
    std::optional<unsigned> port;

    explicit AdvertisedDaemon(std::string machineModel) : model(std::move(machineModel)) {
        name = netServiceNameOf(model);
        process = std::make_unique<DaemonProcess>(
            BuiltProgram::Ondarad,
            std::vector<std::string>{"--port", "0", "--address", "127.0.0.1"},
            std::vector<std::pair<std::string, std::string>>{
                {"ONDARA_MACHINE", sourcePath("machines/" + model + ".plist")},
                {"DBUS_SYSTEM_BUS_ADDRESS", kBusAddress}});
    }
    // Whether it listens and advertises itself (the port is known then).
    bool advertises() {
        port = process->announcedPort();
        return port &&
               process->waitForOutput("KTRServiceAdvertisement: advertising \"" + name +
                                      "\" as _ondaranet._tcp on port " + std::to_string(*port));
    }
};

// libavahi-client finds the bus as every program does, by this variable.
inline void useTestServicesBus() {
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", kBusAddress.c_str(), 1);
}

} // namespace ondara::test::services

// Skips when this system cannot run the services; fails when it could but
// they are not there.
#define REQUIRE_TEST_SERVICES()                                                                    \
    do {                                                                                           \
        using ondara::test::services::kServices;                                                   \
        if (std::filesystem::exists(kServices / "unavailable")) {                                  \
            GTEST_SKIP() << "system services for tests unavailable: "                              \
                         << ondara::test::services::fileText(kServices / "unavailable");           \
        }                                                                                          \
        ASSERT_TRUE(std::filesystem::exists(kServices / "env"))                                    \
            << "scripts/test-services.sh start " << kServices << " has not run";                   \
    } while (false)
