#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "acquisition/KTRAcquisitionCenterCheck.h"
#include "acquisition/KTRSensorHistoryFile.h"
#include "daemon/Ondarad.h"
#include "daemon/OndaradOptions.h"
#include "hardware/machine/KTRMachineInfo.h"
#include "tests/acquisition/AcquisitionTestSupport.h"
#include "tests/support/DaemonProcess.h"
#include "tests/support/LastRunsWeek.h"
#include "tests/support/ProgramRunner.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace ondara::test;
using ondara::daemon::OndaradOptions;
using ondara::daemon::parseOndaradOptions;

// ---- Options ----------------------------------------------------------------------------

TEST(OndaradOptions, ReadsEveryOption) {
    const auto parsed = parseOndaradOptions(
        {"--port", "4000", "--address", "::1", "--state-directory", "/srv/ondara", "--max-clients",
         "12", "--allow-failure-simulation", "--metrics", "[::1]:9100", "--max-clients-per-address",
         "3", "--idle-limit", "20", "--autosave-interval", "0"},
        nullptr);
    ASSERT_TRUE(std::holds_alternative<OndaradOptions>(parsed));
    const auto& options = std::get<OndaradOptions>(parsed);
    EXPECT_EQ(options.port, 4000);
    EXPECT_EQ(options.address, "::1");
    EXPECT_EQ(options.stateDirectory, "/srv/ondara");
    EXPECT_EQ(options.maximumClients, 12u);
    EXPECT_EQ(options.maximumClientsPerAddress, 3u);
    EXPECT_EQ(options.idleLimitSeconds, 20u);
    EXPECT_EQ(options.autosaveMinutes, 0u);
    EXPECT_TRUE(options.allowFailureSimulation);
    EXPECT_EQ(options.metrics, (ondara::HostAndPort{"::1", 9100}));
    EXPECT_FALSE(options.help);
    EXPECT_FALSE(options.version);
}

TEST(OndaradOptions, DefaultsFollowTheServiceManager) {
    const auto plain = std::get<OndaradOptions>(parseOndaradOptions({}, nullptr));
    EXPECT_EQ(plain.port, 37037);
    EXPECT_EQ(plain.address, "");
    EXPECT_EQ(plain.stateDirectory, "/var/lib/ondara");
    EXPECT_EQ(plain.maximumClients, 1024u);
    EXPECT_EQ(plain.maximumClientsPerAddress, 16u);
    EXPECT_EQ(plain.idleLimitSeconds, 150u);
    EXPECT_EQ(plain.autosaveMinutes, 5u);
    EXPECT_FALSE(plain.allowFailureSimulation);
    EXPECT_FALSE(plain.metrics); // no metrics server
    EXPECT_EQ(std::get<OndaradOptions>(parseOndaradOptions({}, "/var/lib/ondara-a:/var/lib/b"))
                  .stateDirectory,
              "/var/lib/ondara-a");
    EXPECT_TRUE(std::get<OndaradOptions>(parseOndaradOptions({"--help"}, nullptr)).help);
}

TEST(OndaradOptions, RefusesWhatItCannotUse) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--port"}, "option --port needs a value"},
        {{"--port", "65536"}, "invalid port \"65536\" (0 to 65535)"},
        {{"--port", "-1"}, "invalid port \"-1\" (0 to 65535)"},
        {{"--port", "80x"}, "invalid port \"80x\" (0 to 65535)"},
        {{"--max-clients", "0"}, "invalid number of clients \"0\" (1 to 65536)"},
        {{"--max-clients-per-address", "65537"},
         "invalid number of clients \"65537\" (1 to 65536)"},
        {{"--idle-limit", "0"}, "invalid idle limit \"0\" (1 to 86400 seconds)"},
        {{"--idle-limit"}, "option --idle-limit needs a value"},
        {{"--autosave-interval", "1441"}, "invalid autosave interval \"1441\" (0 to 1440 minutes)"},
        {{"--state-directory", "relative"}, "the state directory must be an absolute path"},
        {{"--verbose"}, "unknown argument \"--verbose\""},
        {{"--metrics"}, "option --metrics needs a value"},
        {{"--metrics", "9100"}, "invalid metrics address: no port given in \"9100\" (HOST:PORT)"},
        {{"--metrics", "::1:9100"},
         "invalid metrics address: an IPv6 address takes brackets before its port "
         "([ADDRESS]:PORT)"},
    };
    for (const auto& [arguments, message] : cases) {
        const auto parsed = parseOndaradOptions(arguments, nullptr);
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << message;
        EXPECT_EQ(std::get<std::string>(parsed), message);
    }
}

// ---- The program --------------------------------------------------------------------------

// No bus: the daemon must do without DNS-SD and power events, and must not
// reach the test machine's own.
const std::vector<std::pair<std::string, std::string>> kSimulatedMacPro = {
    {"ONDARA_MACHINE", sourcePath("machines/MacPro5,1.plist")},
    {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/ondara-test-bus"},
};

TEST(Ondarad, PrintsItsUsageAndRefusesBadArguments) {
    const auto help = runBuiltProgram(BuiltProgram::Ondarad, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, ondara::daemon::ondaradUsage());
    const auto version = runBuiltProgram(BuiltProgram::Ondarad, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "ondarad 4.98\n");

    const auto bad = runBuiltProgram(BuiltProgram::Ondarad, {"--port", "http"});
    EXPECT_EQ(bad.status, ondara::daemon::kExitUsage);
    EXPECT_THAT(bad.err, ::testing::StartsWith(
                             "ondarad: invalid port \"http\" (0 to 65535)\nusage: ondarad"));

    const auto broken = runBuiltProgram(BuiltProgram::Ondarad, {},
                                        {{"ONDARA_MACHINE", "/nonexistent/machine.plist"}});
    EXPECT_EQ(broken.status, ondara::daemon::kExitConfiguration);
    EXPECT_THAT(broken.err, ::testing::StartsWith("ondarad: "));
}

class RunningOndarad : public ::testing::Test {
  protected:
    void SetUp() override {
        installShippedMachine("MacPro5,1");
        registerMonitorFamiliesAfresh();
    }

    kj::Own<KTRServiceConnection> connect(unsigned port) {
        return loop.wait(KTRServiceConnection::connectToHost(
            *loop.io.provider, loop.timer, "127.0.0.1", uint16_t(port), client.capability));
    }

    std::unique_ptr<TestLoop> ownLoop = std::make_unique<TestLoop>();
    TestLoop& loop = *ownLoop;
    std::unique_ptr<TestClientHandle> ownClient = std::make_unique<TestClientHandle>();
    TestClientHandle& client = *ownClient;
    // ondarad on the simulated Mac Pro, on a free loopback port.
    std::unique_ptr<DaemonProcess> startDaemon() {
        return std::make_unique<DaemonProcess>(
            BuiltProgram::Ondarad,
            std::vector<std::string>{"--port", "0", "--address", "127.0.0.1", "--state-directory",
                                     stateDirectory.path()},
            kSimulatedMacPro);
    }

    // The daemon keeps its history file here, never in the system's folder.
    TemporaryFolder stateDirectory{"ondarad-state"};
};

TEST_F(RunningOndarad, ServesARemoteClientEndToEndAndStopsOnSIGTERMWithinASecond) {
    auto started = startDaemon();
    DaemonProcess& daemon = *started;
    const auto port = daemon.announcedPort();
    ASSERT_TRUE(port) << daemon.errorOutput();
    EXPECT_THAT(daemon.errorOutput(),
                ::testing::HasSubstr("KTRDataAcquisitionCenter: WARNING: could not register "
                                     "for power event notifications\n"));

    auto connection = connect(*port);
    auto center = connection->rootProxy<ondara::wire::KTRDataAcquisitionProtocol>();
    EXPECT_TRUE(loop.wait(KTRAcquisitionCenterCheck::isCompatible(center)));
    EXPECT_TRUE(loop.wait(center.isRemoteRequest().send()).getRemote());
    const auto info = KTRMachineInfo::sharedMachineInfo();
    EXPECT_EQ(
        std::string(loop.wait(center.machineSerialNumberRequest().send()).getSerialNumber().cStr()),
        info->machineSerialNumber());
    EXPECT_THAT(daemon.errorOutput(),
                ::testing::HasSubstr("as \"" + info->machineSerialNumber() + ":" +
                                     info->computerName() + "\" on port "));

    // The same readings as the library gives in this process.
    std::map<std::string, int32_t> expected;
    for (const auto& sensor : KTRSensor::allSensors()) {
        expected[sensor->uniqueIdentifier()] = sensor->rawValue();
    }
    std::map<std::string, int32_t> received;
    // The answer owns its message: keep it while reading from it.
    const auto answer = loop.wait(center.currentRawValuesRequest().send());
    for (auto entry : answer.getRawValues()) {
        received[std::string(entry.getIdentifier().cStr())] = entry.getRawValue();
    }
    EXPECT_EQ(received, expected);

    // A remote client cannot have it simulate a failure.
    loop.wait(center.simulateFailureRequest().send());
    EXPECT_THAT(daemon.errorOutput(), ::testing::HasSubstr("refused to simulate a failure"));

    const auto stopping = std::chrono::steady_clock::now();
    daemon.sendSignal(SIGTERM);
    EXPECT_EQ(daemon.waitForExit(std::chrono::seconds(5)), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::seconds(1));
    EXPECT_THAT(daemon.errorOutput(), ::testing::HasSubstr("ondarad: stopped by signal 15\n"));
    // Having started afresh, it leaves its history for the next start.
    EXPECT_TRUE(std::filesystem::exists(stateDirectory / "SensorHistory.ktrshf"));
    loop.wait(connection->onDisconnect());
}

TEST_F(RunningOndarad, AKilledDaemonFailsItsClientsCallsAtOnce) {
    DaemonProcess daemon(
        BuiltProgram::Ondarad,
        {"--port", "0", "--address", "127.0.0.1", "--state-directory", stateDirectory.path()},
        kSimulatedMacPro);
    const auto port = daemon.announcedPort();
    ASSERT_TRUE(port) << daemon.errorOutput();
    auto connection = connect(*port);
    auto center = connection->rootProxy<ondara::wire::KTRDataAcquisitionProtocol>();
    EXPECT_EQ(loop.wait(center.versionCodeRequest().send()).getVersionCode(), 1170);

    daemon.sendSignal(SIGKILL);
    EXPECT_EQ(daemon.waitForExit(std::chrono::seconds(5)), -1);
    loop.wait(connection->onDisconnect());
    EXPECT_FALSE(connection->isValid());
    auto call = center.versionCodeRequest().send().then(
        [](auto) { return true; },
        [](kj::Exception&& exception) {
            EXPECT_EQ(exception.getType(), kj::Exception::Type::DISCONNECTED);
            return false;
        });
    EXPECT_FALSE(loop.wait(kj::mv(call)));
}

TEST_F(RunningOndarad, AnnouncesItsMetricsServerAndRefusesAMetricsPortInUse) {
    DaemonProcess first(BuiltProgram::Ondarad,
                        {"--port", "0", "--address", "127.0.0.1", "--metrics", "127.0.0.1:0"},
                        kSimulatedMacPro);
    ASSERT_TRUE(first.announcedPort()) << first.errorOutput();
    const std::string announced = "ondarad: serving metrics at http://127.0.0.1:";
    const std::string output = first.errorOutput();
    const auto at = output.find(announced);
    ASSERT_NE(at, std::string::npos) << output;
    const std::string port = output.substr(
        at + announced.size(), output.find('/', at + announced.size()) - (at + announced.size()));

    const auto second =
        runBuiltProgram(BuiltProgram::Ondarad,
                        {"--port", "0", "--address", "127.0.0.1", "--metrics", "127.0.0.1:" + port},
                        kSimulatedMacPro);
    EXPECT_EQ(second.status, ondara::daemon::kExitUnavailable);
    EXPECT_THAT(second.err,
                ::testing::HasSubstr("ondarad: cannot serve metrics on 127.0.0.1:" + port + ": "));
}

TEST_F(RunningOndarad, RefusesAPortInUseAndCanBeToldToFailOnRequest) {
    DaemonProcess first(BuiltProgram::Ondarad,
                        {"--port", "0", "--address", "127.0.0.1", "--state-directory",
                         stateDirectory.path(), "--allow-failure-simulation"},
                        kSimulatedMacPro);
    const auto port = first.announcedPort();
    ASSERT_TRUE(port) << first.errorOutput();

    const auto second = runBuiltProgram(BuiltProgram::Ondarad,
                                        {"--port", std::to_string(*port), "--address", "127.0.0.1"},
                                        kSimulatedMacPro);
    EXPECT_EQ(second.status, ondara::daemon::kExitUnavailable);
    EXPECT_THAT(second.err,
                ::testing::HasSubstr("Could not open port " + std::to_string(*port) +
                                     " to establish network services. The port is in use.\n"));

    // Allowed, a simulated failure blocks the daemon for a minute: its
    // clients' calls time out meanwhile.
    auto connection = connect(*port);
    auto center = connection->rootProxy<ondara::wire::KTRDataAcquisitionProtocol>();
    auto failing = center.simulateFailureRequest().send().ignoreResult();
    ASSERT_TRUE(loop.serveUntil([&] {
        return first.errorOutput().find("*** As requested, thread 0x") != std::string::npos;
    }));
    auto blocked = connection->guarded(center.versionCodeRequest().send().ignoreResult())
                       .then([] { return std::string("answered"); },
                             [](kj::Exception&& exception) {
                                 return std::string(exception.getDescription().cStr());
                             });
    loop.advance(KTRServiceConnection::kDefaultTimeout);
    EXPECT_THAT(loop.wait(kj::mv(blocked)), ::testing::HasSubstr("timed out"));
}

TEST_F(RunningOndarad, KeepsItsWeekAcrossARestart) {
    const auto now = KTRSensorHistoryNow();
    const auto week = lastRunsWeek(KTRSensor::allSensors(), now);
    const std::string serial = KTRMachineInfo::sharedMachineInfo()->machineSerialNumber();
    const KTRSensorHistoryFile file(stateDirectory.path());
    ASSERT_TRUE(file.save(serial, week, now));
    const auto writtenBefore = std::filesystem::last_write_time(file.path());

    // Answers the number of sensors whose history holds last run's values.
    auto historiesKept = [&](unsigned port) {
        auto connection = connect(port);
        auto center = connection->rootProxy<ondara::wire::KTRDataAcquisitionProtocol>();
        const auto answer = loop.wait(center.longTermSensorHistoriesRequest().send());
        size_t kept = 0;
        for (const auto entry : answer.getHistories()) {
            kept += holdLastRunsHalfHour(entry.getHistory().getRawValueBuffer());
        }
        return kept;
    };
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        auto daemon = startDaemon();
        const auto port = daemon->announcedPort();
        ASSERT_TRUE(port) << daemon->errorOutput();
        EXPECT_EQ(historiesKept(*port), week.size());
        // Stopped, it saves what it has.
        daemon->sendSignal(SIGTERM);
        EXPECT_EQ(daemon->waitForExit(std::chrono::seconds(5)), 0) << daemon->errorOutput();
        EXPECT_NE(std::filesystem::last_write_time(file.path()), writtenBefore);
        const auto saved = file.load(serial, KTRSensorHistoryNow());
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->size(), week.size());
    }
}

} // namespace
