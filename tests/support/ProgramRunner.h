#pragma once

#include <string>
#include <utility>
#include <vector>

namespace ondara::test {

// The programs of the build tree that tests run; every test program is built
// after them (tests/CMakeLists.txt).
enum class BuiltProgram {
    Ondara,      // cli/ondara
    OndaraProbe, // probe/ondara-probe
};

struct ProgramRun {
    int status = -1; // exit status; -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// Runs a built program with arguments, nothing on its standard input and
// exactly the environment variables given: nothing of the test's own
// environment (ONDARA_MACHINE, ONDARA_ROOT, a time zone) reaches it.
// Collects what it printed.
ProgramRun
runBuiltProgram(BuiltProgram program, const std::vector<std::string>& arguments,
                const std::vector<std::pair<std::string, std::string>>& environment = {});

} // namespace ondara::test
