#pragma once

#include <filesystem>
#include <functional>

namespace ondara::platform {

// The user's base folders, as the XDG Base Directory Specification names
// them. A variable counts only when it holds an absolute path (a relative one
// is invalid there); without a usable $HOME the home folder is the user's
// entry in the password database, and "/" when there is none.
struct UserFolders {
    std::filesystem::path home;
    std::filesystem::path configHome; // $XDG_CONFIG_HOME, else ~/.config
    std::filesystem::path dataHome;   // $XDG_DATA_HOME, else ~/.local/share

    // A variable's value, or null when it is not set.
    using Variable = std::function<const char*(const char* name)>;

    static UserFolders fromVariables(const Variable& variable);
    // From this process's environment.
    static UserFolders ofThisProcess();
};

} // namespace ondara::platform
