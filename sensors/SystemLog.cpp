#include "sensors/SystemLog.h"

#include <syslog.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace ondara {

namespace {
std::mutex sinkMutex;
SystemLogSink currentSink;
} // namespace

SystemLogSink setSystemLogSink(SystemLogSink sink) {
    std::lock_guard lock(sinkMutex);
    std::swap(currentSink, sink);
    return sink;
}

void systemLog(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    char buffer[2048];
    std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    std::lock_guard lock(sinkMutex);
    if (currentSink) {
        currentSink(buffer);
    } else {
        syslog(LOG_NOTICE, "%s", buffer);
    }
}

} // namespace ondara
