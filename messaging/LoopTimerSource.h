#pragma once

#include <kj/async-io.h>
#include <kj/timer.h>

#include <functional>

namespace ondara {

// Where a thread of the client library takes the timer of its event loop:
// called once on that thread, after the loop is set up. An empty source
// gives the loop's own clock; tests hand out timers that they move by hand.
// The timer must outlive the thread's loop.
using LoopTimerSource = std::function<kj::Timer&(kj::AsyncIoContext&)>;

inline kj::Timer& timerFromSource(const LoopTimerSource& source, kj::AsyncIoContext& io) {
    return source ? source(io) : io.provider->getTimer();
}

} // namespace ondara
