#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <cmath>
#include <sstream>

#include <nlohmann/json.hpp>

#include "hardware/machine/KTRMachineInfo.h"
#include "tests/acquisition/AcquisitionTestSupport.h"
#include "tests/client/ClientTestSupport.h"
#include "tests/support/DaemonProcess.h"
#include "tests/support/KnownHistories.h"
#include "tests/support/MachineBuilder.h"
#include "tests/support/ProgramRunner.h"
#include "tests/support/TemporaryFolder.h"

// ondara-probe history, the program, against a real ondarad and this
// (simulated) computer, each reading a history file the test wrote.
namespace {

using namespace ondara::test;
using Clock = std::chrono::system_clock;

constexpr char kCPUA[] = "smc.temperature.EFC";
constexpr char kCPUB[] = "smc.temperature.EFD";
// The sensors of the simulated MacPro5,1, as a monitoring program finds them.
size_t macProSensorCount() {
    installShippedMachine("MacPro5,1");
    registerMonitorFamiliesAfresh();
    return KTRSensor::allSensors().size();
}

// CPU A misses minutes 20 to 24 back; CPU B has every minute.
std::optional<int32_t> expectedRaw(const std::string& sensor, uint32_t minutesBack) {
    if (sensor == kCPUA) {
        return minutesBack >= 20 && minutesBack < 25 ? std::nullopt
                                                     : std::optional(40 + int32_t(minutesBack % 7));
    }
    return 30 + int32_t(minutesBack % 5);
}

// The history file of the simulated MacPro5,1, its newest values now (whole
// seconds); answers that time.
Clock::time_point writeMacProHistories(const std::string& folder) {
    installShippedMachine("MacPro5,1");
    const auto newest = std::chrono::floor<std::chrono::seconds>(Clock::now());
    std::vector<KnownHistory> known;
    for (const char* sensor : {kCPUA, kCPUB}) {
        known.push_back({sensor, [sensor = std::string(sensor)](uint32_t back) {
                             return expectedRaw(sensor, back).value_or(-1);
                         }});
    }
    writeKnownHistories(folder, KTRMachineInfo::gather().machineSerialNumber(), known, newest);
    return newest;
}

struct Row {
    std::string time;
    std::string value;
};
// The rows of the CSV output by sensor, in their order.
std::map<std::string, std::vector<Row>> rowsBySensor(const std::string& csv) {
    std::istringstream lines(csv);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "time,sensor,value");
    std::map<std::string, std::vector<Row>> rows;
    while (std::getline(lines, line)) {
        const auto first = line.find(',');
        const auto last = line.rfind(',');
        EXPECT_NE(first, last) << line;
        rows[line.substr(first + 1, last - first - 1)].push_back(
            {line.substr(0, first), line.substr(last + 1)});
    }
    return rows;
}

std::string universalTime(Clock::time_point time) {
    const time_t seconds = Clock::to_time_t(time);
    tm parts{};
    gmtime_r(&seconds, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

// The CSV rows of the two known sensors are the last hour of their histories,
// oldest first, a missing minute an empty value; every other sensor has its
// 60 rows too, all empty (its center has kept no readings yet).
void expectTheLastHour(const std::string& csv, Clock::time_point newest) {
    const auto rows = rowsBySensor(csv);
    EXPECT_EQ(rows.size(), macProSensorCount());
    for (const auto& [sensor, sensorRows] : rows) {
        ASSERT_EQ(sensorRows.size(), 60u) << sensor;
        const bool known = sensor == kCPUA || sensor == kCPUB;
        for (uint32_t row = 0; row < 60; ++row) {
            const uint32_t back = 59 - row;
            const auto expected = known ? expectedRaw(sensor, back) : std::nullopt;
            EXPECT_EQ(sensorRows[row].value, expected ? std::to_string(*expected) : "")
                << sensor << " " << back << " minutes back";
            if (known) {
                EXPECT_EQ(sensorRows[row].time, universalTime(newest - std::chrono::minutes(back)));
            }
        }
    }
}

TEST(HistoryCommand, RefusesWhatItCannotUse) {
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"--span", "2h"},
                                                      {"--span"},
                                                      {"--csv", "--json"},
                                                      {"--csv", "--csv"},
                                                      {"--verbose"},
                                                      {"host:port"},
                                                      {"host:0"},
                                                      {"a", "b"}}) {
        std::vector<std::string> command = {"history"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        const auto run = runBuiltProgram(BuiltProgram::OndaraProbe, command, kSimulatedMacPro);
        EXPECT_EQ(run.status, 1) << arguments.front();
        EXPECT_EQ(run.err, "usage: ondara-probe history [--span 10m|1h|1d|1w] [--csv | --json] "
                           "[HOST[:PORT]]\n");
    }
}

TEST(HistoryCommand, PrintsTheLastHourOfARemoteOndaradAndTenMinutesAsJSON) {
    TemporaryFolder state("ondarad-state");
    const auto newest = writeMacProHistories(state.path());
    DaemonProcess daemon(
        BuiltProgram::Ondarad,
        {"--port", "0", "--address", "127.0.0.1", "--state-directory", state.path()},
        kSimulatedMacPro);
    const auto port = daemon.announcedPort();
    ASSERT_TRUE(port) << daemon.errorOutput();
    const auto target = "127.0.0.1:" + std::to_string(*port);

    const auto hour = runBuiltProgram(
        BuiltProgram::OndaraProbe, {"history", "--csv", "--span", "1h", target}, kSimulatedMacPro);
    ASSERT_EQ(hour.status, 0) << hour.err;
    expectTheLastHour(hour.out, newest);

    const auto minutes =
        runBuiltProgram(BuiltProgram::OndaraProbe, {"history", "--json", "--span", "10m", target},
                        kSimulatedMacPro);
    ASSERT_EQ(minutes.status, 0) << minutes.err;
    const auto document = nlohmann::json::parse(minutes.out);
    EXPECT_EQ(document["span"], "10m");
    EXPECT_EQ(document["machine"]["serial"], KTRMachineInfo::gather().machineSerialNumber());
    ASSERT_EQ(document["sensors"].size(), macProSensorCount());
    for (const auto& sensor : document["sensors"]) {
        if (sensor["identifier"] != kCPUB) {
            continue;
        }
        EXPECT_EQ(sensor["location"], "SMC CPU B DIODE");
        EXPECT_EQ(sensor["unit"], "C");
        EXPECT_EQ(sensor["period"], 60);
        ASSERT_EQ(sensor["samples"].size(), 10u);
        EXPECT_EQ(sensor["samples"][9]["time"], universalTime(newest));
        EXPECT_EQ(sensor["samples"][9]["value"], 30);
        EXPECT_EQ(sensor["samples"][0]["value"], 30 + 9 % 5);
    }

    // A computer that cannot be reached is an error of its own.
    daemon.sendSignal(SIGTERM);
    ASSERT_EQ(daemon.waitForExit(std::chrono::seconds(10)), 0);
    const auto gone =
        runBuiltProgram(BuiltProgram::OndaraProbe, {"history", target}, kSimulatedMacPro);
    EXPECT_EQ(gone.status, 2);
    EXPECT_EQ(gone.out, "");
    EXPECT_THAT(gone.err, ::testing::EndsWith("ondara-probe history: cannot read the histories of "
                                              "127.0.0.1 port " +
                                              std::to_string(*port) + "\n"));
}

TEST(HistoryCommand, ReadsThisComputersHistoryFileAndShowsAGapAsADash) {
    TemporaryFolder data("xdg-data");
    const auto newest = writeMacProHistories(data / "Ondara");
    auto environment = kSimulatedMacPro;
    environment.emplace_back("XDG_DATA_HOME", data.path());
    environment.emplace_back("TZ", "UTC");

    const auto csv = runBuiltProgram(BuiltProgram::OndaraProbe, {"history", "--csv"}, environment);
    ASSERT_EQ(csv.status, 0) << csv.err;
    expectTheLastHour(csv.out, newest);

    const auto text = runBuiltProgram(BuiltProgram::OndaraProbe, {"history"}, environment);
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out.substr(0, text.out.find('\n')),
              "Mac Pro, S/N " + KTRMachineInfo::gather().machineSerialNumber() + ": Last hour, " +
                  std::to_string(macProSensorCount()) + " sensors");
    std::string stamp = universalTime(newest - std::chrono::minutes(22));
    stamp[10] = ' ';
    stamp.pop_back();
    // CPU A's block: its heading, then a line a minute.
    const std::string heading = "smc.temperature.EFC  \"SMC CPU A DIODE\"  every 60 s\n";
    const auto start = text.out.find(heading);
    ASSERT_NE(start, std::string::npos) << text.out;
    const auto next = text.out.find("\nsmc.", start + heading.size());
    const std::string block = text.out.substr(start, next + 1 - start);
    EXPECT_EQ(std::count(block.begin(), block.end(), '\n'), 61);
    EXPECT_THAT(block, ::testing::HasSubstr("  " + stamp + "  -\n"));
    stamp = universalTime(newest);
    stamp[10] = ' ';
    stamp.pop_back();
    EXPECT_THAT(block, ::testing::EndsWith("  " + stamp + "  40 C\n"));
}

} // namespace
