// A real ondarad on loopback against peers that attack it as the protocol
// lets anyone who reaches its port: taking memory, stalling the loop, holding
// places. After each attack a well-behaved monitor must still be served
// within its poll, and ondarad's resident memory must have stayed within a
// stated bound while the attack ran and come back near where it started once
// the attacker left.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "acquisition/KTRSensorHistoryFile.h"
#include "hardware/OndaraFamilies.h"
#include "hardware/machine/KTRMachineInfo.h"
#include "messaging/BoundedPeerStream.h"
#include "sensors/KTRSensor.h"
#include "tests/hostile-peers/HostilePeer.h"
#include "tests/hostile-peers/PollingMonitor.h"
#include "tests/support/DaemonProcess.h"
#include "tests/support/LastRunsWeek.h"
#include "tests/support/LoopDevice.h"
#include "tests/support/MachineBuilder.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace ondara::test;
using namespace std::chrono_literals;

// ondarad's memory may grow this much while an attack runs...
constexpr size_t kMostGrowthKiB = 100 * 1024;
// ...and must be back within this much of where it started once the
// attacker has left.
constexpr size_t kMostLeftOverKiB = 16 * 1024;

// The monitor asks every half second; each answer must come within the
// default poll of 2 seconds.
constexpr auto kMonitorPeriod = 500ms;

// The simulated Mac Pro, with no bus: no DNS-SD, no power events, nothing of
// the test machine's own.
Environment simulatedMacPro() {
    return {{"ONDARA_MACHINE", sourcePath("machines/MacPro5,1.plist")},
            {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/ondara-test-bus"}};
}

// What is in ondarad's state directory before it starts.
using StatePreparation = std::function<void(const std::string& stateDirectory)>;

// One ondarad on a free loopback port, a monitor polling it, and what its
// memory was before the attack.
class UnderAttack {
  public:
    explicit UnderAttack(std::vector<std::string> options = {},
                         const Environment& environment = simulatedMacPro(),
                         const StatePreparation& prepare = {}) {
        if (prepare) {
            prepare(state_.path());
        }
        std::vector<std::string> arguments = {
            "--port", "0", "--address", "127.0.0.1", "--state-directory", state_.path()};
        arguments.insert(arguments.end(), options.begin(), options.end());
        daemon_.emplace(BuiltProgram::Ondarad, arguments, environment);
        if (const auto port = daemon_->announcedPort()) {
            port_ = uint16_t(*port);
            monitor_ = std::make_unique<PollingMonitor>(port_, kMonitorPeriod);
            monitor_->waitForPolls(2);
        }
        // The most it held so far: the peak of the attack is measured from there.
        startKiB_ = peakResidentKiB(daemon_->pid());
    }

    bool started() const { return port_ != 0 && monitor_->record().connected; }
    const std::string& stateDirectory() const { return state_.path(); }
    uint16_t port() const { return port_; }
    DaemonProcess& daemon() { return *daemon_; }
    size_t startKiB() const { return startKiB_; }
    size_t residentNowKiB() const { return residentKiB(daemon_->pid()); }
    // How much more memory ondarad holds now than before the attack, and how
    // much more it held at most.
    size_t growthKiB() const { return above(residentNowKiB()); }
    size_t peakGrowthKiB() const { return above(peakResidentKiB(daemon_->pid())); }
    // Waits until ondarad's memory is back within kMostLeftOverKiB of its start.
    bool waitUntilMemoryReturned(std::chrono::milliseconds limit = 5s) const {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (growthKiB() > kMostLeftOverKiB) {
            if (std::chrono::steady_clock::now() >= end) {
                return false;
            }
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }
    // The monitor's polls since the start, after a few more.
    PollingMonitor::Record monitorAfterMorePolls(size_t polls = 3) {
        monitor_->waitForPolls(polls);
        return monitor_->record();
    }

  private:
    size_t above(size_t kib) const { return kib > startKiB_ ? kib - startKiB_ : 0; }

    TemporaryFolder state_{"ondarad-hostile"};
    std::optional<DaemonProcess> daemon_;
    uint16_t port_ = 0;
    std::unique_ptr<PollingMonitor> monitor_;
    size_t startKiB_ = 0;
};

// Waits until `condition` holds, for at most `limit`.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// The monitor was served throughout: no poll missed, each within its deadline.
void expectServedThroughout(const PollingMonitor::Record& record) {
    EXPECT_TRUE(record.connected);
    EXPECT_EQ(record.missed, 0u) << record.firstFailure;
    EXPECT_GT(record.answered, 3u);
}

// Peers of their own, from an address of their own.
std::vector<std::unique_ptr<HostilePeer>> connectPeers(uint16_t port, size_t count,
                                                       const std::string& address) {
    std::vector<std::unique_ptr<HostilePeer>> peers;
    for (size_t index = 0; index < count; ++index) {
        if (auto peer = HostilePeer::connect(port, address)) {
            peers.push_back(std::move(peer));
        }
    }
    return peers;
}

// ---- Memory -----------------------------------------------------------------------------

struct MemoryAttack {
    std::string name;
    size_t connections;
    // What each connection sends.
    std::function<HostilePeer::Bytes()> message;
    // What ondarad logs about it, and whether it closes the connections.
    std::string logged;
    bool closes;
};

void PrintTo(const MemoryAttack& attack, std::ostream* stream) {
    *stream << attack.name;
}

class MemoryAttacks : public ::testing::TestWithParam<MemoryAttack> {};

TEST_P(MemoryAttacks, CostLittleWhileTheyRunAndNothingOnceTheAttackerLeft) {
    const MemoryAttack& attack = GetParam();
    UnderAttack target;
    ASSERT_TRUE(target.started()) << target.daemon().errorOutput();

    const HostilePeer::Bytes message = attack.message();
    auto peers = connectPeers(target.port(), attack.connections, "127.0.0.2");
    ASSERT_EQ(peers.size(), attack.connections);
    for (auto& peer : peers) {
        peer->send(message, 2s);
    }
    EXPECT_TRUE(target.daemon().waitForOutput(attack.logged, 5s));
    EXPECT_THAT(target.daemon().errorOutput(),
                ::testing::HasSubstr("KTRNetworkVendingConnection: " +
                                     std::string(attack.closes ? "closing the connection from"
                                                               : "not reading from") +
                                     " 127.0.0.2:"));
    if (attack.closes) {
        for (auto& peer : peers) {
            EXPECT_TRUE(peer->waitUntilClosedByServer(5s));
        }
    }
    EXPECT_LT(target.peakGrowthKiB(), kMostGrowthKiB);
    expectServedThroughout(target.monitorAfterMorePolls());

    peers.clear();
    EXPECT_TRUE(target.waitUntilMemoryReturned())
        << "from " << target.startKiB() << " KiB to " << target.residentNowKiB() << " KiB";
    expectServedThroughout(target.monitorAfterMorePolls(2));
}

// A bootstrap question, then `count` times `each`, numbered from 1.
HostilePeer::Bytes pipelined(size_t count,
                             const std::function<HostilePeer::Bytes(uint32_t)>& each) {
    HostilePeer::Bytes bytes = HostilePeer::bootstrap(0);
    for (uint32_t question = 1; question <= count; ++question) {
        bytes += each(question);
    }
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    HostilePeers, MemoryAttacks,
    ::testing::Values(
        // A million capabilities of the caller in one call, on three connections.
        MemoryAttack{
            "AMillionCapabilitiesInOneCall", 3,
            [] { return HostilePeer::bootstrap(0) + HostilePeer::capabilityFlood(1, 1000000); },
            ": a message of 16000136 bytes (at most 65536)\n", true},
        // As many as fit a message that ondarad reads.
        MemoryAttack{
            "ThousandsOfCapabilitiesInOneCall", 3,
            [] { return HostilePeer::bootstrap(0) + HostilePeer::capabilityFlood(1, 3000); },
            ": 3000 capabilities in one message (at most 16)\n", true},
        // Calls for a week of histories that the caller never reads.
        MemoryAttack{"AnswersNeverRead", 1,
                     [] {
                         return pipelined(1000, [](uint32_t question) {
                             return HostilePeer::call(question, "longTermSensorHistories");
                         });
                     },
                     " until it reads its answers (", false},
        // Questions that are never finished.
        MemoryAttack{"QuestionsNeverFinished", 1,
                     [] { return pipelined(200000, &HostilePeer::bootstrap); },
                     ": 257 questions outstanding (at most 256)\n", true},
        // Messages of 16 MiB that are begun and never completed.
        MemoryAttack{"MessagesNeverCompleted", 50,
                     [] {
                         return HostilePeer::bootstrap(0) +
                                HostilePeer::messageStart(uint64_t(2) << 20) +
                                std::string(1 << 20, '\0');
                     },
                     ": a message of 16777216 bytes (at most 65536)\n", true}),
    [](const ::testing::TestParamInfo<MemoryAttack>& info) { return info.param.name; });

// ---- Places -----------------------------------------------------------------------------

TEST(HostilePeers, SilentPeersLoseTheirPlacesAndNoAddressTakesThemAll) {
    UnderAttack target(
        {"--max-clients", "8", "--max-clients-per-address", "4", "--idle-limit", "2"});
    ASSERT_TRUE(target.started()) << target.daemon().errorOutput();

    // Six peers of one address ask once and fall silent; one of another
    // address never says anything.
    auto askers = connectPeers(target.port(), 6, "127.0.0.2");
    for (auto& peer : askers) {
        peer->send(HostilePeer::bootstrap(0));
    }
    auto mute = connectPeers(target.port(), 1, "127.0.0.3");
    EXPECT_TRUE(
        target.daemon().waitForOutput(": 4 clients are connected from 127.0.0.2 already\n", 2s));

    // A place is left for a monitor of another address.
    PollingMonitor another(target.port(), kMonitorPeriod);
    EXPECT_TRUE(another.waitForPolls(2));

    for (auto& peer : askers) {
        EXPECT_TRUE(peer->waitUntilClosedByServer(5s));
    }
    EXPECT_TRUE(mute.front()->waitUntilClosedByServer(5s));
    EXPECT_THAT(target.daemon().errorOutput(), ::testing::HasSubstr(": silent for 2 seconds\n"));
    EXPECT_THAT(target.daemon().errorOutput(),
                ::testing::HasSubstr("closing the connection from 127.0.0.3:"));
    EXPECT_THAT(target.daemon().errorOutput(),
                ::testing::HasSubstr(": nothing asked within 3 seconds\n"));
    // The monitors ask more often than the idle limit: they keep their places.
    expectServedThroughout(target.monitorAfterMorePolls());
    expectServedThroughout(another.stop());
}

TEST(HostilePeers, OnePeerCannotRegisterEveryClient) {
    UnderAttack target({"--max-clients", "16"});
    ASSERT_TRUE(target.started()) << target.daemon().errorOutput();

    // A thousand clients of its own, each registration finished as a monitor would.
    auto peer = HostilePeer::connect(target.port(), "127.0.0.2");
    ASSERT_TRUE(peer);
    HostilePeer::Bytes registrations = HostilePeer::bootstrap(0);
    for (uint32_t question = 1; question <= 1000; ++question) {
        registrations += HostilePeer::registerClient(question, question);
        registrations += HostilePeer::finish(question);
    }
    peer->send(registrations);
    EXPECT_TRUE(target.daemon().waitForOutput(
        "KTRDataAcquisitionCenter: refusing further clients of 127.0.0.2:", 2s));

    // Another monitor registers as its capture thread would: it is not refused.
    PollingMonitor another(target.port(), kMonitorPeriod);
    EXPECT_TRUE(another.waitForPolls(2));
    EXPECT_THAT(target.daemon().errorOutput(),
                ::testing::Not(::testing::HasSubstr("refusing to register a client")));
    EXPECT_LT(target.peakGrowthKiB(), kMostGrowthKiB);
    expectServedThroughout(target.monitorAfterMorePolls());
    expectServedThroughout(another.stop());
}

// ---- Time ------------------------------------------------------------------------------

TEST(HostilePeers, AnAddressThatFloodsIsAnsweredOnlyAsItsBudgetAllows) {
    UnderAttack target;
    ASSERT_TRUE(target.started()) << target.daemon().errorOutput();
    const PeerLimits limits;

    // Far more questions than the budget of its address, each finished and
    // its answer read, from two connections.
    auto flooders = connectPeers(target.port(), 2, "127.0.0.2");
    HostilePeer::Bytes flood = HostilePeer::bootstrap(0);
    for (uint32_t question = 1; question <= 3000; ++question) {
        flood += HostilePeer::call(question, "currentRawValues") + HostilePeer::finish(question);
    }
    const auto start = std::chrono::steady_clock::now();
    size_t answers = 0;
    for (auto& peer : flooders) {
        peer->send(flood, 100ms);
    }
    for (auto& peer : flooders) {
        answers += peer->countMessagesReceivedFor(1s);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(answers, size_t(limits.questionBurst));
    EXPECT_LE(answers, size_t(limits.questionBurst + limits.questionsPerSecond * seconds) + 2);
    EXPECT_THAT(target.daemon().errorOutput(),
                ::testing::HasSubstr("KTRNetworkVendingConnection: reading 127.0.0.2:"));
    EXPECT_THAT(target.daemon().errorOutput(),
                ::testing::HasSubstr(" more slowly: its address asks more than 50 questions a "
                                     "second\n"));
    expectServedThroughout(target.monitorAfterMorePolls());
}

// ---- Stalling the loop, changing what acts for all ------------------------------------

// The simulated Mac Pro's week, as an earlier run left it in the history
// file: every sensor a value a minute for the last half hour, 101 newest.
void writeLastRunsWeek(const std::string& stateDirectory) {
    installShippedMachine("MacPro5,1");
    ondara::cli::registerMonitorSensorFamilies();
    const auto now = KTRSensorHistoryNow();
    KTRSensorHistoryFile(stateDirectory)
        .save(KTRMachineInfo::sharedMachineInfo()->machineSerialNumber(),
              lastRunsWeek(KTRSensor::allSensors(), now), now);
}

// Whether every history in the file still holds last run's half hour.
bool holdsLastRunsWeek(const std::string& stateDirectory) {
    const auto week = KTRSensorHistoryFile(stateDirectory)
                          .load(KTRMachineInfo::sharedMachineInfo()->machineSerialNumber(),
                                KTRSensorHistoryNow());
    return week && !week->empty() && std::all_of(week->begin(), week->end(), [](const auto& entry) {
               return holdLastRunsHalfHour(entry.second.rawValueBuffer());
           });
}

TEST(HostilePeers, APeerCannotEmptyTheWeekNorChangeWhatActsForAll) {
    UnderAttack target({}, simulatedMacPro(), &writeLastRunsWeek);
    ASSERT_TRUE(target.started()) << target.daemon().errorOutput();
    const auto file = target.stateDirectory() + "/SensorHistory.ktrshf";
    const auto before = std::filesystem::last_write_time(file);

    // A period of a second, and back to a minute: every history emptied; then
    // a save, which would write them so; and the other settings for all.
    auto peer = HostilePeer::connect(target.port(), "127.0.0.2");
    ASSERT_TRUE(peer);
    peer->send(HostilePeer::bootstrap(0) +
               HostilePeer::callWithNumber(1, "setLongTermHistoryUpdateInterval", 1) +
               HostilePeer::callWithNumber(2, "setLongTermHistoryUpdateInterval", 60) +
               HostilePeer::callWithNumber(3, "setHistoryAutosaveTimeInterval", 0) +
               HostilePeer::callWithNumber(4, "setSMCAccessPolicy", 7) +
               HostilePeer::call(5, "saveLongTermHistoryBuffers"));
    EXPECT_TRUE(target.daemon().waitForOutput(
        "KTRDataAcquisitionCenter: refused setLongTermHistoryUpdateInterval from 127.0.0.2:"));
    EXPECT_TRUE(waitUntil([&] { return std::filesystem::last_write_time(file) != before; }))
        << "the save that was asked for";
    EXPECT_TRUE(holdsLastRunsWeek(target.stateDirectory()));
    expectServedThroughout(target.monitorAfterMorePolls());

    // Stopped, ondarad saves the week again, whole.
    target.daemon().sendSignal(SIGTERM);
    EXPECT_EQ(target.daemon().waitForExit(5s), 0) << target.daemon().errorOutput();
    EXPECT_TRUE(holdsLastRunsWeek(target.stateDirectory()));
}

TEST(HostilePeers, SavesAskedForByTheThousandWriteTheFileOnceOrTwice) {
    UnderAttack target({}, simulatedMacPro(), &writeLastRunsWeek);
    ASSERT_TRUE(target.started()) << target.daemon().errorOutput();
    const auto file = target.stateDirectory() + "/SensorHistory.ktrshf";
    auto inode = [&] {
        struct stat status {};
        return ::stat(file.c_str(), &status) == 0 ? status.st_ino : 0;
    };
    std::set<ino_t> written = {inode()};

    auto peer = HostilePeer::connect(target.port(), "127.0.0.2");
    ASSERT_TRUE(peer);
    peer->send(pipelined(1000, [](uint32_t question) {
        return HostilePeer::call(question, "saveLongTermHistoryBuffers") +
               HostilePeer::finish(question);
    }));
    // Each save is a new file renamed into place: its inode tells them apart.
    const auto end = std::chrono::steady_clock::now() + 2s;
    while (std::chrono::steady_clock::now() < end) {
        written.insert(inode());
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_GE(written.size(), 2u) << "saved";
    EXPECT_LE(written.size(), 3u) << "at most twice within the spacing of five seconds";
    EXPECT_TRUE(holdsLastRunsWeek(target.stateDirectory()));
    expectServedThroughout(target.monitorAfterMorePolls());
}

TEST(HostilePeers, BlindReadsAskedForByTheHundredReadTheDiskOnceAndStallNothing) {
    // The live backend on a copy of a shipped fake tree, whose /dev/sda is a
    // real block device of 64 MiB.
    TemporaryFolder tree("ondarad-hostile-tree");
    std::filesystem::copy(sourcePath("tests/linux/trees/GenericPC"), tree.path(),
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::copy_symlinks);
    const std::string backing = tree / "backing";
    std::ofstream(backing).close();
    std::filesystem::resize_file(backing, 64 << 20);
    std::filesystem::create_directories(tree / "dev");
    const auto disk = LoopDevice::over(backing, tree / "dev/sda");
    if (!disk) {
        GTEST_SKIP() << "no loop device can be made here (needs root)";
    }
    UnderAttack target({}, {{"ONDARA_ROOT", tree.path()},
                            {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/ondara-test-bus"}});
    ASSERT_TRUE(target.started()) << target.daemon().errorOutput();

    auto peer = HostilePeer::connect(target.port(), "127.0.0.2");
    ASSERT_TRUE(peer);
    peer->send(pipelined(300, [](uint32_t question) {
        return HostilePeer::callWithText(
                   question, "performBlindAccessToBlockStorageDeviceWithBSDPath", "sda") +
               HostilePeer::finish(question);
    }));
    EXPECT_TRUE(target.daemon().waitForOutput(
        "KTRDataAcquisitionCenter: refused blind access for 127.0.0.2:"));
    EXPECT_THAT(target.daemon().errorOutput(), ::testing::HasSubstr(": one every 10 seconds\n"));
    expectServedThroughout(target.monitorAfterMorePolls(4));
    EXPECT_LT(target.peakGrowthKiB(), kMostGrowthKiB);
}

// ---- The metrics endpoint ---------------------------------------------------------------

// The port of the metrics server, from ondarad's announcement.
std::optional<uint16_t> metricsPort(DaemonProcess& daemon) {
    const std::string announced = "serving metrics at http://127.0.0.1:";
    if (!daemon.waitForOutput(announced)) {
        return std::nullopt;
    }
    const std::string output = daemon.errorOutput();
    return uint16_t(std::stoul(output.substr(output.find(announced) + announced.size())));
}

TEST(HostilePeers, AScrapeIsServedWithinASecondWhileThousandsWaitAndSlowPeersDribble) {
    // This test holds over a thousand connections.
    rlimit descriptors{};
    getrlimit(RLIMIT_NOFILE, &descriptors);
    descriptors.rlim_cur = descriptors.rlim_max;
    setrlimit(RLIMIT_NOFILE, &descriptors);
    ASSERT_GE(descriptors.rlim_cur, 1200u) << "too few descriptors for this test";

    UnderAttack target({"--metrics", "127.0.0.1:0"});
    ASSERT_TRUE(target.started()) << target.daemon().errorOutput();
    const auto port = metricsPort(target.daemon());
    ASSERT_TRUE(port) << target.daemon().errorOutput();

    auto idle = connectPeers(*port, 1000, "127.0.0.2");
    auto slow = connectPeers(*port, 16, "127.0.0.3");
    ASSERT_EQ(idle.size() + slow.size(), 1016u);
    for (auto& peer : slow) {
        peer->send("GET /metrics HTTP/1.1\r\nHost: ondara\r\n");
    }
    for (auto& peer : slow) {
        peer->send("X-Slowly: 1\r\n");
    }

    const auto start = std::chrono::steady_clock::now();
    auto scraper = HostilePeer::connect(*port);
    ASSERT_TRUE(scraper);
    scraper->send("GET /metrics HTTP/1.1\r\nHost: ondara\r\n\r\n");
    scraper->finishSending();
    const auto answer = scraper->receiveUntilClosed(1s);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(answer) << "no answer within a second";
    EXPECT_THAT(*answer, ::testing::StartsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_THAT(*answer, ::testing::EndsWith("# EOF\n"));
    EXPECT_LT(took, 1s);
    expectServedThroughout(target.monitorAfterMorePolls());
}

} // namespace
