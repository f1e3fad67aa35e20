#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <QFileInfo>

#include "app/qt/DesktopEntry.h"
#include "tests/support/TestSupport.h"

// Launching an application by name finds its desktop entry in the XDG data
// directories, as the tray's "Launch Ondara" item does.
namespace {

using ondara::app::desktopEntryCommand;
using ondara::app::locateProgram;

class DesktopEntryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("XDG_DATA_HOME", dataHome_.path().c_str(), 1);
        ::setenv("XDG_DATA_DIRS", (dataHome_.path() / "none").c_str(), 1);
        std::filesystem::create_directories(dataHome_.path() / "applications");
    }
    void writeEntry(const std::string& name, const std::string& text) {
        std::ofstream(dataHome_.path() / "applications" / (name + ".desktop")) << text;
    }
    ondara::test::TemporaryDirectory dataHome_;
};

TEST_F(DesktopEntryTest, CommandOfTheEntryWithoutFieldCodes) {
    writeEntry("Ondara", "[Desktop Entry]\n"
                         "Type=Application\n"
                         "Name=Ondara\n"
                         "Exec=ondara-settings --window %U \"a b\" 100%%\n"
                         "[Desktop Action Other]\n"
                         "Exec=other\n");
    EXPECT_EQ(desktopEntryCommand("Ondara"),
              (QStringList{"ondara-settings", "--window", "a b", "100%"}));
}

TEST_F(DesktopEntryTest, NoCommandWhereNoUsableEntryExists) {
    writeEntry("Hidden", "[Desktop Entry]\nExec=hidden\nHidden=true\n");
    writeEntry("Empty", "[Desktop Entry]\nName=Empty\n");
    writeEntry("Elsewhere", "[Desktop Action X]\nExec=x\n");
    for (const char* name :
         {"Missing", "Hidden", "Empty", "Elsewhere", "../applications/Empty", ""}) {
        EXPECT_EQ(desktopEntryCommand(name), std::nullopt) << name;
    }
}

TEST_F(DesktopEntryTest, TheProgramsOwnEntriesAreFoundBesideAnInstallation) {
    // An installation outside the desktop's folders: bin/ and share/ of one prefix.
    const auto prefix = dataHome_.path() / "opt";
    std::filesystem::create_directories(prefix / "bin");
    std::filesystem::create_directories(prefix / "share" / "applications");
    std::ofstream(prefix / "share" / "applications" / "Ondara.desktop")
        << "[Desktop Entry]\nType=Application\nName=Ondara\nExec=ondara-settings\n";
    std::ofstream(prefix / "bin" / "ondara-settings") << "#!/bin/sh\n";
    std::filesystem::permissions(prefix / "bin" / "ondara-settings",
                                 std::filesystem::perms::owner_all);
    const QString bin = QString::fromStdString((prefix / "bin").string());
    const auto command = desktopEntryCommand("Ondara", bin);
    ASSERT_EQ(command, QStringList{"ondara-settings"});
    EXPECT_EQ(locateProgram(command->front(), bin), bin + "/ondara-settings");
    EXPECT_EQ(desktopEntryCommand("Ondara"), std::nullopt) << "not in the desktop's folders";
}

TEST_F(DesktopEntryTest, TheBuildTreesEntriesStartTheBuildTreesPrograms) {
    // This test runs from the build tree, as the tray does when run from there.
    const QString tests = QString::fromStdString(std::string(ONDARA_BINARY_DIR) + "/tests");
    const auto command = desktopEntryCommand("Ondara", tests);
    ASSERT_EQ(command, QStringList{"ondara-settings"});
    EXPECT_EQ(QFileInfo(locateProgram(command->front(), tests)).canonicalFilePath(),
              QFileInfo(QString::fromStdString(std::string(ONDARA_BINARY_DIR) +
                                               "/settings/ondara-settings"))
                  .canonicalFilePath());
    EXPECT_EQ(locateProgram("no-such-program-of-ondara", tests), QString());
}

} // namespace
