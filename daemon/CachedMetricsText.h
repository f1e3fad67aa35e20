#pragma once

#include <kj/time.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "readings/SensorReadings.h"

namespace ondara::daemon {

// The answer to monitoring systems that scrape ondarad: the readings, read
// afresh at most once per interval however many scrapers ask (a scrape within
// the interval gets the last reading), followed by ondarad's own health, as
// exporters tell theirs: whether the last reading gave any value
// ("ondara_up"), how long it took ("ondara_scrape_duration_seconds") and how
// many clients are connected now ("ondara_clients_connected").
class CachedMetricsText {
  public:
    using Reader = std::function<readings::MachineReadings()>;
    using ClientCount = std::function<size_t()>;

    // `clock` spaces the readings; `stopwatch` times them.
    CachedMetricsText(const kj::MonotonicClock& clock, kj::Duration interval, Reader read,
                      ClientCount clients,
                      const kj::MonotonicClock& stopwatch = kj::systemPreciseMonotonicClock());

    // A whole exposition in the OpenMetrics text format.
    std::string text();

  private:
    const kj::MonotonicClock& clock_;
    const kj::MonotonicClock& stopwatch_;
    kj::Duration interval_;
    Reader read_;
    ClientCount clients_;
    std::optional<kj::TimePoint> readAt_;
    // Of the last reading.
    std::string families_;
    bool anyValue_ = false;
    kj::Duration took_ = 0 * kj::SECONDS;
};

} // namespace ondara::daemon
