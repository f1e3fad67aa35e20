#pragma once

#include <kj/async-io.h>
#include <kj/timer.h>

#include <functional>

namespace ondara {

// Where a thread of the client library takes the timer of its event loop:
// called once on that thread, after the loop is set up. The thread keeps
// what it is given and drops it, on that thread, before its loop. An empty
// source gives the loop's own clock; tests hand out timers that they move by
// hand.
using LoopTimerSource = std::function<kj::Own<kj::Timer>(kj::AsyncIoContext&)>;

inline kj::Own<kj::Timer> timerFromSource(const LoopTimerSource& source, kj::AsyncIoContext& io) {
    if (source) {
        return source(io);
    }
    return kj::Own<kj::Timer>(&io.provider->getTimer(), kj::NullDisposer::instance);
}

} // namespace ondara
