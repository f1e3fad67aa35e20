#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "client/SensorHistoryRing.h"
#include "history/HistorySpan.h"

namespace ondara::history {

// One sensor's raw readings over a stretch of time, oldest first: the time of
// each slot (seconds since 1970) and what it holds (-1: no reading).
struct RawSeries {
    std::vector<double> times;
    std::vector<int32_t> rawValues;

    size_t size() const { return times.size(); }
    friend bool operator==(const RawSeries&, const RawSeries&) = default;
};

// Appends the slots of `ring` whose times t lie in after < t <= until, oldest
// first. A ring's slots are one period apart, back from its newest value.
void appendSlots(const SensorHistoryRing& ring, double after, double until, RawSeries& series);

// Where the readings of a span come from: the center's long-term history and
// the short-term one of a client that has been polling since
// `shortTermSince` (infinity: no client polls). Either ring may be missing.
struct HistorySources {
    const SensorHistoryRing* longTerm = nullptr;
    const SensorHistoryRing* shortTerm = nullptr;
    double shortTermSince = std::numeric_limits<double>::infinity();
};

// The readings of the `span` up to `now`. The day and the week, and the hour,
// are the long-term history's. The ten minutes are the client's own polls
// from when it began polling, and before that (a window just opened, a
// command that does not poll) the long-term history's minutes: the slots of a
// short-term history older than its client's first poll are no missing
// readings, only readings nobody took.
RawSeries seriesOfSpan(HistorySpan span, double now, const HistorySources& sources);

} // namespace ondara::history
