#include "tests/support/ProgramRunner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace ondara::test {

namespace {

std::string readAll(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

} // namespace

pid_t spawnBuiltProgram(const std::string& program, const std::vector<std::string>& arguments,
                        const std::vector<std::pair<std::string, std::string>>& environment,
                        const std::filesystem::path& outPath,
                        const std::filesystem::path& errPath) {
    return spawnProgram((std::filesystem::path(ONDARA_BINARY_DIR) / program).string(), arguments,
                        environment, outPath, errPath);
}

pid_t spawnProgram(const std::string& path, const std::vector<std::string>& arguments,
                   const std::vector<std::pair<std::string, std::string>>& environment,
                   const std::filesystem::path& outPath, const std::filesystem::path& errPath) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);

    std::vector<std::string> argumentTexts{path};
    argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& text : argumentTexts) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);

    std::vector<std::string> environmentTexts;
    for (char** variable = environ; *variable; ++variable) {
        const std::string text = *variable;
        if (!text.starts_with("ONDARA_MACHINE=") && !text.starts_with("ONDARA_ROOT=") &&
            !text.starts_with("DBUS_SYSTEM_BUS_ADDRESS=") && !text.starts_with("NOTIFY_SOCKET=") &&
            !text.starts_with("STATE_DIRECTORY=")) {
            environmentTexts.push_back(text);
        }
    }
    for (const auto& [name, value] : environment) {
        environmentTexts.push_back(name + "=" + value);
    }
    std::vector<char*> envp;
    for (auto& text : environmentTexts) {
        envp.push_back(text.data());
    }
    envp.push_back(nullptr);

    // A test's event loop may have blocked signals; programs start with none blocked.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t child = -1;
    if (posix_spawn(&child, path.c_str(), &actions, &attributes, argv.data(), envp.data()) != 0) {
        child = -1;
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return child;
}

ProgramRun runBuiltProgram(const std::string& program, const std::vector<std::string>& arguments,
                           const std::vector<std::pair<std::string, std::string>>& environment) {
    char directoryTemplate[] = "/tmp/ondara-run-XXXXXX";
    const std::filesystem::path directory = mkdtemp(directoryTemplate);
    const auto outPath = directory / "out";
    const auto errPath = directory / "err";
    const pid_t child = spawnBuiltProgram(program, arguments, environment, outPath, errPath);

    ProgramRun run;
    int wait = 0;
    if (child > 0 && waitpid(child, &wait, 0) == child && WIFEXITED(wait)) {
        run.status = WEXITSTATUS(wait);
    }
    run.out = readAll(outPath);
    run.err = readAll(errPath);
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
    return run;
}

} // namespace ondara::test
