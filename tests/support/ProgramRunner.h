#pragma once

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
ProgramRun runBuiltProgram(const std::string& program, const std::vector<std::string>& arguments,
                           const std::vector<std::pair<std::string, std::string>>& environment = {});

} // namespace ondara::test
