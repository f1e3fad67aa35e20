#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <map>
#include <string>

#include "platform/UserFolders.h"

namespace {

using ondara::platform::UserFolders;

// The folders that these variables, and no others, give.
UserFolders foldersOf(const std::map<std::string, std::string>& variables) {
    return UserFolders::fromVariables([&](const char* name) -> const char* {
        const auto found = variables.find(name);
        return found == variables.end() ? nullptr : found->second.c_str();
    });
}

std::string homeInThePasswordDatabase() {
    const passwd* user = ::getpwuid(::getuid());
    return user != nullptr && user->pw_dir != nullptr ? user->pw_dir : "/";
}

TEST(UserFolders, TheVariablesNameTheFoldersAndTheHomeFolderTheRest) {
    const auto set = foldersOf({{"HOME", "/home/ann"},
                                {"XDG_CONFIG_HOME", "/srv/config"},
                                {"XDG_DATA_HOME", "/srv/data"}});
    EXPECT_EQ(set.home, "/home/ann");
    EXPECT_EQ(set.configHome, "/srv/config");
    EXPECT_EQ(set.dataHome, "/srv/data");

    const auto unset = foldersOf({{"HOME", "/home/ann"}});
    EXPECT_EQ(unset.configHome, "/home/ann/.config");
    EXPECT_EQ(unset.dataHome, "/home/ann/.local/share");

    // A relative path is invalid, an empty one too: the default stands.
    const auto relative =
        foldersOf({{"HOME", "/home/ann"}, {"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", ""}});
    EXPECT_EQ(relative.configHome, "/home/ann/.config");
    EXPECT_EQ(relative.dataHome, "/home/ann/.local/share");
}

TEST(UserFolders, WithoutAUsableHomeVariableThePasswordDatabaseNamesTheHomeFolder) {
    for (const auto& variables : {std::map<std::string, std::string>{},
                                  std::map<std::string, std::string>{{"HOME", "home/ann"}},
                                  std::map<std::string, std::string>{{"HOME", ""}}}) {
        const auto folders = foldersOf(variables);
        EXPECT_EQ(folders.home, homeInThePasswordDatabase());
        EXPECT_EQ(folders.configHome,
                  std::filesystem::path(homeInThePasswordDatabase()) / ".config");
    }
}

} // namespace
