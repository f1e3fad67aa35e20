#pragma once

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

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
#include "tests/support/ProgramRunner.h"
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

// libavahi-client finds the bus as every program does, by this variable,
// which libdbus reads once per process: a test process talks to one bus.
// False when this process has used another one already.
inline bool useSystemBus(const std::string& address) {
    static const std::string first = address;
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", first.c_str(), 1);
    return first == address;
}
inline void useTestServicesBus() {
    useSystemBus(kBusAddress);
}

// ---- Two computers on two links --------------------------------------------------------------

// The test services' two computers, "near" and "far", each in a network
// namespace with its own bus and avahi-daemon, joined by two links with
// IPv4 and IPv6 addresses (scripts/test-services.sh).
inline pid_t namespaceHolderOf(const std::string& side) {
    return pid_t(std::stol(fileText(kServices / (side + "-namespace.pid"))));
}
inline std::string busAddressOf(const std::string& side) {
    return "unix:path=" + (kServices / side / "system_bus_socket").string();
}

// Runs a command in `side`'s network namespace.
inline ProgramRun onSide(const std::string& side, std::vector<std::string> command) {
    command.insert(command.begin(), {"-t", std::to_string(namespaceHolderOf(side)), "-n", "--"});
    return runProgram("/usr/bin/nsenter", command, {{"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"}});
}

// This thread in `side`'s network namespace while it lives: sockets it
// opens and the threads and processes it starts are there too.
class InNetworkNamespace {
  public:
    explicit InNetworkNamespace(const std::string& side)
        : own_(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC)) {
        const std::string path = "/proc/" + std::to_string(namespaceHolderOf(side)) + "/ns/net";
        const int target = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        entered_ = own_ >= 0 && target >= 0 && ::setns(target, CLONE_NEWNET) == 0;
        if (target >= 0) {
            ::close(target);
        }
    }
    ~InNetworkNamespace() {
        if (entered_) {
            ::setns(own_, CLONE_NEWNET);
        }
        if (own_ >= 0) {
            ::close(own_);
        }
    }
    InNetworkNamespace(const InNetworkNamespace&) = delete;
    InNetworkNamespace& operator=(const InNetworkNamespace&) = delete;

    bool entered() const { return entered_; }

  private:
    int own_;
    bool entered_ = false;
};

// ondarad on the far computer, listening on all its addresses and
// advertised by its avahi-daemon.
struct FarDaemon {
    std::string name; // serial number ":" computer name
    std::unique_ptr<DaemonProcess> process;
    std::optional<unsigned> port;

    explicit FarDaemon(const std::string& model) : name(netServiceNameOf(model)) {
        process = std::make_unique<DaemonProcess>(
            "/usr/bin/nsenter",
            std::vector<std::string>{"-t", std::to_string(namespaceHolderOf("far")), "-n", "--",
                                     builtProgramPath(BuiltProgram::Ondarad).string(), "--port",
                                     "0"},
            std::vector<std::pair<std::string, std::string>>{
                {"ONDARA_MACHINE", sourcePath("machines/" + model + ".plist")},
                {"DBUS_SYSTEM_BUS_ADDRESS", busAddressOf("far")}});
    }
    bool advertises() {
        port = process->announcedPort();
        return port &&
               process->waitForOutput("KTRServiceAdvertisement: advertising \"" + name +
                                      "\" as _ondaranet._tcp on port " + std::to_string(*port));
    }
};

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

// The same, and the two computers on their links too.
#define REQUIRE_TEST_LINKS()                                                                       \
    do {                                                                                           \
        REQUIRE_TEST_SERVICES();                                                                   \
        using ondara::test::services::kServices;                                                   \
        if (std::filesystem::exists(kServices / "links-unavailable")) {                            \
            GTEST_SKIP() << "two linked computers for tests unavailable: "                         \
                         << ondara::test::services::fileText(kServices / "links-unavailable");     \
        }                                                                                          \
    } while (false)
