#include "messaging/RepeatingTimer.h"

#include <algorithm>
#include <cstdint>

namespace ondara::acquisition {

namespace {

struct Repetition {
    kj::Timer& timer;
    kj::Duration period;
    kj::Function<kj::Promise<void>()> tick;

    kj::Promise<void> next() {
        return timer.afterDelay(period).then([this] { return tick(); }).then([this] {
            return next();
        });
    }
};

} // namespace

kj::Promise<void> repeatEvery(kj::Timer& timer, kj::Duration period,
                              kj::Function<kj::Promise<void>()> tick) {
    auto repetition = kj::heap<Repetition>(Repetition{timer, period, kj::mv(tick)});
    auto promise = repetition->next();
    return promise.attach(kj::mv(repetition));
}

kj::Duration durationFromSeconds(double seconds) {
    constexpr double kLongest = 100.0 * 365.25 * 24 * 3600;
    if (!(seconds > 0.0)) {
        return 0 * kj::NANOSECONDS;
    }
    const double bounded = std::min(seconds, kLongest);
    return int64_t(bounded * 1e9) * kj::NANOSECONDS;
}

} // namespace ondara::acquisition
