#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace ondara::test {

// The programs of the build tree that tests run; every test program is built
// after them (tests/CMakeLists.txt).
enum class BuiltProgram {
    Ondara,         // cli/ondara
    OndaraProbe,    // probe/ondara-probe
    Ondarad,        // daemon/ondarad
    OndaraLite,     // app/OndaraLite
    OndaraSettings, // settings/ondara-settings
};

struct ProgramRun {
    int status = -1; // exit status; -1 when the program did not exit normally
    std::string out;
    std::string err;
};

using Environment = std::vector<std::pair<std::string, std::string>>;

// Where the build tree keeps a program.
std::filesystem::path builtProgramPath(BuiltProgram program);

// Runs a built program with arguments, nothing on its standard input and
// exactly the environment variables given: nothing of the test's own
// environment (ONDARA_MACHINE, ONDARA_ROOT, a bus address, a time zone)
// reaches it. Collects what it printed.
ProgramRun runBuiltProgram(BuiltProgram program, const std::vector<std::string>& arguments,
                           const Environment& environment = {});
// The same for a program given by its path.
ProgramRun runProgram(const std::string& path, const std::vector<std::string>& arguments,
                      const Environment& environment = {});

// Starts a program in the background as runBuiltProgram runs it, with its two
// outputs going into the given files and no signals blocked (a test's event
// loop may block some); answers its process id, or -1.
pid_t spawnBuiltProgram(BuiltProgram program, const std::vector<std::string>& arguments,
                        const Environment& environment, const std::filesystem::path& outPath,
                        const std::filesystem::path& errPath);
// The same for a program given by its path.
pid_t spawnProgram(const std::string& path, const std::vector<std::string>& arguments,
                   const Environment& environment, const std::filesystem::path& outPath,
                   const std::filesystem::path& errPath);

} // namespace ondara::test
