#pragma once

#include "acquisition/KTRServiceContext.h"
#include "messaging/LoopTimerSource.h"

// How a capture thread and the local center it starts behave. Programs keep
// the defaults; tests move the thread's clock by hand and shorten what the
// local center's failure simulation does.
struct KTRCaptureThreadOptions {
    ondara::LoopTimerSource timerSource;
    KTRServiceOptions localCenterOptions;
};
