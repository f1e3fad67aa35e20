#pragma once

#include <kj/async.h>
#include <kj/function.h>
#include <kj/timer.h>

namespace ondara::acquisition {

// Runs `tick` every `period` on the timer's loop, each time after the last
// tick's work has finished, until the returned promise is dropped.
kj::Promise<void> repeatEvery(kj::Timer& timer, kj::Duration period,
                              kj::Function<kj::Promise<void>()> tick);

// A period given in seconds, cut to a hundred years so that no setting can
// overflow the clock.
kj::Duration durationFromSeconds(double seconds);

} // namespace ondara::acquisition
