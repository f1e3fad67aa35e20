#include "tests/support/DaemonProcess.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/ProgramRunner.h"

namespace ondara::test {

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(5);

} // namespace

DaemonProcess::DaemonProcess(BuiltProgram program, const std::vector<std::string>& arguments,
                             const std::vector<std::pair<std::string, std::string>>& environment)
    : DaemonProcess(builtProgramPath(program).string(), arguments, environment) {}

DaemonProcess::DaemonProcess(const std::string& path, const std::vector<std::string>& arguments,
                             const std::vector<std::pair<std::string, std::string>>& environment) {
    char directoryTemplate[] = "/tmp/ondara-daemon-XXXXXX";
    directory_ = mkdtemp(directoryTemplate);
    pid_ = spawnProgram(path, arguments, environment, directory_ / "out", directory_ / "err");
}

DaemonProcess::~DaemonProcess() {
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
}

std::string DaemonProcess::contentsOf(const char* name) const {
    std::ifstream file(directory_ / name, std::ios::binary);
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

bool DaemonProcess::waitFor(const char* name, const std::string& text,
                            std::chrono::milliseconds limit) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (contentsOf(name).find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    return true;
}

std::optional<unsigned> DaemonProcess::announcedPort(std::chrono::milliseconds limit) const {
    if (!waitForOutput("on port ", limit)) {
        return std::nullopt;
    }
    const std::string output = errorOutput();
    return static_cast<unsigned>(
        std::strtoul(output.c_str() + output.find("on port ") + 8, nullptr, 10));
}

void DaemonProcess::sendSignal(int signal) const {
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, signal);
    }
}

std::optional<int> DaemonProcess::waitForExit(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            reaped_ = true;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (done < 0 || std::chrono::steady_clock::now() >= end) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
}

} // namespace ondara::test
