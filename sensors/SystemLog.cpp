#include "sensors/SystemLog.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace ondara {

namespace {
// Never destroyed: detached threads (a capture thread still connecting) may
// log while the process runs its exit handlers.
std::mutex& sinkMutex = *new std::mutex;
SystemLogSink& currentSink = *new SystemLogSink;

void writeToStandardError(const std::string& line) {
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

bool connects(const sockaddr_un& address, int type) {
    const int socket = ::socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
    if (socket < 0) {
        return false;
    }
    const bool connected =
        ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(socket);
    return connected;
}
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

LogDestination logDestinationFor(std::string_view request, bool systemLoggerListens) {
    if (request == "stderr") {
        return LogDestination::StandardError;
    }
    if (request == "syslog" || systemLoggerListens) {
        return LogDestination::SystemLog;
    }
    return LogDestination::StandardError;
}

bool systemLoggerListens(const std::string& socketPath) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    // The C library's syslog tries a datagram socket first, then a stream.
    return connects(address, SOCK_DGRAM) || connects(address, SOCK_STREAM);
}

void sendDiagnosticsTo(LogDestination destination) {
    setSystemLogSink(destination == LogDestination::StandardError
                         ? SystemLogSink(writeToStandardError)
                         : SystemLogSink());
}

void chooseDiagnosticsDestination(const char* request) {
    const std::string_view requested = request ? request : "";
    // An explicit request needs no look at the logger's socket.
    if (requested == "stderr" || requested == "syslog") {
        sendDiagnosticsTo(logDestinationFor(requested, true));
        return;
    }
    // Most runs log nothing: the socket is looked at with the first message,
    // not at every start.
    const std::string kept(requested);
    setSystemLogSink([kept](const std::string& line) {
        static const LogDestination destination = logDestinationFor(kept, systemLoggerListens());
        if (destination == LogDestination::StandardError) {
            writeToStandardError(line);
        } else {
            syslog(LOG_NOTICE, "%s", line.c_str());
        }
    });
}

} // namespace ondara
