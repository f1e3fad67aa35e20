#include "history/HistorySeries.h"

#include <algorithm>
#include <cmath>

namespace ondara::history {

void appendSlots(const SensorHistoryRing& ring, double after, double until, RawSeries& series) {
    const double newest = ring.currentTime();
    const double period = ring.timeDelta();
    const uint32_t count = ring.valueCount();
    if (!(after < until) || !(newest > after)) {
        return;
    }
    // Slot k back from the newest was taken at newest - k * period.
    const double reach = std::ceil((newest - after) / period);
    const uint32_t steps = reach >= double(count) ? count : uint32_t(reach);
    const auto& values = ring.rawValueBuffer();
    for (uint32_t back = steps; back-- > 0;) {
        const double time = newest - double(back) * period;
        if (time <= after || time > until) {
            continue;
        }
        const uint32_t slot = (uint32_t(ring.currentIndex()) + count - back % count) % count;
        series.times.push_back(time);
        series.rawValues.push_back(values[slot]);
    }
}

RawSeries seriesOfSpan(HistorySpan span, double now, const HistorySources& sources) {
    RawSeries series;
    const double from = now - spanSeconds(span);
    const bool polls = span == HistorySpan::tenMinutes && sources.shortTerm != nullptr;
    const double since = polls ? sources.shortTermSince : std::numeric_limits<double>::infinity();
    if (sources.longTerm != nullptr && since > from) {
        // Up to, but not at, the client's first poll.
        appendSlots(*sources.longTerm, from, std::min(now, std::nextafter(since, from)), series);
    }
    if (polls && since <= now) {
        appendSlots(*sources.shortTerm, std::max(from, std::nextafter(since, from)), now, series);
    }
    return series;
}

} // namespace ondara::history
