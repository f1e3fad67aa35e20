#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "cli/OndaraCommand.h"
#include "hardware/OndaraFamilies.h"
#include "platform/linux/LinuxPlatform.h"
#include "platform/linux/SysfsReader.h"
#include "sensors/KTRSensor.h"
#include "sensors/KTRSensorTypes.h"
#include "tests/linux/FakeTree.h"
#include "tests/support/LogCapture.h"
#include "tests/support/MisbehavingSystemCalls.h"

using namespace ondara::platform;
using ondara::test::FakeTree;
using ondara::test::LogCapture;
using ondara::test::MisbehavingSystemCalls;
using ondara::test::shippedTree;

namespace {

struct Listing {
    int status;
    std::string out;
    std::string err;
};

// Registers every family of `ondara`, afresh.
void registerTheToolsFamilies() {
    KTRSensor::removeAllSensorClassesForTesting();
    for (const auto& family : ondara::cli::ondaraSensorFamilies()) {
        KTRSensor::registerSensorClass(family);
    }
}

// `ondara -a -l` with every family of the program, on `platform`.
Listing ondaraListing(const std::shared_ptr<Platform>& platform) {
    install(platform);
    registerTheToolsFamilies();
    std::ostringstream out;
    std::ostringstream err;
    const int status =
        ondara::cli::runOndara({"-a", "-l"}, out, err, [] { return std::string("now"); });
    KTRSensor::removeAllSensorClassesForTesting();
    return {status, out.str(), err.str()};
}

// What the system queries answer, as one text to compare.
std::string systemAnswers(const SystemInfo& system) {
    std::ostringstream text;
    text << system.computerName().value_or("-") << '|'
         << system.operatingSystemVersionString().value_or("-") << '|'
         << system.sysctlNumber("hw.memsize").value_or(-1) << '|'
         << system.sysctlNumber("hw.l3cachesize").value_or(-1) << '|'
         << system.fileContents("/System/Library/CoreServices/SystemVersion.plist").value_or("-")
         << '|';
    for (const auto& process : system.processTable().value_or(std::vector<ProcessRecord>{})) {
        text << process.processID << ' ' << process.commandName << ' ' << process.effectiveUserID
             << ';';
    }
    return text.str();
}

// A Xeon whose temperatures come from its model-specific registers (read
// with pread) on top of a shipped tree's files.
void writeRegisterFiles(const FakeTree& tree) {
    tree.write("/proc/cpuinfo",
               "processor\t: 0\nvendor_id\t: GenuineIntel\ncpu family\t: 6\nmodel\t\t: 26\n"
               "model name\t: Intel(R) Xeon(R) CPU W3520 @ 2.67GHz\nstepping\t: 5\n\n");
    for (const int cpu : {0, 1}) {
        const std::string topology =
            "/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/";
        tree.write(topology + "physical_package_id", "0\n");
        tree.write(topology + "core_id", std::to_string(cpu) + "\n");
        std::string registers(0x1B8, '\0');
        const auto put = [&registers](size_t at, uint64_t value) {
            std::memcpy(registers.data() + at, &value, 8);
        };
        put(0x19C, uint64_t{1} << 31 | uint64_t(30 + cpu) << 16);
        put(0x1A2, uint64_t{95} << 16);
        tree.write("/dev/cpu/" + std::to_string(cpu) + "/msr", registers);
    }
}

class LinuxSystemCalls : public testing::Test {
  protected:
    void TearDown() override { install(nullptr); }

    std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
};

// Interrupted calls are made again and short reads go on: every reading and
// every system answer is the one of clean calls.
TEST_F(LinuxSystemCalls, InterruptedAndShortReadsGiveTheSameReadings) {
    FakeTree registers;
    writeRegisterFiles(registers);
    for (const std::string& root : {shippedTree("MacBookPro8,2"), shippedTree("GenericPC"),
                                    shippedTree("AMDRyzen"), registers.root()}) {
        SCOPED_TRACE(root);
        const auto cleanPlatform = makeLinuxPlatform(root, clock_);
        const auto clean = ondaraListing(cleanPlatform);
        ASSERT_EQ(clean.status, 0) << clean.err;

        const auto calls = std::make_shared<MisbehavingSystemCalls>();
        calls->interruptEachCall = true;
        calls->mostBytesPerCall = 1;
        const auto troubledPlatform = makeLinuxPlatform(root, clock_, calls);
        const auto troubled = ondaraListing(troubledPlatform);
        EXPECT_EQ(troubled.status, clean.status);
        EXPECT_EQ(troubled.out, clean.out);
        EXPECT_EQ(troubled.err, clean.err);
        EXPECT_EQ(systemAnswers(troubledPlatform->system()),
                  systemAnswers(cleanPlatform->system()));
        EXPECT_GT(calls->interruptions, 0);
        EXPECT_GT(calls->shortenedCalls, 0);
    }
}

// Nothing can be opened (no permission): no sensors, said as the tool says
// it, and no crash.
TEST_F(LinuxSystemCalls, RefusedOpensLeaveNoSensors) {
    for (const int error : {EACCES, EIO}) {
        SCOPED_TRACE(std::strerror(error));
        const auto calls = std::make_shared<MisbehavingSystemCalls>();
        calls->openError = error;
        const auto listing =
            ondaraListing(makeLinuxPlatform(shippedTree("MacBookPro8,2"), clock_, calls));
        EXPECT_EQ(listing.status, 2);
        EXPECT_EQ(listing.out, "");
        EXPECT_EQ(listing.err, "This computer does not have any accessible hardware sensors.\n");
        EXPECT_GT(calls->failures, 0);
    }
}

// A directory a user may not read (hwmon below a locked-down /sys) is said
// once in the log, not passed over in silence, however often it is listed.
TEST_F(LinuxSystemCalls, AnUnreadableDirectoryIsLoggedOnce) {
    const auto calls = std::make_shared<MisbehavingSystemCalls>();
    calls->failingPath = "/sys/class/hwmon";
    calls->openError = EACCES;
    LogCapture log;
    const SysfsReader files(shippedTree("MacBookPro8,2"), calls);
    EXPECT_THAT(files.list("/sys/class/hwmon"), testing::IsEmpty());
    EXPECT_THAT(files.list("/sys/class/hwmon"), testing::IsEmpty());
    EXPECT_THAT(log.lines(), testing::ElementsAre(testing::AllOf(
                                 testing::HasSubstr("cannot read the directory"),
                                 testing::HasSubstr("/sys/class/hwmon: Permission denied"))));
}

// Sensors found while the files could be read answer "no reading" (-1) once
// their files fail, and read again when the files come back. Files that can
// no longer be opened fail with the reads through those already open (the
// inputs a channel holds open), as when a device goes away.
TEST_F(LinuxSystemCalls, FailingReadsGiveNoReading) {
    FakeTree registers;
    writeRegisterFiles(registers);
    for (const std::string& root :
         {shippedTree("MacBookPro8,2"), shippedTree("GenericPC"), registers.root()}) {
        for (const auto& [openError, readError] : {std::pair{EACCES, ENODEV}, std::pair{0, EIO}}) {
            SCOPED_TRACE(root + (openError ? ": EACCES" : ": EIO"));
            const auto calls = std::make_shared<MisbehavingSystemCalls>();
            install(makeLinuxPlatform(root, clock_, calls));
            registerTheToolsFamilies();
            // Those with a reading: a sensor the SMC marks as not fitted has none.
            KTRSensorList sensors;
            std::vector<int32_t> readings;
            for (const auto& sensor : KTRSensor::allSensors()) {
                if (const int32_t reading = sensor->rawValue(); reading != KTRNoRawValue) {
                    sensors.push_back(sensor);
                    readings.push_back(reading);
                }
            }
            ASSERT_THAT(sensors, testing::Not(testing::IsEmpty()));

            calls->openError = openError;
            calls->readError = readError;
            clock_->advance(120); // past every cache of a reading
            LogCapture log;
            for (const auto& sensor : sensors) {
                EXPECT_EQ(sensor->rawValue(), KTRNoRawValue) << sensor->locationIdentifier();
            }
            EXPECT_GT(calls->failures, 0);

            calls->openError = 0;
            calls->readError = 0;
            clock_->advance(120);
            for (size_t i = 0; i < sensors.size(); ++i) {
                EXPECT_EQ(sensors[i]->rawValue(), readings[i]) << sensors[i]->locationIdentifier();
            }
            KTRSensor::removeAllSensorClassesForTesting();
        }
    }
}

// The retries themselves: a write and an exact read at an offset, each one
// byte at a time with every call interrupted once.
TEST_F(LinuxSystemCalls, WritesAndExactReadsGoOnUntilAllIsMoved) {
    FakeTree tree;
    tree.write("/file", "0123456789");
    const auto calls = std::make_shared<MisbehavingSystemCalls>();
    calls->interruptEachCall = true;
    calls->mostBytesPerCall = 1;
    const SysfsReader files(tree.root(), calls);

    std::array<std::byte, 4> bytes{};
    ASSERT_TRUE(files.readAt("/file", 3, bytes));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()), "3456");
    EXPECT_FALSE(files.readAt("/file", 8, bytes)) << "the file ends after two bytes";
    EXPECT_FALSE(files.readAt("/missing", 0, bytes));
    // A read that may end early (a device read block by block) still fills
    // what the file holds, and tells the end of the file from a failure.
    const auto device = files.open("/file", O_RDONLY);
    EXPECT_EQ(files.access().readAt(device, bytes, 3), 4u);
    EXPECT_EQ(files.access().readAt(device, bytes, 8), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), 2), "89");
    EXPECT_EQ(files.access().readAt(device, bytes, 10), 0u);
    EXPECT_EQ(files.access().readAt(files.open("/missing", O_RDONLY), bytes, 0), std::nullopt);

    const auto file = files.open("/file", O_WRONLY | O_TRUNC);
    ASSERT_TRUE(file);
    EXPECT_TRUE(files.access().writeAll(file, "written in pieces"));
    EXPECT_EQ(files.read("/file"), "written in pieces");
    EXPECT_GT(calls->interruptions, 10);
    EXPECT_GT(calls->shortenedCalls, 10);
}

// What a hostile tree puts in place of the files the backend reads: every
// read answers none at once, and nothing outside the root is opened.
TEST_F(LinuxSystemCalls, HostileFilesAreRefusedWithoutBlocking) {
    FakeTree outside;
    outside.write("/secret", "outside the root\n");
    FakeTree tree;
    tree.write("/sys/plain", "42\n");
    tree.write("/sys/long", std::string(size_t{16} << 20, 'x'));
    tree.write("/sys/directory/file", "1\n");
    ASSERT_EQ(mkfifo((tree.root() + "/sys/fifo").c_str(), 0600), 0);
    tree.link("/sys/zero", "/dev/zero");
    tree.link("/sys/out", outside.root() + "/secret");
    tree.link("/sys/up", "../../../../../../../../.." + outside.root() + "/secret");
    tree.link("/sys/inside", "plain");
    const SysfsReader files(tree.root());

    EXPECT_EQ(files.readLine("/sys/plain"), "42");
    EXPECT_EQ(files.readLine("/sys/inside"), "42") << "links within the root are followed";
    for (const std::string path :
         {"/sys/fifo", "/sys/zero", "/sys/out", "/sys/up", "/sys/long", "/sys/directory"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(files.readLine(path), std::nullopt);
        EXPECT_EQ(files.read(path, kTableSizeLimit), std::nullopt);
    }
    for (const std::string path : {"/sys/zero", "/sys/out", "/sys/up"}) {
        EXPECT_FALSE(files.exists(path)) << path;
    }
    EXPECT_EQ(files.read("/sys/long", size_t{32} << 20)->size(), size_t{16} << 20);
    EXPECT_EQ(files.resolvedPath("/sys/inside"), "/sys/plain");
    EXPECT_EQ(files.resolvedPath("/sys/out"), std::nullopt);
    EXPECT_EQ(files.linkTarget("/sys/zero"), "/dev/zero") << "a link's own text is no file";

    // Register files and disks must be devices (or, in a fake tree, plain
    // files holding their bytes); a FIFO or directory in their place is not.
    std::array<std::byte, 2> bytes{};
    EXPECT_TRUE(files.readAt("/sys/plain", 0, bytes));
    EXPECT_FALSE(files.readAt("/sys/fifo", 0, bytes));
    EXPECT_FALSE(files.open("/sys/directory", O_RDONLY, FileKind::BlockDevice));
    EXPECT_TRUE(files.open("/sys/directory", O_RDONLY, FileKind::Directory));
    EXPECT_FALSE(files.readAt("/sys/zero", 0, bytes)) << "/dev/zero lies outside the root";
    EXPECT_TRUE(SysfsReader("/").readAt("/dev/zero", 0, bytes)) << "the running system's own";
    EXPECT_FALSE(SysfsReader("/").open("/dev/zero", O_RDONLY)) << "no attribute";

    // A write never follows a link in the last place, inside the root or out.
    EXPECT_FALSE(files.open("/sys/out", O_WRONLY | O_NOFOLLOW));
    EXPECT_FALSE(files.open("/sys/inside", O_WRONLY | O_NOFOLLOW));
    EXPECT_FALSE(files.open("/sys/out", O_WRONLY));
    EXPECT_EQ(files.read("/sys/plain"), "42\n");

    // A directory that leads out of the root is not listed, and says so once.
    tree.link("/sys/class", outside.root());
    LogCapture log;
    EXPECT_THAT(files.list("/sys/class"), testing::IsEmpty());
    EXPECT_THAT(files.list("/sys/class"), testing::IsEmpty());
    EXPECT_THAT(log.lines(), testing::ElementsAre(testing::HasSubstr("leads out of the root")));
    EXPECT_THAT(files.list("/sys/missing"), testing::IsEmpty());
    EXPECT_EQ(log.lines().size(), 1u) << "a missing directory is no news";
}

} // namespace
