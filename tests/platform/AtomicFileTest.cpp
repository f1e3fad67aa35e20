#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "platform/AtomicFile.h"
#include "tests/support/MisbehavingSystemCalls.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TestSupport.h"

namespace {

using ondara::platform::AtomicFileWriter;
using ondara::test::fileContents;
using ondara::test::MisbehavingSystemCalls;
using ondara::test::namesInFolder;
using ondara::test::TemporaryFolder;
namespace fs = std::filesystem;

mode_t permissionsOf(const fs::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

TEST(AtomicFileWriter, MakesTheFileAndItsFoldersPrivateToTheUser) {
    TemporaryFolder base("ondara-atomic");
    const fs::path file = base / "config/ondara/settings.plist";
    ASSERT_TRUE(AtomicFileWriter().write(file, "first"));
    EXPECT_EQ(fileContents(file), "first");
    EXPECT_EQ(permissionsOf(file), 0600U);
    EXPECT_EQ(permissionsOf(base / "config"), 0700U);
    EXPECT_EQ(permissionsOf(base / "config/ondara"), 0700U);

    ASSERT_TRUE(AtomicFileWriter().write(file, "second, longer than the first", 0644));
    EXPECT_EQ(fileContents(file), "second, longer than the first");
    EXPECT_EQ(permissionsOf(file), 0644U);
    EXPECT_EQ(namesInFolder(file.parent_path()), std::vector<std::string>{"settings.plist"})
        << "no temporary file is left";
}

TEST(AtomicFileWriter, InterruptedCallsAndShortWritesStillWriteEveryByte) {
    TemporaryFolder base("ondara-atomic");
    auto calls = std::make_shared<MisbehavingSystemCalls>();
    calls->interruptEachCall = true;
    calls->mostBytesPerCall = 3;
    const std::string bytes(1000, 'x');
    ASSERT_TRUE(AtomicFileWriter(calls).write(base / "new/file", bytes));
    EXPECT_EQ(fileContents(base / "new/file"), bytes);
    EXPECT_GT(calls->interruptions, 5);
    EXPECT_GT(calls->shortenedCalls, 300);

    // Pieces, empty ones among them, cut anywhere by short writes.
    const std::string_view pieces[] = {"abcd", "", "e", "fghijklm", "", "nopqrstuvwxyz"};
    for (const size_t most : {size_t(1), size_t(3), size_t(5), SIZE_MAX}) {
        calls->mostBytesPerCall = most;
        ASSERT_TRUE(AtomicFileWriter(calls).write(base / "new/pieces", pieces));
        EXPECT_EQ(fileContents(base / "new/pieces"), "abcdefghijklmnopqrstuvwxyz") << most;
    }
}

// Whatever step fails, the caller learns why, the old file stays as it was
// and nothing is left beside it.
TEST(AtomicFileWriter, AFailedStepKeepsThePreviousFileAndSaysWhy) {
    struct Case {
        const char* call;
        int error;
        std::errc expected;
    };
    const Case cases[] = {
        {"mkostemp", EACCES, std::errc::permission_denied},
        {"fchmod", EPERM, std::errc::operation_not_permitted},
        {"write", ENOSPC, std::errc::no_space_on_device},
        {"fsync", EIO, std::errc::io_error},
        {"close", EIO, std::errc::io_error},
        {"rename", EBUSY, std::errc::device_or_resource_busy},
    };
    for (const auto& c : cases) {
        TemporaryFolder base("ondara-atomic");
        const fs::path file = base / "file";
        ASSERT_TRUE(AtomicFileWriter().write(file, "previous"));
        auto calls = std::make_shared<MisbehavingSystemCalls>();
        calls->failingCalls[c.call] = c.error;
        const auto result = AtomicFileWriter(calls).write(file, "next");
        EXPECT_FALSE(result) << c.call;
        EXPECT_EQ(result.error, c.expected) << c.call << ": " << result.error.message();
        EXPECT_EQ(fileContents(file), "previous") << c.call;
        EXPECT_EQ(namesInFolder(base.path()), std::vector<std::string>{"file"}) << c.call;
    }
}

TEST(AtomicFileWriter, AFileWhereAFolderShouldBeIsNoFolder) {
    TemporaryFolder base("ondara-atomic");
    std::ofstream(base / "config") << "a file";
    const auto result = AtomicFileWriter().write(base / "config/ondara/file", "bytes");
    EXPECT_EQ(result.error, std::errc::not_a_directory) << result.error.message();
    EXPECT_EQ(fileContents(base / "config"), "a file");
}

TEST(AtomicFileWriter, ACrashBeforeTheRenameLeavesThePreviousFileInPlace) {
    TemporaryFolder base("ondara-atomic");
    const fs::path file = base / "file";
    ASSERT_TRUE(AtomicFileWriter().write(file, "previous"));
    EXPECT_EXIT(
        {
            auto calls = std::make_shared<MisbehavingSystemCalls>();
            calls->endProcessBefore("rename", 9);
            (void)AtomicFileWriter(calls).write(file, "next");
        },
        ::testing::ExitedWithCode(9), "");
    EXPECT_EQ(fileContents(file), "previous");
    const auto names = namesInFolder(base.path());
    ASSERT_EQ(names.size(), 2U) << "the finished new file, hidden beside the old one";
    EXPECT_TRUE(names[0].starts_with(".file.")) << names[0];
    EXPECT_EQ(fileContents(base / names[0]), "next");
}

} // namespace
