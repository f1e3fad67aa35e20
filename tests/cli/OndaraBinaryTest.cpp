#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/OndaraCommand.h"
#include "platform/PropertyList.h"
#include "tests/support/ProgramRunner.h"

namespace {

namespace fs = std::filesystem;

using ondara::test::BuiltProgram;
using ondara::test::ProgramRun;

std::string fileBytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

template <class T> std::optional<T> recordAt(const std::string& bytes, uint64_t offset) {
    T record;
    if (offset > bytes.size() || bytes.size() - offset < sizeof record) {
        return std::nullopt;
    }
    std::memcpy(&record, bytes.data() + offset, sizeof record);
    return record;
}

// The contents of a named section of an ELF file of the host's word size;
// none when the file is no such file or has no such section.
template <class Header, class SectionHeader>
std::optional<std::string> elfSection(const std::string& bytes, const std::string& name) {
    const auto header = recordAt<Header>(bytes, 0);
    if (!header || std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 ||
        header->e_shentsize != sizeof(SectionHeader)) {
        return std::nullopt;
    }
    const auto sectionHeader = [&](uint64_t index) {
        return recordAt<SectionHeader>(bytes, header->e_shoff + index * sizeof(SectionHeader));
    };
    const auto names = sectionHeader(header->e_shstrndx);
    if (!names) {
        return std::nullopt;
    }
    for (uint64_t index = 0; index < header->e_shnum; ++index) {
        const auto section = sectionHeader(index);
        if (!section || section->sh_name >= names->sh_size ||
            names->sh_offset + section->sh_name >= bytes.size()) {
            return std::nullopt;
        }
        if (bytes.c_str() + names->sh_offset + section->sh_name == name) {
            if (section->sh_offset + section->sh_size > bytes.size()) {
                return std::nullopt;
            }
            return bytes.substr(section->sh_offset, section->sh_size);
        }
    }
    return std::nullopt;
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

    ProgramRun runWithMachine(const std::string& document,
                              const std::vector<std::string>& arguments = {},
                              ondara::test::Environment environment = {}) {
        const fs::path machine = directory_ / "machine.plist";
        std::ofstream(machine, std::ios::binary) << document;
        environment.emplace_back("ONDARA_MACHINE", machine.string());
        return ondara::test::runBuiltProgram(BuiltProgram::Ondara, arguments, environment);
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
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, {"-a", "-l"}, {"-ds", "-tv"}}) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        const ProgramRun result = runWithMachine(kMachineWithoutSensors, arguments);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err, "This computer does not have any accessible hardware sensors.\n");
        EXPECT_EQ(result.out, "");
    }
}

TEST_F(OndaraBinary, DiagnosticsCanTellWhyThereAreNoSensors) {
    // The controller refuses the connection: without its log line a user sees
    // only the exit status.
    const std::string machine =
        R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>IORegistry</key><dict>
<key>IOObjectClass</key><string>IORegistryEntry</string>
<key>IORegistryEntryName</key><string>Root</string>
<key>IORegistryEntryChildren</key><array><dict>
<key>IOObjectClass</key><string>AppleSMC</string><key>IORegistryEntryName</key><string>SMC</string>
<key>smc-version</key><string>1.39f11</string></dict></array>
</dict></dict></plist>
)";
    const ProgramRun result = runWithMachine(machine, {"-a"}, {{"ONDARA_LOG", "stderr"}});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "KTRSystemManagementController: could not open service connection "
                          "(error -536870201)\n"
                          "This computer does not have any accessible hardware sensors.\n");
}

// The arguments are judged before the machine is read: a machine that cannot
// be read at all does not hide an argument error.
TEST_F(OndaraBinary, ArgumentErrorComesBeforeTheMachine) {
    const std::pair<std::vector<std::string>, std::string> errors[] = {
        {{"-x"}, "invalid argument\n"},
        {{"-c", "-k"}, "contradicting temperature unit options\n"},
        {{"-a", "-th"}, "contradicting options\n"},
    };
    const fs::path unreadable = directory_ / "malformed.plist";
    std::ofstream(unreadable) << "not a property list";
    for (const auto& machine :
         {unreadable, directory_ / "missing.plist", directory_ /* a folder */}) {
        for (const auto& [arguments, message] : errors) {
            SCOPED_TRACE(machine.string() + " " + testing::PrintToString(arguments));
            const ProgramRun result = ondara::test::runBuiltProgram(
                BuiltProgram::Ondara, arguments, {{"ONDARA_MACHINE", machine.string()}});
            EXPECT_EQ(result.status, 1);
            EXPECT_TRUE(result.err.starts_with(message + "usage: ondara ")) << result.err;
            EXPECT_TRUE(result.err.ends_with("\nVersion 4.98\n")) << result.err;
            EXPECT_EQ(result.out, "");
        }
        // Accepted arguments on such a machine: its own message and status.
        const ProgramRun accepted = ondara::test::runBuiltProgram(
            BuiltProgram::Ondara, {"-a", "-l"}, {{"ONDARA_MACHINE", machine.string()}});
        EXPECT_EQ(accepted.status, 3) << machine;
        EXPECT_TRUE(accepted.err.starts_with("ondara: ")) << accepted.err;
    }
}

// The information property list stays in the linked program, in its own
// section, even though no code refers to it.
TEST(OndaraProgram, CarriesItsInformationPropertyList) {
    const std::string program = fileBytes(ondara::test::builtProgramPath(BuiltProgram::Ondara));
    const auto section = sizeof(void*) == 8
                             ? elfSection<Elf64_Ehdr, Elf64_Shdr>(program, ".info_plist")
                             : elfSection<Elf32_Ehdr, Elf32_Shdr>(program, ".info_plist");
    ASSERT_TRUE(section) << "no .info_plist section in the built ondara";
    // The section holds the text and its terminating zero byte.
    const auto list = ondara::platform::parsePropertyList(section->substr(0, section->find('\0')));
    ASSERT_TRUE(list && list->asDictionary());
    const auto text = [&](const char* key) -> std::string {
        const auto found = list->asDictionary()->find(key);
        return found != list->asDictionary()->end() && found->second.asString()
                   ? *found->second.asString()
                   : "<none>";
    };
    EXPECT_EQ(text("CFBundleName"), "Ondara Command-Line Edition");
    EXPECT_EQ(text("CFBundleInfoDictionaryVersion"), "6.0");
    EXPECT_EQ(text("CFBundleIdentifier"), "net.ondara.ondara-cli");
}

// "--version" alone names the tool from that list; with anything else it is
// an invalid argument like every other, before the machine is read.
TEST(OndaraProgram, NamesItsVersionFromTheListOnlyWhenAskedAlone) {
    const ProgramRun version = ondara::test::runBuiltProgram(
        BuiltProgram::Ondara, {"--version"}, {{"ONDARA_MACHINE", "/nonexistent/machine.plist"}});
    EXPECT_EQ(version.status, 0) << version.err;
    EXPECT_EQ(version.out, "Ondara Command-Line Edition 4.98\n");
    EXPECT_EQ(version.err, "");

    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--version", "-a"}, {"-a", "--version"}, {"--help"}}) {
        const ProgramRun refused = ondara::test::runBuiltProgram(BuiltProgram::Ondara, arguments);
        EXPECT_EQ(refused.status, 1) << arguments[0];
        EXPECT_TRUE(refused.err.starts_with("invalid argument\nusage: ondara ")) << refused.err;
        EXPECT_EQ(refused.out, "");
    }
}

TEST(OndaraVersionText, NeedsTheNameAndTheShortVersion) {
    const auto list = [](const std::string& entries) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" +
               entries + "</dict></plist>\n";
    };
    EXPECT_EQ(ondara::cli::versionText(list("<key>CFBundleName</key><string>Tool</string>"
                                            "<key>CFBundleShortVersionString</key><string>1.2</"
                                            "string>")),
              "Tool 1.2\n");
    EXPECT_EQ(ondara::cli::versionText(list("<key>CFBundleName</key><string>Tool</string>")),
              std::nullopt);
    EXPECT_EQ(ondara::cli::versionText(list("<key>CFBundleName</key><string>Tool</string>"
                                            "<key>CFBundleShortVersionString</key><integer>1</"
                                            "integer>")),
              std::nullopt);
    EXPECT_EQ(ondara::cli::versionText("not a list"), std::nullopt);
}

// Where `ondara` is linked static it hands property lists to ondara-plist
// beside it: a copy without its twin reads the running system as before and
// says why a machine document cannot be read. A dynamic `ondara` (the
// sanitizer builds) reads the document itself.
TEST_F(OndaraBinary, StaticOndaraWithoutItsTwinSaysWhyItCannotReadAMachine) {
    const fs::path built = ondara::test::builtProgramPath(BuiltProgram::Ondara);
    const fs::path alone = directory_ / "ondara";
    fs::copy_file(built, alone);
    const bool linkedStatic =
        !(sizeof(void*) == 8 ? elfSection<Elf64_Ehdr, Elf64_Shdr>(fileBytes(alone), ".interp")
                             : elfSection<Elf32_Ehdr, Elf32_Shdr>(fileBytes(alone), ".interp"));
    const fs::path machine = directory_ / "machine.plist";
    std::ofstream(machine, std::ios::binary) << kMachineWithoutSensors;
    const ondara::test::Environment environment{{"ONDARA_MACHINE", machine.string()}};

    const ProgramRun run = ondara::test::runProgram(alone.string(), {"-a"}, environment);
    if (linkedStatic) {
        EXPECT_EQ(run.status, 3);
        EXPECT_EQ(run.err, "ondara: " + machine.string() +
                               ": cannot start ondara-plist to read property lists: No such file "
                               "or directory\n");
    } else {
        EXPECT_EQ(run.status, 2) << run.err;
    }
    EXPECT_EQ(run.out, "");

    // Beside the built one, the twin answers as `ondara` would.
    const ProgramRun twin = runWithMachine(kMachineWithoutSensors, {"-a"});
    EXPECT_EQ(twin.status, 2);
    EXPECT_EQ(twin.err, "This computer does not have any accessible hardware sensors.\n");
}

TEST_F(OndaraBinary, MalformedMachineDocumentGivesOneLineError) {
    const char* documents[] = {
        "",
        "not a property list",
        R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict><key>IORegistry</key>)",
        "bplist00\xff\xff\xff\xff",
    };
    for (const char* document : documents) {
        const ProgramRun result = runWithMachine(document, {"-a"});
        EXPECT_EQ(result.status, 3) << document;
        EXPECT_TRUE(result.err.starts_with("ondara: ")) << result.err;
        ASSERT_FALSE(result.err.empty());
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
        EXPECT_EQ(result.out, "") << document;
    }
}

} // namespace
