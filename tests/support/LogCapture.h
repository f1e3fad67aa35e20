#pragma once

#include <string>
#include <vector>

#include "sensors/SystemLog.h"

namespace ondara::test {

// Collects the system log lines written while it lives.
class LogCapture {
  public:
    LogCapture() {
        previous_ = setSystemLogSink([this](const std::string& line) { lines_.push_back(line); });
    }
    ~LogCapture() { setSystemLogSink(previous_); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<std::string>& lines() const { return lines_; }
    void clear() { lines_.clear(); }
    bool contains(const std::string& part) const {
        for (const auto& line : lines_) {
            if (line.find(part) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

  private:
    std::vector<std::string> lines_;
    SystemLogSink previous_;
};

} // namespace ondara::test
