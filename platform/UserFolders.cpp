#include "platform/UserFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <vector>

namespace ondara::platform {

namespace {

// No user's entry in the password database is anywhere near this long.
constexpr size_t kLargestEntry = size_t{1} << 20;

std::optional<std::filesystem::path> absolutePath(const char* value) {
    if (value == nullptr || value[0] != '/') {
        return std::nullopt;
    }
    return std::filesystem::path(value);
}

// getpwuid_r rather than getpwuid: the service thread looks its folders up
// while the main thread may do the same.
std::filesystem::path homeOfUser() {
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? size_t(suggested) : 4096);
    passwd entry{};
    passwd* found = nullptr;
    int error = 0;
    while ((error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found)) ==
               ERANGE &&
           buffer.size() < kLargestEntry) {
        buffer.resize(buffer.size() * 2);
    }
    if (error == 0 && found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/') {
        return found->pw_dir;
    }
    return "/";
}

} // namespace

UserFolders UserFolders::fromVariables(const Variable& variable) {
    UserFolders folders;
    const auto home = absolutePath(variable("HOME"));
    folders.home = home ? *home : homeOfUser();
    folders.configHome =
        absolutePath(variable("XDG_CONFIG_HOME")).value_or(folders.home / ".config");
    folders.dataHome =
        absolutePath(variable("XDG_DATA_HOME")).value_or(folders.home / ".local" / "share");
    return folders;
}

UserFolders UserFolders::ofThisProcess() {
    return fromVariables([](const char* name) { return std::getenv(name); });
}

} // namespace ondara::platform
