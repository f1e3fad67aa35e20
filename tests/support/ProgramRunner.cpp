#include "tests/support/ProgramRunner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace ondara::test {

namespace {

std::string readAll(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

// The null-terminated array of C texts that exec takes, pointing into `texts`.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (auto& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

std::filesystem::path builtProgramPath(BuiltProgram program) {
    const char* relative = "";
    switch (program) {
    case BuiltProgram::Ondara:
        relative = "cli/ondara";
        break;
    case BuiltProgram::OndaraProbe:
        relative = "probe/ondara-probe";
        break;
    case BuiltProgram::Ondarad:
        relative = "daemon/ondarad";
        break;
    case BuiltProgram::OndaraSettings:
        relative = "settings/ondara-settings";
        break;
    case BuiltProgram::OndaraLite:
        relative = "app/OndaraLite";
        break;
    }
    return std::filesystem::path(ONDARA_BINARY_DIR) / relative;
}

pid_t spawnProgram(const std::string& path, const std::vector<std::string>& arguments,
                   const Environment& environment, const std::filesystem::path& outPath,
                   const std::filesystem::path& errPath) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);

    std::vector<std::string> argumentTexts{path};
    argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
    std::vector<std::string> environmentTexts;
    for (const auto& [name, value] : environment) {
        environmentTexts.push_back(name + "=" + value);
    }

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t child = -1;
    if (posix_spawn(&child, path.c_str(), &actions, &attributes, pointersTo(argumentTexts).data(),
                    pointersTo(environmentTexts).data()) != 0) {
        child = -1;
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return child;
}

pid_t spawnBuiltProgram(BuiltProgram program, const std::vector<std::string>& arguments,
                        const Environment& environment, const std::filesystem::path& outPath,
                        const std::filesystem::path& errPath) {
    return spawnProgram(builtProgramPath(program).string(), arguments, environment, outPath,
                        errPath);
}

ProgramRun runBuiltProgram(BuiltProgram program, const std::vector<std::string>& arguments,
                           const Environment& environment) {
    return runProgram(builtProgramPath(program).string(), arguments, environment);
}

ProgramRun runProgram(const std::string& path, const std::vector<std::string>& arguments,
                      const Environment& environment) {
    char directoryTemplate[] = "/tmp/ondara-run-XXXXXX";
    if (!mkdtemp(directoryTemplate)) {
        return {
            .status = -1, .out = "", .err = "cannot make a directory for the output of " + path};
    }
    const std::filesystem::path directory = directoryTemplate;
    const auto outPath = directory / "out";
    const auto errPath = directory / "err";

    ProgramRun run;
    const pid_t child = spawnProgram(path, arguments, environment, outPath, errPath);
    if (child > 0) {
        int wait = 0;
        pid_t waited = 0;
        while ((waited = waitpid(child, &wait, 0)) < 0 && errno == EINTR) {
        }
        if (waited == child && WIFEXITED(wait)) {
            run.status = WEXITSTATUS(wait);
        }
        run.out = readAll(outPath);
        run.err = readAll(errPath);
    } else {
        run.err = "cannot start " + path;
    }
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
    return run;
}

} // namespace ondara::test
