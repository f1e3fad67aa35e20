#include <sstream>

#include "tests/settings/SettingsTestSupport.h"
#include "tests/support/ProgramRunner.h"

namespace ondara::test {
namespace {

// ondara-settings itself on a simulated computer, its settings in a folder of
// the test's own.
class SettingsProgramTest : public ::testing::Test {
  protected:
    ProgramRun run(const std::vector<std::string>& arguments) {
        return runBuiltProgram(BuiltProgram::OndaraSettings, arguments,
                               {{"ONDARA_MACHINE", sourcePath("machines/MacPro5,1.plist")},
                                {"XDG_CONFIG_HOME", folder.path().string()},
                                {"HOME", folder.path().string()}});
    }
    // The lines of --list: placement and identifier.
    std::vector<std::pair<std::string, std::string>> listed() {
        const auto list = run({"--list"});
        EXPECT_EQ(list.status, 0) << list.err;
        std::vector<std::pair<std::string, std::string>> lines;
        std::istringstream in(list.out);
        std::string placement;
        std::string identifier;
        std::string rest;
        while (in >> placement >> identifier && std::getline(in, rest)) {
            lines.emplace_back(placement, identifier);
        }
        return lines;
    }

    PreferenceFolder folder;
};

TEST_F(SettingsProgramTest, AFirstWriteReadsTheSensorsOfThisComputerThroughItsClient) {
    const auto set = run({"--set", "UpdateInterval", "4"});
    ASSERT_EQ(set.status, 0) << set.err;

    // One processor temperature in the tray, every other sensor in the menu.
    const auto lines = listed();
    ASSERT_GT(lines.size(), 5u);
    EXPECT_EQ(lines[0].first, "tray");
    for (size_t index = 1; index < lines.size(); ++index) {
        EXPECT_EQ(lines[index].first, "menu") << lines[index].second;
    }

    ASSERT_EQ(run({"--tray", lines[2].second, lines[1].second}).status, 0);
    const auto after = listed();
    ASSERT_EQ(after.size(), lines.size());
    EXPECT_EQ(after[0], std::pair(std::string("tray"), lines[2].second));
    EXPECT_EQ(after[1], std::pair(std::string("tray"), lines[1].second));
    EXPECT_EQ(after[2], std::pair(std::string("menu"), lines[0].second));
    EXPECT_EQ(run({"--get", "MenuBarValueMode"}).out, "2\n");
    EXPECT_EQ(run({"--get", "UpdateInterval"}).out, "4\n");

    // The domain lies where the tray looks for it, under this computer's serial number.
    const auto store = std::make_shared<PreferenceStore>(folder.path() / "ondara");
    const auto machines = store->domain(kMasterDomain)->objectForKey("MachinePreferences");
    ASSERT_TRUE(machines && machines->asDictionary());
    ASSERT_EQ(machines->asDictionary()->size(), 1u);
    EXPECT_THAT(machines->asDictionary()->begin()->first,
                ::testing::Not(::testing::StartsWith("ZZZNOSERIAL")));
}

TEST_F(SettingsProgramTest, WrongArgumentsAreRefusedBeforeAnythingIsRead) {
    const auto result = run({"--set", "UpdateInterval", "often"});
    EXPECT_EQ(result.status, 2);
    EXPECT_THAT(result.err, ::testing::HasSubstr("UpdateInterval takes a whole number"));
}

} // namespace
} // namespace ondara::test
