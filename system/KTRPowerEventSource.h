#pragma once

#include <kj/async.h>
#include <kj/function.h>

// Told of every sleep (true) and wake (false) of the computer, on the thread
// that opened the source. The computer goes to sleep only when the promise
// returned for a sleep event has resolved (or the system's own limit passed).
using KTRPowerEventHandler = kj::Function<kj::Promise<void>(bool sleeping)>;

// A registration for the computer's power events; destroying it ends the
// registration and lets the computer sleep without waiting for this process.
class KTRPowerEventSource {
  public:
    virtual ~KTRPowerEventSource() noexcept(false) = default;
};
