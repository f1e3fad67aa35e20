// Linked into the static `ondara` in place of platform/PropertyListLibrary.cpp.
// A static program cannot load libplist (Debian ships it only as a shared
// library, and a static program that opens shared ones carries two C
// libraries). Reading the running system rarely needs a property list, so
// this `ondara` starts as a small static program, and the first time a
// property list is asked for (a simulated machine, the S.M.A.R.T. tables,
// --version) it hands the whole run to its dynamically linked twin
// `ondara-plist`, built from the same sources, with the same arguments and
// environment. Nothing has been printed by then: main writes its output when
// the run is over.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/PropertyListLibrary.h"

namespace ondara::platform {

namespace {

// The folder of the running program, with its trailing slash.
std::string programFolder() {
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        return {};
    }
    const std::string program(path, static_cast<size_t>(length));
    return program.substr(0, program.rfind('/') + 1);
}

// This run's arguments, argv[0] included, as the kernel keeps them.
std::vector<std::string> commandLine() {
    std::vector<std::string> arguments;
    const int file = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        return arguments;
    }
    std::string text;
    char buffer[4096];
    constexpr size_t kLimit = size_t{1} << 20;
    for (ssize_t count; text.size() < kLimit && (count = read(file, buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<size_t>(count));
    }
    close(file);
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\0', start);
        arguments.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return arguments;
}

// Why the twin could not be started: tried once.
std::string handOverToTwin() {
    auto arguments = commandLine();
    if (arguments.empty()) {
        arguments.emplace_back("ondara");
    }
    std::vector<char*> argv;
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    // Beside this program in the build tree, in the package's own folder once installed.
    const std::string folder = programFolder();
    int reason = ENOENT;
    for (const char* relative : {"ondara-plist", ONDARA_TWIN_FROM_BINDIR}) {
        const std::string twin = folder + relative;
        execv(twin.c_str(), argv.data());
        if (errno != ENOENT) {
            reason = errno;
        }
    }
    return std::string("cannot start ondara-plist to read property lists: ") +
           std::strerror(reason);
}

} // namespace

void* propertyListLibrary(std::string* problem) {
    static const std::string failure = handOverToTwin();
    if (problem) {
        *problem = failure;
    }
    return nullptr;
}

void* propertyListFunction(const char*) {
    return nullptr;
}

} // namespace ondara::platform
