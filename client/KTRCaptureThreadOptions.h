#pragma once

#include <memory>

#include "acquisition/KTRServiceContext.h"
#include "client/RawValueMailbox.h"
#include "messaging/LoopTimerSource.h"
#include "platform/Clock.h"

// How a capture thread and the local center it starts behave. Programs keep
// the defaults; tests move the thread's clock by hand and shorten what the
// local center's failure simulation does.
struct KTRCaptureThreadOptions {
    ondara::LoopTimerSource timerSource;
    // Dates the values of the short-term histories; unset: the system's clock.
    std::shared_ptr<const ondara::platform::Clock> clock;
    KTRServiceOptions localCenterOptions;
    // Where each poll's readings go for the creator, which takes them from
    // there on its own thread (its monitoring client in this process).
    // Unset: they travel as the one-way call captureThreadDidUpdateRawValues.
    std::shared_ptr<ondara::RawValueMailbox> rawValueMailbox;
};
