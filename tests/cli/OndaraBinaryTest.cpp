#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The real program, on a machine document written for the test.
class OndaraBinary : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/ondara-cli-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        directory_ = pattern;
    }
    void TearDown() override { fs::remove_all(directory_); }

    Outcome runWithMachine(const std::string& document, const std::string& arguments = "") {
        const fs::path machine = directory_ / "machine.plist";
        std::ofstream(machine, std::ios::binary) << document;
        const fs::path out = directory_ / "out";
        const fs::path err = directory_ / "err";
        const std::string command = "ONDARA_MACHINE='" + machine.string() + "' '" ONDARA_BINARY_DIR "/cli/ondara' " +
                                    arguments + " >'" + out.string() + "' 2>'" + err.string() + "'";
        const int wait = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(wait)) << command;
        return {WEXITSTATUS(wait), readFile(out), readFile(err)};
    }

    fs::path directory_;
};

constexpr const char* kMachineWithoutSensors =
    R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>IORegistry</key><dict>
<key>IOObjectClass</key><string>IORegistryEntry</string>
<key>IORegistryEntryName</key><string>Root</string>
</dict></dict></plist>
)";

TEST_F(OndaraBinary, MachineWithoutSensors) {
    for (const char* arguments : {"", "-a -l", "-ds -tv"}) {
        const Outcome result = runWithMachine(kMachineWithoutSensors, arguments);
        EXPECT_EQ(result.status, 2) << arguments;
        EXPECT_EQ(result.err, "This computer does not have any accessible hardware sensors.\n") << arguments;
        EXPECT_EQ(result.out, "") << arguments;
    }
}

TEST_F(OndaraBinary, ArgumentErrorComesBeforeTheMachine) {
    const Outcome result = runWithMachine(kMachineWithoutSensors, "-x");
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.err.starts_with("invalid argument\nusage: ondara ")) << result.err;
    EXPECT_TRUE(result.err.ends_with("\nVersion 4.98\n")) << result.err;
    EXPECT_EQ(result.out, "");
}

TEST_F(OndaraBinary, MalformedMachineDocumentGivesOneLineError) {
    const char* documents[] = {
        "",
        "not a property list",
        R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict><key>IORegistry</key>)",
        "bplist00\xff\xff\xff\xff",
    };
    for (const char* document : documents) {
        const Outcome result = runWithMachine(document, "-a");
        EXPECT_NE(result.status, 0) << document;
        EXPECT_NE(result.status, 2) << document;
        EXPECT_TRUE(result.err.starts_with("ondara: ")) << result.err;
        ASSERT_FALSE(result.err.empty());
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
        EXPECT_EQ(result.out, "") << document;
    }
}

} // namespace
