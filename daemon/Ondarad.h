#pragma once

#include "daemon/OndaradOptions.h"

namespace ondara::daemon {

// Exit statuses of ondarad (from sysexits.h).
constexpr int kExitUsage = 64;         // unusable arguments
constexpr int kExitUnavailable = 69;   // the port could not be opened
constexpr int kExitSoftware = 70;      // ended by a simulated failure
constexpr int kExitConfiguration = 78; // the machine cannot be read

// Runs one acquisition center in remote operation on this thread, vends it on
// TCP and advertises it, until SIGTERM or SIGINT; answers the exit status.
// The two signals must have been captured (kj::UnixEventPort::captureSignal)
// before any thread started.
int runOndarad(const OndaradOptions& options);

} // namespace ondara::daemon
