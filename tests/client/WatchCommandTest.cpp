#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include "hardware/machine/KTRMachineInfo.h"
#include "tests/client/ClientTestSupport.h"
#include "tests/support/DaemonProcess.h"
#include "tests/support/MachineBuilder.h"
#include "tests/support/ProgramRunner.h"
#include "tests/support/TestSupport.h"

// ondara-probe watch, the program, against this (simulated) computer and a
// real ondarad. It runs on the real clock: each run lasts about two seconds.
namespace {

using namespace ondara::test;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

std::string simulatedSerialNumber() {
    installShippedMachine("MacPro5,1");
    return KTRMachineInfo::gather().machineSerialNumber();
}

TEST(WatchCommand, RefusesWhatItCannotUse) {
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"--interval", "0.5"},
                                                      {"--interval"},
                                                      {"--count", "x"},
                                                      {"--verbose"},
                                                      {"host:port"},
                                                      {"host:70000"},
                                                      {"[::1"},
                                                      {"[::1]x"},
                                                      {"a", "b"}}) {
        std::vector<std::string> command = {"watch"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        const auto run = runBuiltProgram(BuiltProgram::OndaraProbe, command, kSimulatedMacPro);
        EXPECT_EQ(run.status, 1) << arguments.front();
        EXPECT_THAT(run.err, EndsWith("usage: ondara-probe watch [--interval SECONDS] "
                                      "[--count TICKS] [HOST[:PORT]]\n"))
            << arguments.front();
    }
}

TEST(WatchCommand, SaysWhatIsWrongWithAHost) {
    const auto run =
        runBuiltProgram(BuiltProgram::OndaraProbe, {"watch", "host:70000"}, kSimulatedMacPro);
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.err, StartsWith("ondara-probe watch: invalid port \"70000\" (1 to 65535)\n"));
}

TEST(WatchCommand, WatchesThisComputerTickByTick) {
    const auto run = runBuiltProgram(
        BuiltProgram::OndaraProbe, {"watch", "--interval", "1", "--count", "1"}, kSimulatedMacPro);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.out, StartsWith("notification: KTRMonitoringClientIsReady (identification '" +
                                    simulatedSerialNumber() + "', version code 1170)\ntick 1: "));
    EXPECT_THAT(run.out,
                HasSubstr("smc.temperature.EFC  \"SMC CPU A DIODE\"  raw 49  value 49 C\n"));
    EXPECT_EQ(run.err, "ondara-probe watch: watching this computer\n");
}

TEST(WatchCommand, WatchesARemoteOndaradAndEndsWhenItFails) {
    DaemonProcess daemon(BuiltProgram::Ondarad, {"--port", "0", "--address", "127.0.0.1"},
                         kSimulatedMacPro);
    const auto port = daemon.announcedPort();
    ASSERT_TRUE(port) << daemon.errorOutput();
    const auto target = "127.0.0.1:" + std::to_string(*port);
    const auto run =
        runBuiltProgram(BuiltProgram::OndaraProbe,
                        {"watch", "--interval", "1", "--count", "1", target}, kSimulatedMacPro);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("tick 1: "));
    EXPECT_THAT(run.out,
                HasSubstr("smc.temperature.EFC  \"SMC CPU A DIODE\"  raw 49  value 49 C\n"));

    // Interrupted, it stops its client and says so.
    DaemonProcess watching(BuiltProgram::OndaraProbe, {"watch", target}, kSimulatedMacPro);
    ASSERT_TRUE(watching.waitForOutput("watching 127.0.0.1 port " + std::to_string(*port)));
    watching.sendSignal(SIGINT);
    EXPECT_EQ(watching.waitForExit(std::chrono::seconds(10)), 0);
    EXPECT_THAT(watching.errorOutput(), HasSubstr("ondara-probe watch: interrupted\n"));

    daemon.sendSignal(SIGTERM);
    ASSERT_EQ(daemon.waitForExit(std::chrono::seconds(10)), 0);
    const auto failed =
        runBuiltProgram(BuiltProgram::OndaraProbe, {"watch", target}, kSimulatedMacPro);
    EXPECT_EQ(failed.status, 2);
    EXPECT_EQ(failed.out, "notification: KTRMonitoringClientFailed\n");
}

} // namespace
