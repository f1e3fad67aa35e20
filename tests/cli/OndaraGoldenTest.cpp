#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ProgramRunner.h"
#include "tests/support/TestSupport.h"

// What `ondara` prints on every shipped machine and fake tree, byte for byte,
// against the files recorded by tests/cli/golden/record.py (whose comment
// describes their form). The command lines are those of the recorded file.
namespace {

namespace fs = std::filesystem;

using ondara::test::sourcePath;

struct GoldenTarget {
    std::string name; // the golden file's path below tests/cli/golden, without ".txt"
    ondara::test::Environment environment;
};

std::vector<GoldenTarget> shippedTargets() {
    std::vector<GoldenTarget> targets;
    const auto add = [&](const fs::path& folder, const std::string& extension,
                         const std::string& goldenFolder, const std::string& variable) {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(folder)) {
            const bool wanted =
                extension.empty() ? entry.is_directory() : entry.path().extension() == extension;
            if (wanted) {
                found.push_back(entry.path());
            }
        }
        std::sort(found.begin(), found.end());
        for (const auto& path : found) {
            targets.push_back(
                {goldenFolder + "/" + path.stem().string(), {{variable, path.string()}}});
        }
    };
    add(sourcePath("machines"), ".plist", "machines", "ONDARA_MACHINE");
    add(sourcePath("machines/dumps"), ".txt", "dumps", "ONDARA_MACHINE");
    add(sourcePath("tests/linux/trees"), "", "trees", "ONDARA_ROOT");
    return targets;
}

std::string fileText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The arguments of every "$ ondara ..." line, in order.
std::vector<std::vector<std::string>> recordedCommandLines(const std::string& golden) {
    std::vector<std::vector<std::string>> commandLines;
    std::istringstream lines(golden);
    std::string line;
    while (std::getline(lines, line)) {
        if (line == "$ ondara" || line.starts_with("$ ondara ")) {
            std::istringstream words(line.substr(std::string("$ ondara").size()));
            std::vector<std::string> arguments;
            for (std::string word; words >> word;) {
                arguments.push_back(word);
            }
            commandLines.push_back(arguments);
        }
    }
    return commandLines;
}

// One block in the recorded form.
std::string recordedBlock(const std::vector<std::string>& arguments,
                          const ondara::test::Environment& environment) {
    const auto run =
        ondara::test::runBuiltProgram(ondara::test::BuiltProgram::Ondara, arguments, environment);
    std::string block = "$ ondara";
    for (const auto& argument : arguments) {
        block += ' ' + argument;
    }
    block += '\n';
    const bool valueMode = std::find(arguments.begin(), arguments.end(), "-tv") != arguments.end();
    block += valueMode ? std::regex_replace(run.out, std::regex("^\"[^\"]*\""), "\"DATE\"",
                                            std::regex_constants::format_first_only)
                       : run.out;
    std::istringstream err(run.err);
    for (std::string line; std::getline(err, line);) {
        block += "! " + line + '\n';
    }
    return block + "? " + std::to_string(run.status) + '\n';
}

TEST(OndaraGolden, OutputIsWhatWasRecordedOnEveryShippedMachineAndTree) {
    const auto targets = shippedTargets();
    ASSERT_FALSE(targets.empty());
    for (const auto& target : targets) {
        SCOPED_TRACE(target.name);
        const fs::path golden = sourcePath("tests/cli/golden/" + target.name + ".txt");
        ASSERT_TRUE(fs::exists(golden)) << "record it with tests/cli/golden/record.py";
        const std::string expected = fileText(golden);
        const auto commandLines = recordedCommandLines(expected);
        ASSERT_FALSE(commandLines.empty());
        std::string actual;
        for (const auto& arguments : commandLines) {
            actual += recordedBlock(arguments, target.environment);
        }
        EXPECT_EQ(actual, expected);
    }
}

} // namespace
