#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace ondara::test {

struct ProgramRun {
    int status = -1; // exit status; -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// Runs a program of the build tree ("cli/ondara", "probe/ondara-probe") with
// arguments and extra environment variables, and collects what it printed.
ProgramRun
runBuiltProgram(const std::string& program, const std::vector<std::string>& arguments,
                const std::vector<std::pair<std::string, std::string>>& environment = {});

// Starts a program of the build tree with standard input from /dev/null and
// its two outputs into the given files; answers its process id, or -1. It
// gets the test's environment less what chooses a machine, a bus or a
// service manager, plus `environment`, and no blocked signals.
pid_t spawnBuiltProgram(const std::string& program, const std::vector<std::string>& arguments,
                        const std::vector<std::pair<std::string, std::string>>& environment,
                        const std::filesystem::path& outPath, const std::filesystem::path& errPath);
// The same for a program given by its path.
pid_t spawnProgram(const std::string& path, const std::vector<std::string>& arguments,
                   const std::vector<std::pair<std::string, std::string>>& environment,
                   const std::filesystem::path& outPath, const std::filesystem::path& errPath);

} // namespace ondara::test
