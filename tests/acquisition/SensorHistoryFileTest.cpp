#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "acquisition/KTRSensorHistoryFile.h"
#include "tests/support/DescriptorShortage.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TestSupport.h"

namespace {

using ondara::test::fileContents;
using ondara::test::LogCapture;
using ondara::test::namesInFolder;
using ondara::test::TemporaryFolder;
using Histories = KTRSensorHistoryFile::SensorHistories;
using Date = KTRSensorHistory::Date;
namespace fs = std::filesystem;

const Date kNow = Date(std::chrono::seconds(1767225600));

// `sensors` histories of `values` values each, every value telling its
// sensor and slot apart.
Histories someHistories(int sensors, uint32_t values, int32_t seed = 0) {
    Histories histories;
    for (int sensor = 0; sensor < sensors; ++sensor) {
        auto ring =
            KTRSensorHistory::initWithValueCount(values, 60.0, kNow - std::chrono::minutes(values))
                .value();
        for (uint32_t slot = 1; slot <= values; ++slot) {
            ring.setPresentRawValue(seed + sensor * 100000 + int32_t(slot),
                                    kNow - std::chrono::minutes(values - slot));
        }
        std::string identifier = "smc.temperature."; // appended: GCC 12 -O3 misreads "a" + b
        identifier += std::to_string(sensor);
        histories.emplace(std::move(identifier), std::move(ring));
    }
    return histories;
}

void write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class SensorHistoryFileTest : public ::testing::Test {
  protected:
    TemporaryFolder base{"ondara-history-file"};
    // A folder that does not exist yet, as on a first run.
    KTRSensorHistoryFile file{base / "share/Ondara"};
};

TEST_F(SensorHistoryFileTest, SavesAndLoadsThroughTheFileSystem) {
    LogCapture log;
    const auto histories = someHistories(3, 10080);
    EXPECT_TRUE(file.load("SERIAL1", kNow)->empty()) << "no file, nothing loaded";
    ASSERT_TRUE(file.save("SERIAL1", histories, kNow));
    EXPECT_EQ(file.path(), base / "share/Ondara/SensorHistory.ktrshf");
    EXPECT_EQ(namesInFolder(file.folder()), std::vector<std::string>{"SensorHistory.ktrshf"});
    struct stat status {};
    ASSERT_EQ(::stat(file.folder().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u) << "made private, as XDG folders are";

    EXPECT_EQ(file.load("SERIAL1", kNow + std::chrono::seconds(59)), histories);
    EXPECT_TRUE(file.load("SERIAL2", kNow)->empty());
    // Loaded later, the histories show the time spent away.
    const auto later = file.load("SERIAL1", kNow + std::chrono::minutes(10));
    ASSERT_EQ(later->size(), 3u);
    EXPECT_EQ(later->begin()->second.currentTime(), kNow + std::chrono::minutes(10));
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(SensorHistoryFileTest, LoadingIntoHistoriesGivesWhatAFreshLoadGives) {
    // An identifier longer than what the reader looks at in one go, and
    // histories of a size that differs from the one saved before.
    // A history that has not gone round its ring yet is saved beside full ones.
    auto saved = someHistories(4, 10080);
    saved.emplace(std::string(10000, 'x'), someHistories(1, 380).begin()->second);
    auto young = *KTRSensorHistory::initWithValueCount(10080, 60.0, kNow - std::chrono::minutes(2));
    young.setPresentRawValue(42, kNow - std::chrono::minutes(1));
    saved.emplace("young.sensor", young);
    ASSERT_TRUE(file.save("SERIAL1", saved, kNow));
    ASSERT_TRUE(file.save("SERIAL2", someHistories(2, 30, 7), kNow));

    Histories into = someHistories(2, 10080, 5); // the same sizes, other values
    into.insert_or_assign("smc.temperature.2",
                          *KTRSensorHistory::initWithValueCount(20, 1.0, kNow));
    into.emplace("gone.sensor", *KTRSensorHistory::initWithValueCount(10080, 60.0, kNow));
    ASSERT_TRUE(file.load("SERIAL1", kNow, into));
    EXPECT_EQ(into, saved);
    EXPECT_EQ(into, file.load("SERIAL1", kNow));
    ASSERT_TRUE(file.load("SERIAL3", kNow, into));
    EXPECT_TRUE(into.empty()) << "no entry for that computer";
}

TEST_F(SensorHistoryFileTest, KeepsTheHistoriesOfOtherComputersByteForByte) {
    const auto mine = someHistories(2, 100, 1);
    const auto theirs = someHistories(4, 100, 2);
    ASSERT_TRUE(file.save("OTHER", theirs, kNow));
    // Their entry, as it was written: the file's end, before the checksum.
    auto entryOf = [](const std::string& bytes) {
        const auto at = bytes.find("OTHER");
        return at == std::string::npos ? std::string() : bytes.substr(at, bytes.size() - 9 - at);
    };
    const std::string written = entryOf(fileContents(file.path()));
    ASSERT_FALSE(written.empty());
    ASSERT_TRUE(file.save("MINE", someHistories(1, 100, 3), kNow));
    // Saved later on: loaded now, their histories would have moved by ten
    // minutes; saved, they stay exactly as they were.
    ASSERT_TRUE(file.save("MINE", mine, kNow + std::chrono::minutes(10)));
    EXPECT_EQ(entryOf(fileContents(file.path())), written);
    EXPECT_EQ(file.load("MINE", kNow), mine);
    EXPECT_EQ(file.load("OTHER", kNow), theirs);

    const auto bytes = fileContents(file.path());
    const auto computers = KTRSensorHistoryFile::decode(
        {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, kNow);
    ASSERT_TRUE(computers);
    EXPECT_EQ(computers->size(), 2u);
}

TEST_F(SensorHistoryFileTest, ReadsTheFormatItWrote) {
    // Written by hand from the format's description (tests/fuzz/corpus).
    const std::string bytes =
        fileContents(ondara::test::sourcePath("tests/fuzz/corpus/SensorHistoryFile/two-computers"));
    const auto computers = KTRSensorHistoryFile::decode(
        {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, kNow);
    ASSERT_TRUE(computers);
    ASSERT_EQ(computers->size(), 2u);
    const auto& mine = computers->at("C02GK1Y2DV7L");
    ASSERT_EQ(mine.size(), 2u);
    const auto& smc = mine.at("smc.temperature.TC0D");
    EXPECT_EQ(smc.rawValueBuffer(), (std::vector<int32_t>{45, 46, -1, 47}));
    EXPECT_EQ(smc.currentIndex(), 2);
    EXPECT_EQ(smc.timeDelta(), 60.0);
    EXPECT_EQ(smc.currentTime(), kNow);
    EXPECT_EQ(mine.at("smart.9VP4ABCD").currentTime(), kNow) << "saved earlier: moved to now";
    EXPECT_EQ(computers->at("OTHER").at("hwsensor.cpu").timeDelta(), 1.0);
}

TEST_F(SensorHistoryFileTest, ALeftoverTemporaryFileChangesNothing) {
    // A save that died between writing and renaming leaves its temporary file.
    const auto old = someHistories(2, 50);
    ASSERT_TRUE(file.save("SERIAL1", old, kNow));
    const std::string leftover = file.folder() + "/.SensorHistory.ktrshf.Ab12Cd";
    write(leftover, "half a history file");
    EXPECT_EQ(file.load("SERIAL1", kNow), old);

    const auto next = someHistories(2, 50, 7);
    ASSERT_TRUE(file.save("SERIAL1", next, kNow));
    EXPECT_EQ(file.load("SERIAL1", kNow), next);
    EXPECT_EQ(fileContents(leftover), "half a history file");
}

TEST_F(SensorHistoryFileTest, UnreadableFilesLoadAsNothingAndAreKeptAside) {
    ASSERT_TRUE(file.save("SERIAL1", someHistories(2, 300), kNow));
    const std::string good = fileContents(file.path());

    std::vector<std::pair<std::string, std::string>> damaged = {
        {"empty", ""},
        {"foreign", "<?xml version=\"1.0\"?><plist><dict/></plist>"},
        {"no checksum", good.substr(0, good.size() - 5)},
    };
    for (size_t length : {size_t(1), size_t(30), good.size() / 2, good.size() - 1}) {
        damaged.emplace_back("truncated to " + std::to_string(length), good.substr(0, length));
    }
    for (size_t position : {size_t(0), size_t(3), size_t(40), good.size() / 2, good.size() - 3}) {
        std::string flipped = good;
        flipped[position] = char(flipped[position] ^ 0x10);
        damaged.emplace_back("bit flipped at " + std::to_string(position), flipped);
    }
    for (const auto& [what, bytes] : damaged) {
        SCOPED_TRACE(what);
        LogCapture log;
        write(file.path(), bytes);
        EXPECT_TRUE(file.load("SERIAL1", kNow)->empty());
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_THAT(log.lines()[0], ::testing::StartsWith("KTRSensorHistoryFile: " + file.path() +
                                                          " cannot be read ("));
        EXPECT_THAT(log.lines()[0], ::testing::EndsWith("; kept as " + file.path() + ".corrupt\n"));
        EXPECT_FALSE(fs::exists(file.path()));
        EXPECT_EQ(fileContents(file.path() + ".corrupt"), bytes);
        fs::remove(file.path() + ".corrupt");
    }
}

TEST_F(SensorHistoryFileTest, AFileThatCannotBeReadNowIsLeftAsItIsAndNotSavedOver) {
    ASSERT_TRUE(file.save("OTHER", someHistories(2, 100, 5), kNow));
    ASSERT_TRUE(file.save("SERIAL1", someHistories(3, 100), kNow));
    const std::string before = fileContents(file.path());
    LogCapture log;
    const auto other = someHistories(1, 10);
    std::optional<Histories> loaded = Histories();
    ondara::platform::SaveResult saved;
    {
        // Out of descriptors, as a daemon that serves too many clients may be.
        // (Only the file's calls in here: the sanitizers' checks need
        // descriptors of their own.)
        ondara::test::DescriptorShortage shortage;
        loaded = file.load("SERIAL1", kNow);
        saved = file.save("SERIAL1", other, kNow);
    }
    EXPECT_EQ(loaded, std::nullopt);
    EXPECT_EQ(saved.error, std::errc::too_many_files_open) << saved.error.message();
    EXPECT_EQ(fileContents(file.path()), before);
    EXPECT_EQ(namesInFolder(file.folder()), std::vector<std::string>{"SensorHistory.ktrshf"});
    EXPECT_TRUE(log.contains("KTRSensorHistoryFile: cannot read " + file.path() +
                             " now (Too many open files); left as it is\n"));
    EXPECT_TRUE(log.contains("KTRSensorHistoryFile: did not save " + file.path() +
                             ": the file there cannot be read now\n"));
    // Tried again later, it reads.
    EXPECT_EQ(file.load("SERIAL1", kNow), someHistories(3, 100));
}

TEST_F(SensorHistoryFileTest, ASaveOverAnUnreadableFileKeepsItAsideFirst) {
    LogCapture log;
    fs::create_directories(file.folder());
    write(file.path(), "not a history file");
    write(file.path() + ".corrupt", "an older damaged file");
    const auto histories = someHistories(1, 20);
    ASSERT_TRUE(file.save("SERIAL1", histories, kNow));
    EXPECT_EQ(file.load("SERIAL1", kNow), histories);
    EXPECT_EQ(fileContents(file.path() + ".corrupt"), "an older damaged file");
    EXPECT_EQ(fileContents(file.path() + ".corrupt-2"), "not a history file");
    EXPECT_TRUE(log.contains("kept as " + file.path() + ".corrupt-2\n"));

    // Something that is no file at all is set aside too.
    fs::remove(file.path());
    fs::create_directory(file.path());
    EXPECT_TRUE(file.load("SERIAL1", kNow)->empty());
    EXPECT_TRUE(fs::is_directory(file.path() + ".corrupt-3"));
    // So is a file too large to be one of ours, without reading it.
    write(file.path(), "");
    fs::resize_file(file.path(), KTRSensorHistoryFile::kMaximumFileSize + 1);
    EXPECT_TRUE(file.load("SERIAL1", kNow)->empty());
    EXPECT_TRUE(log.contains("(File too large); kept as " + file.path() + ".corrupt-4\n"));
}

TEST_F(SensorHistoryFileTest, AFolderThatCannotBeMadeFailsTheSave) {
    LogCapture log;
    write(base / "share", "a file where the folder should be");
    const auto saved = file.save("SERIAL1", someHistories(1, 10), kNow);
    EXPECT_EQ(saved.error, std::errc::not_a_directory) << saved.error.message();
    EXPECT_TRUE(log.contains("KTRSensorHistoryFile: could not save " + file.path() +
                             " (Not a directory)\n"));
}

// ---- A full disk ----------------------------------------------------------------------

enum class FullDisk { SmallTmpfs, FileSizeLimit };

class SensorHistoryFileOnAFullDisk : public ::testing::TestWithParam<FullDisk> {
  protected:
    void SetUp() override {
        if (GetParam() == FullDisk::SmallTmpfs) {
            if (::mount("tmpfs", disk.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                        "size=256k,mode=0700") != 0) {
                GTEST_SKIP() << "no tmpfs can be mounted here (" << std::strerror(errno) << ")";
            }
            mounted = true;
        }
    }
    void TearDown() override {
        restoreLimit();
        if (mounted) {
            ::umount2(disk.path().c_str(), MNT_DETACH);
        }
    }

    // Writes beyond `bytes` fail with EFBIG instead of killing the process.
    void limitFileSize(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &savedLimit);
        savedHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = savedLimit;
        limit.rlim_cur = bytes;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        limited = true;
    }
    void restoreLimit() {
        if (limited) {
            ::setrlimit(RLIMIT_FSIZE, &savedLimit);
            std::signal(SIGXFSZ, savedHandler);
            limited = false;
        }
    }

    TemporaryFolder disk{"ondara-full-disk"};
    bool mounted = false;
    bool limited = false;
    rlimit savedLimit{};
    void (*savedHandler)(int) = SIG_DFL;
};

TEST_P(SensorHistoryFileOnAFullDisk, FailsTheSaveAndKeepsTheOldFile) {
    KTRSensorHistoryFile file(disk / "Ondara");
    const auto old = someHistories(1, 100);
    ASSERT_TRUE(file.save("SERIAL1", old, kNow));
    const std::string before = fileContents(file.path());
    if (GetParam() == FullDisk::FileSizeLimit) {
        limitFileSize(256 * 1024);
    }

    LogCapture log;
    const auto saved = file.save("SERIAL1", someHistories(20, 10080), kNow); // about 800 KB
    restoreLimit();
    EXPECT_EQ(saved.error, GetParam() == FullDisk::SmallTmpfs ? std::errc::no_space_on_device
                                                              : std::errc::file_too_large)
        << saved.error.message();
    EXPECT_THAT(log.lines(), ::testing::ElementsAre(::testing::StartsWith(
                                 "KTRSensorHistoryFile: could not save " + file.path() + " (")));
    EXPECT_EQ(fileContents(file.path()), before);
    EXPECT_EQ(namesInFolder(file.folder()), std::vector<std::string>{"SensorHistory.ktrshf"})
        << "no temporary file left";
    EXPECT_EQ(file.load("SERIAL1", kNow), old);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SensorHistoryFileOnAFullDisk,
                         ::testing::Values(FullDisk::SmallTmpfs, FullDisk::FileSizeLimit),
                         [](const auto& info) {
                             return info.param == FullDisk::SmallTmpfs ? "SmallTmpfs"
                                                                       : "FileSizeLimit";
                         });

} // namespace
