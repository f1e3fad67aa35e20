#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <system_error>

#include "app/LoginItems.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/MisbehavingSystemCalls.h"

using namespace ondara::test;
namespace fs = std::filesystem;

namespace {

class LoginItemsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(folder.path() / "bin");
        std::ofstream(program) << "#!/bin/sh\n";
        fs::permissions(program, fs::perms::owner_all);
    }
    void writeEntry(const std::string& name, const std::string& exec,
                    const std::string& more = "") {
        fs::create_directories(autostart);
        std::ofstream(autostart / name)
            << "[Desktop Entry]\nType=Application\nExec=" << exec << "\n"
            << more;
    }
    size_t entryCount() const {
        size_t count = 0;
        std::error_code error;
        for (fs::directory_iterator it(autostart, error), end; !error && it != end; ++it) {
            ++count;
        }
        return count;
    }

    PreferenceFolder folder;
    LogCapture log;
    const fs::path autostart = folder.path() / "autostart";
    const fs::path program = folder.path() / "bin" / "OndaraLite";
    LoginItems items{autostart, program};
};

TEST_F(LoginItemsTest, AddingAndRemovingTheProgram) {
    EXPECT_FALSE(items.isListed()); // no folder yet
    ASSERT_TRUE(items.toggle());
    EXPECT_TRUE(items.isListed());
    EXPECT_EQ(entryCount(), 1U);
    ASSERT_TRUE(items.toggle());
    EXPECT_FALSE(items.isListed());
    EXPECT_EQ(entryCount(), 0U);
}

TEST_F(LoginItemsTest, AnEntryThroughASymbolicLinkCountsAndRemovingTakesEveryEntry) {
    fs::create_symlink(program, folder.path() / "link");
    writeEntry("a.desktop", (folder.path() / "link").string() + " --headless");
    writeEntry("b.desktop", "\"" + program.string() + "\"");
    writeEntry("other.desktop", "/usr/bin/xterm");
    writeEntry("notes.txt", program.string());
    EXPECT_TRUE(items.isListed());
    ASSERT_TRUE(items.toggle());
    EXPECT_FALSE(items.isListed());
    EXPECT_TRUE(fs::exists(autostart / "other.desktop"));
    EXPECT_TRUE(fs::exists(autostart / "notes.txt"));
    EXPECT_EQ(entryCount(), 2U);
}

TEST_F(LoginItemsTest, EntriesAsDesktopToolsWriteThemAreRecognisedAndNeverDoubled) {
    // The program's own desktop entry copied into the folder names it
    // without a folder; entries may be switched off without being removed.
    const fs::path other = folder.path() / "other";
    fs::create_directories(other);
    const struct {
        const char* exec;
        const char* more;
        std::vector<fs::path> searchPath;
        bool listed;
    } cases[] = {
        {"OndaraLite", "", {other, folder.path() / "bin"}, true},
        {"OndaraLite %U", "", {folder.path() / "bin"}, true},
        {"OndaraLite", "", {other}, false}, // another OndaraLite, or none
        {"OndaraLite", "Hidden=true\n", {folder.path() / "bin"}, false},
        {"OndaraLite", "X-GNOME-Autostart-enabled=false\n", {folder.path() / "bin"}, false},
        {"OndaraLite", "X-GNOME-Autostart-enabled = true\n", {folder.path() / "bin"}, true},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(std::string(each.exec) + " / " + each.more);
        fs::remove_all(autostart);
        writeEntry("OndaraLite.desktop", each.exec, each.more);
        const LoginItems found(autostart, program, each.searchPath);
        EXPECT_EQ(found.isListed(), each.listed);
        ASSERT_TRUE(found.toggle());
        EXPECT_EQ(found.isListed(), !each.listed);
        const bool recognised = each.searchPath.back() == folder.path() / "bin";
        // Switched on in its own place, or removed: never a second entry,
        // which would start two trays at login.
        EXPECT_EQ(entryCount(), each.listed ? 0U : recognised ? 1U : 2U);
        if (!each.listed && recognised) {
            EXPECT_TRUE(fs::exists(autostart / "OndaraLite.desktop"));
        }
    }
}

TEST(LoginItemsSearchPath, OnlyAbsoluteFoldersInTheirOrder) {
    EXPECT_EQ(LoginItems::searchPathOf("/usr/local/bin::bin:/usr/bin:"),
              (std::vector<fs::path>{"/usr/local/bin", "/usr/bin"}));
    EXPECT_TRUE(LoginItems::searchPathOf("").empty());
}

TEST_F(LoginItemsTest, AProgramPathWithSpacesIsQuotedAndReadBack) {
    const fs::path spaced = folder.path() / "my apps" / "Ondara Lite";
    fs::create_directories(spaced.parent_path());
    std::ofstream(spaced) << "";
    LoginItems spacedItems(autostart, spaced);
    writeEntry("OndaraLite.desktop", "/usr/bin/true"); // the name is taken
    ASSERT_TRUE(spacedItems.toggle());
    EXPECT_TRUE(spacedItems.isListed());
    EXPECT_TRUE(fs::exists(autostart / "OndaraLite-2.desktop"));
}

TEST_F(LoginItemsTest, AFolderThatIsNoFolderChangesNothing) {
    std::ofstream(autostart) << "not a folder";
    EXPECT_FALSE(items.isListed());
    EXPECT_EQ(items.toggle().error, std::errc::not_a_directory);
    EXPECT_TRUE(log.contains("Could not find valid list of login items for this user!"));
}

TEST_F(LoginItemsTest, AFullDiskAddsNoEntryAndSaysSo) {
    auto calls = std::make_shared<MisbehavingSystemCalls>();
    calls->failingCalls["write"] = ENOSPC;
    const auto added =
        LoginItems(autostart, program, {}, ondara::platform::AtomicFileWriter(calls)).toggle();
    EXPECT_EQ(added.error, std::errc::no_space_on_device);
    EXPECT_TRUE(log.contains("LoginItems: cannot write " +
                             (autostart / "OndaraLite.desktop").string() +
                             " (No space left on device)"));
    EXPECT_FALSE(items.isListed());
    EXPECT_EQ(entryCount(), 0U) << "nothing half written is left";

    ASSERT_TRUE(items.toggle());
    struct stat status {};
    ASSERT_EQ(::stat((autostart / "OndaraLite.desktop").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0644U) << "readable by all, as desktop entries are";
}

TEST(DesktopEntry, TheProgramOfTheExecLine) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"[Desktop Entry]\nExec=/usr/bin/a --x\n", "/usr/bin/a"},
        {"[Desktop Entry]\nExec = \"/opt/my app/b\" %U\n", "/opt/my app/b"},
        {"[Desktop Entry]\nExec=\"/opt/q\\\"uote\"\n", "/opt/q\"uote"},
        {"[Other]\nExec=/usr/bin/a\n", std::nullopt},
        {"[Desktop Entry]\nExecutable=/usr/bin/a\n", std::nullopt},
        {"[Desktop Entry]\nName=x\n", std::nullopt},
    };
    for (const auto& [text, program] : cases) {
        EXPECT_EQ(LoginItems::programOfDesktopEntry(text), program) << text;
    }
}

TEST(AppLoginItem, TheMenuChecksTheLoginItemAndTogglingItFlipsTheMark) {
    AppHarness app;
    app.environment.bundlePath = app.folder.path() / "OndaraLite";
    std::ofstream(app.environment.bundlePath) << "";
    app.writeDomain("");
    app.launchReady();
    app.advance(2);
    const auto loginItem = [&] {
        for (const auto& item : app.frontEnd.statusItem.menu) {
            if (item.action == MenuAction::toggleLoginItem) {
                return item.checked;
            }
        }
        ADD_FAILURE() << "no login item";
        return false;
    };
    EXPECT_FALSE(loginItem());
    app.controller->performMenuAction(MenuAction::toggleLoginItem);
    EXPECT_TRUE(loginItem());
    EXPECT_TRUE(app.controller->isListedAsLoginItem());
    app.controller->performMenuAction(MenuAction::toggleLoginItem);
    EXPECT_FALSE(loginItem());

    // Entries that another program adds or removes show on the next tick.
    const auto entry = app.environment.autostartFolder / "other-tool.desktop";
    std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=X\nExec="
                         << app.environment.bundlePath.string() << "\n";
    app.advance(2);
    EXPECT_TRUE(loginItem());
    std::filesystem::remove(entry);
    app.advance(2);
    EXPECT_FALSE(loginItem());
}

} // namespace
