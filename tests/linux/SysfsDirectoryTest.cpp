#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/linux/SysfsReader.h"
#include "tests/linux/FakeTree.h"
#include "tests/support/MisbehavingSystemCalls.h"

using ondara::platform::SysfsReader;
using ondara::test::FakeTree;

namespace {

std::vector<std::string> sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// A directory opened once is listed as often as asked and still reads its
// files: a listing must not leave the shared descriptor at its end. Below a
// fake root (paths resolved through /proc/self/fd) and on the running
// system's paths alike.
TEST(SysfsDirectory, ListsTheSameNamesEveryTimeAndStillReads) {
    FakeTree tree;
    tree.write("/sys/class/hwmon/hwmon0/name", "nct6775\n");
    tree.write("/sys/class/hwmon/hwmon0/temp1_input", "30000\n");
    tree.write("/sys/class/hwmon/hwmon0/temp1_label", "SYSTIN\n");
    const std::vector<std::string> expected = {"name", "temp1_input", "temp1_label"};
    struct Case {
        std::string root, directory;
    };
    const Case cases[] = {
        {tree.root(), "/sys/class/hwmon/hwmon0"},
        {"/", tree.root() + "/sys/class/hwmon/hwmon0"},
    };
    for (const auto& [root, path] : cases) {
        const auto directory = SysfsReader(root).directory(path);
        for (int listing = 0; listing < 3; ++listing) {
            const auto names = directory.unorderedList();
            ASSERT_TRUE(names) << root << " listing " << listing;
            EXPECT_EQ(sorted(*names), expected) << root << " listing " << listing;
        }
        EXPECT_EQ(directory.readLine("name"), "nct6775") << root;
        EXPECT_EQ(directory.readInteger("temp1_input"), 30000) << root;
    }
}

// Below a fake root the directory is resolved and checked once: its files
// are opened relative to it, and only a link among them is resolved, so
// that a link out of the root still reads as nothing.
TEST(SysfsDirectory, BelowAFakeRootResolvesTheDirectoryOnceAndOnlyLinksInIt) {
    FakeTree tree;
    tree.write("/sys/class/hwmon/hwmon0/temp1_input", "30000\n");
    tree.write("/sys/class/hwmon/hwmon0/temp2_source", "41000\n");
    tree.link("/sys/class/hwmon/hwmon0/temp2_input", "temp2_source");
    tree.link("/sys/class/hwmon/hwmon0/temp3_input", "/etc/hostname");
    tree.link("/sys/class/hwmon/hwmon0/temp4_input", "../../../../../etc/hostname");
    const auto calls = std::make_shared<ondara::test::MisbehavingSystemCalls>();
    const auto directory = SysfsReader(tree.root(), calls).directory("/sys/class/hwmon/hwmon0");
    const int opening = calls->resolutions;
    for (int read = 0; read < 5; ++read) {
        EXPECT_EQ(directory.readInteger("temp1_input"), 30000);
        EXPECT_EQ(directory.readInteger("missing_input"), std::nullopt);
    }
    EXPECT_EQ(calls->resolutions, opening) << "plain files read without a resolution";
    EXPECT_EQ(directory.readInteger("temp2_input"), 41000) << "a link inside the root";
    EXPECT_EQ(directory.readInteger("temp3_input"), std::nullopt) << "a link out of the root";
    EXPECT_EQ(directory.readInteger("temp4_input"), std::nullopt) << "a link out of the root";
}

// A channel's input held open is read afresh at every reading, opened once;
// after a failed read it is opened again. A FIFO in its place answers
// nothing and never waits.
TEST(SysfsDirectory, AnInputHeldOpenReadsEachNewValue) {
    FakeTree tree;
    const std::string hwmon = "/sys/class/hwmon/hwmon0";
    tree.write(hwmon + "/temp1_input", "30000\n");
    ASSERT_EQ(::mkfifo((tree.root() + hwmon + "/temp2_input").c_str(), 0600), 0);
    const auto calls = std::make_shared<ondara::test::MisbehavingSystemCalls>();
    const auto directory = SysfsReader(tree.root(), calls).directory(hwmon);
    const std::string input = tree.root() + hwmon + "/temp1_input";
    ondara::platform::KeptAttribute kept;
    EXPECT_EQ(directory.readInteger("temp1_input", kept), 30000);
    tree.write(hwmon + "/temp1_input", "31500\n");
    EXPECT_EQ(directory.readInteger("temp1_input", kept), 31500);
    EXPECT_EQ(calls->opensOfPath[input], 1);

    calls->failingPath = "temp1_input";
    calls->readError = EIO;
    EXPECT_EQ(directory.readInteger("temp1_input", kept), std::nullopt);
    calls->readError = 0;
    EXPECT_EQ(directory.readInteger("temp1_input", kept), 31500);
    EXPECT_EQ(calls->opensOfPath[input], 2);

    ondara::platform::KeptAttribute fifo;
    EXPECT_EQ(directory.readInteger("temp2_input", fifo), std::nullopt);
    EXPECT_EQ(directory.readInteger("temp2_input", fifo), std::nullopt);
}

TEST(SysfsDirectory, AMissingDirectoryListsNothing) {
    FakeTree tree;
    const auto directory = SysfsReader(tree.root()).directory("/sys/class/hwmon/hwmon9");
    EXPECT_EQ(directory.unorderedList(), std::nullopt);
    EXPECT_EQ(directory.readLine("name"), std::nullopt);
}
