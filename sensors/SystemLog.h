#pragma once

#include <functional>
#include <string>

namespace ondara {

// Diagnostics of the sensor library: single lines ending in a line feed,
// most beginning with the class name and a colon. They go to the system log
// (syslog) unless a program or a test sends them elsewhere.
[[gnu::format(printf, 1, 2)]] void systemLog(const char* format, ...);

using SystemLogSink = std::function<void(const std::string& line)>;
// Replaces where diagnostics go; an empty sink restores the system log.
// Returns the previous sink.
SystemLogSink setSystemLogSink(SystemLogSink sink);

} // namespace ondara
