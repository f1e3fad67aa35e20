#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "app/AppController.h"
#include "sensors/KTRSensor.h"
#include "tests/acquisition/AcquisitionTestSupport.h"
#include "tests/presentation/PreferenceFolder.h"
#include "tests/support/DaemonProcess.h"
#include "tests/support/MachineBuilder.h"
#include "tests/support/TestSupport.h"

// OndaraLite --headless as a user runs it: its own process, a simulated
// machine, a preference folder of the test's, and ondarad on loopback. The
// tests wait for what the program prints, never for a fixed time.
namespace {

using ondara::test::BuiltProgram;
using ondara::test::DaemonProcess;
using ondara::test::Environment;
namespace fs = std::filesystem;

constexpr char kMacProSerial[] = "C07DC1234EUH";

// How many sensors the library finds on a shipped machine.
size_t sensorCount(const std::string& model) {
    ondara::test::installShippedMachine(model);
    ondara::test::registerMonitorFamiliesAfresh();
    return KTRSensor::allSensors().size();
}

std::string machinePath(const std::string& model) {
    return std::string(ONDARA_SOURCE_DIR) + "/machines/" + model + ".plist";
}

class OndaraLiteProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/ondara-lite-XXXXXX";
        ASSERT_TRUE(::mkdtemp(pattern));
        home_ = pattern;
        fs::create_directories(home_ / "config" / "ondara");
    }
    void TearDown() override { fs::remove_all(home_); }

    // The full edition's domain with a preference set for `serial`.
    void writeDomain(const std::string& entries, const std::string& serial = kMacProSerial) {
        std::ofstream(home_ / "config" / "ondara" / "org.ondara.Ondara.plist")
            << ondara::test::xmlDomain("<key>PreferencesVersion</key><integer>2</integer>"
                                       "<key>UpdateInterval</key><integer>1</integer>"
                                       "<key>MachinePreferences</key><dict><key>" +
                                       serial + "</key><dict/></dict>" + entries);
    }
    Environment environment(const std::string& machine = machinePath("MacPro5,1")) const {
        return {{"ONDARA_MACHINE", machine},
                {"XDG_CONFIG_HOME", (home_ / "config").string()},
                {"HOME", home_.string()},
                {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/ondara-test-bus"}};
    }
    // The last line of the program's output that starts with `prefix`.
    static std::string lastLine(const std::string& output, const std::string& prefix) {
        std::istringstream lines(output);
        std::string line;
        std::string found;
        while (std::getline(lines, line)) {
            if (line.starts_with(prefix)) {
                found = line;
            }
        }
        return found;
    }

    fs::path home_;
};

TEST_F(OndaraLiteProgram, TheTitleShowsTheFirstReadingsAndTheMenuTheRest) {
    writeDomain("<key>MenuBarValueMode</key><integer>3</integer>");
    DaemonProcess lite(BuiltProgram::OndaraLite, {"--headless"}, environment());
    // Three readings with their short names: "NAME: 12.3C NAME: 45.6C NAME: 7.8C".
    const std::regex title(
        R"(title: [^ :]+( [^ :]+)*: -?[0-9.]+\S* .+: -?[0-9.]+\S* .+: -?[0-9.]+\S*\n)");
    ASSERT_TRUE(lite.waitForStandardOutput("Quit Ondara Lite", std::chrono::seconds(30)))
        << lite.standardOutput() << lite.errorOutput();
    bool shown = false;
    for (int attempt = 0; attempt < 100 && !shown; ++attempt) {
        shown = std::regex_search(lite.standardOutput(), title);
        if (!shown) {
            lite.waitForStandardOutput("\ntitle: ", std::chrono::milliseconds(100));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    ASSERT_TRUE(shown) << lite.standardOutput();
    const std::string output = lite.standardOutput();
    EXPECT_EQ(output.find("alert:"), std::string::npos) << output;
    const std::string menu = lastLine(output, "menu: ");
    EXPECT_NE(menu.find("Update all readings now | [ ] Open at Login | - | Connect to Remote "
                        "Computer... | Show Remote Connections | - | Show Sensor History... | "
                        "Launch Ondara and Quit Lite Version | Quit Ondara Lite"),
              std::string::npos)
        << menu;
    // Readings after the first three, each "Custom Name: value".
    EXPECT_TRUE(std::regex_search(menu, std::regex(R"(^menu: [^|]+: -?[0-9.]+)"))) << menu;
    lite.sendSignal(SIGTERM);
    EXPECT_EQ(lite.waitForExit(std::chrono::seconds(20)), 0) << lite.errorOutput();
}

// The sensor library's switches come from the full edition's domain, and
// reach the acquisition service on its own thread.
TEST_F(OndaraLiteProgram, TheFullEditionsSwitchesReachTheSensorFamilies) {
    writeDomain("<key>DebugSMARTAccess</key><true/>");
    DaemonProcess lite(BuiltProgram::OndaraLite, {"--headless"}, environment());
    EXPECT_TRUE(lite.waitForOutput("Enabled debug mode for S.M.A.R.T. temperature access ---",
                                   std::chrono::seconds(30)))
        << lite.errorOutput();
    lite.sendSignal(SIGTERM);
    EXPECT_EQ(lite.waitForExit(std::chrono::seconds(20)), 0) << lite.errorOutput();
}

TEST_F(OndaraLiteProgram, AnUnsupportedModelIsToldAndTheProgramEnds) {
    std::ifstream in(machinePath("MacPro5,1"), std::ios::binary);
    std::string document((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"MacPro5,1", "MacPro9,9"},
                                   {"TWFjUHJvNSwxAA==", "TWFjUHJvOSw5AA=="}}) {
        for (size_t at = document.find(from); at != std::string::npos;
             at = document.find(from, at + to.size())) {
            document.replace(at, from.size(), to);
        }
    }
    const fs::path machine = home_ / "MacPro9,9.plist";
    std::ofstream(machine, std::ios::binary) << document;
    writeDomain("");
    const auto run = ondara::test::runBuiltProgram(BuiltProgram::OndaraLite, {"--headless"},
                                                   environment(machine.string()));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("alert: This model series is not supported by this application "
                           "version.: You are using a computer type this program has not been "
                           "designed for. Ondara will not run on this system.\\nOndara is "
                           "designed to work with Apple-branded computers released between "),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("title:"), std::string::npos) << run.out;
}

TEST_F(OndaraLiteProgram, TheTrayWithoutSettingsShowsTheFirstStartPanelAndStillEnds) {
#ifndef ONDARA_TEST_TRAY
    GTEST_SKIP() << "OndaraLite is built without Qt";
#endif
    // No settings at all: the tray (offscreen, no session bus) opens the
    // first start's panel, which blocks neither --quit-after nor SIGTERM.
    fs::create_directories(home_ / "runtime");
    fs::permissions(home_ / "runtime", fs::perms::owner_all);
    Environment tray = environment();
    tray.push_back({"QT_QPA_PLATFORM", "offscreen"});
    tray.push_back({"DBUS_SESSION_BUS_ADDRESS", "disabled:"});
    tray.push_back({"XDG_RUNTIME_DIR", (home_ / "runtime").string()});
    for (const bool bySignal : {false, true}) {
        SCOPED_TRACE(bySignal ? "SIGTERM" : "--quit-after");
        std::vector<std::string> arguments = {"--print-state"};
        if (!bySignal) {
            arguments.insert(arguments.end(), {"--quit-after", "3"});
        }
        DaemonProcess lite(BuiltProgram::OndaraLite, arguments, tray);
        ASSERT_TRUE(
            lite.waitForStandardOutput("alert: No preferences set", std::chrono::seconds(20)))
            << lite.standardOutput() << lite.errorOutput();
        if (bySignal) {
            lite.sendSignal(SIGTERM);
        }
        EXPECT_EQ(lite.waitForExit(std::chrono::seconds(20)), 0) << lite.errorOutput();
    }
}

TEST_F(OndaraLiteProgram, WrongArgumentsAreAUsageError) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--headless", "--bogus"},
          {"--headless", "--connect", "host:99999"},
          {"--headless", "--quit-after", "0"},
          {"--headless", "--connect"}}) {
        const auto run =
            ondara::test::runBuiltProgram(BuiltProgram::OndaraLite, arguments, environment());
        EXPECT_EQ(run.status, 64) << arguments.back();
        EXPECT_NE(run.err.find("usage: OndaraLite"), std::string::npos);
    }
}

TEST_F(OndaraLiteProgram, ARemoteOndaradAddsItsReadingsAndADuplicateIsRejected) {
    writeDomain("<key>MenuBarValueMode</key><integer>0</integer>");
    // Another computer, and this one a second time.
    DaemonProcess imac(BuiltProgram::Ondarad, {"--port", "0", "--address", "127.0.0.1"},
                       {{"ONDARA_MACHINE", machinePath("iMac13,2")},
                        {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/ondara-test-bus"}});
    DaemonProcess macPro(BuiltProgram::Ondarad, {"--port", "0", "--address", "127.0.0.1"},
                         {{"ONDARA_MACHINE", machinePath("MacPro5,1")},
                          {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/ondara-test-bus"}});
    const auto imacPort = imac.announcedPort();
    const auto macProPort = macPro.announcedPort();
    ASSERT_TRUE(imacPort && macProPort) << imac.errorOutput() << macPro.errorOutput();

    DaemonProcess lite(BuiltProgram::OndaraLite,
                       {"--headless", "--connect", "127.0.0.1:" + std::to_string(*imacPort),
                        "--connect", "localhost:" + std::to_string(*macProPort)},
                       environment());
    ASSERT_TRUE(lite.waitForOutput("WARNING: we are already connected to client '" +
                                       std::string(kMacProSerial) + "'!",
                                   std::chrono::seconds(30)))
        << lite.errorOutput();
    EXPECT_TRUE(lite.waitForOutput("Incorrect connection request detected. Rejecting client!"));

    // With no reading in the title, the menu lists every reading of both
    // computers once the iMac's client is ready, the iMac's under its name.
    const size_t expected = sensorCount("MacPro5,1") + sensorCount("iMac13,2");
    const auto readingsInMenu = [&] {
        const std::string menu = lastLine(lite.standardOutput(), "menu: ");
        // Less the fixed items, the login item among them, and the heading.
        return size_t(std::count(menu.begin(), menu.end(), '|')) + 1 -
               (AppController::kFixedMenuItems + 1) -
               (menu.find(" | [iMac] | ") != std::string::npos ? 1 : 0);
    };
    for (int attempt = 0; attempt < 300 && readingsInMenu() != expected; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(readingsInMenu(), expected) << lastLine(lite.standardOutput(), "menu: ");
    EXPECT_NE(lastLine(lite.standardOutput(), "menu: ").find(" | [iMac] | SMC AMBIENT AIR"),
              std::string::npos);
    EXPECT_EQ(lastLine(lite.standardOutput(), "title: "), "title: [icon]");
    // The one alert says why the second connection to this computer went.
    EXPECT_EQ(lastLine(lite.standardOutput(), "alert: "),
              "alert: Computer monitored already: localhost port " + std::to_string(*macProPort) +
                  " is this computer, which is monitored already.");
    const std::string output = lite.standardOutput();
    EXPECT_EQ(output.find("alert:"), output.rfind("alert:")) << output;
    lite.sendSignal(SIGTERM);
    EXPECT_EQ(lite.waitForExit(std::chrono::seconds(20)), 0) << lite.errorOutput();
}

} // namespace
