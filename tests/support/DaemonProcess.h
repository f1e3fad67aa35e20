#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/ProgramRunner.h"

namespace ondara::test {

// A program of the build tree running in the background (ondarad,
// OndaraLite), with its two outputs collected in files. Killed when dropped.
class DaemonProcess {
  public:
    DaemonProcess(BuiltProgram program, const std::vector<std::string>& arguments,
                  const std::vector<std::pair<std::string, std::string>>& environment = {});
    // The same for a program given by its path.
    DaemonProcess(const std::string& path, const std::vector<std::string>& arguments,
                  const std::vector<std::pair<std::string, std::string>>& environment = {});
    ~DaemonProcess();
    DaemonProcess(const DaemonProcess&) = delete;
    DaemonProcess& operator=(const DaemonProcess&) = delete;

    pid_t pid() const { return pid_; }
    // Everything it wrote to standard error (standard output) so far.
    std::string errorOutput() const { return contentsOf("err"); }
    std::string standardOutput() const { return contentsOf("out"); }
    // Waits until standard error (standard output) holds `text`, for at most `limit`.
    bool waitForOutput(const std::string& text,
                       std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
        return waitFor("err", text, limit);
    }
    bool waitForStandardOutput(const std::string& text,
                               std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
        return waitFor("out", text, limit);
    }
    // The number after "on port " in its output, once it appeared.
    std::optional<unsigned>
    announcedPort(std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

    void sendSignal(int signal) const;
    // The exit status once it exited within `limit` (-1: ended by a signal).
    std::optional<int> waitForExit(std::chrono::milliseconds limit);

  private:
    std::string contentsOf(const char* name) const;
    bool waitFor(const char* name, const std::string& text, std::chrono::milliseconds limit) const;

    pid_t pid_ = -1;
    bool reaped_ = false;
    std::filesystem::path directory_;
};

} // namespace ondara::test
