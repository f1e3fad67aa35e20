#include "daemon/CachedMetricsText.h"

#include <algorithm>

#include "readings/ReadingsOpenMetrics.h"

namespace ondara::daemon {

CachedMetricsText::CachedMetricsText(const kj::MonotonicClock& clock, kj::Duration interval,
                                     Reader read, ClientCount clients,
                                     const kj::MonotonicClock& stopwatch)
    : clock_(clock), stopwatch_(stopwatch), interval_(interval), read_(std::move(read)),
      clients_(std::move(clients)) {}

std::string CachedMetricsText::text() {
    const kj::TimePoint now = clock_.now();
    if (!readAt_ || now - *readAt_ >= interval_) {
        const kj::TimePoint started = stopwatch_.now();
        const readings::MachineReadings machine = read_();
        took_ = stopwatch_.now() - started;
        families_ = readings::openMetricsFamilies(machine);
        anyValue_ = std::any_of(machine.sensors.begin(), machine.sensors.end(),
                                [](const auto& sensor) { return sensor.value.has_value(); });
        readAt_ = now;
    }
    return families_ +
           readings::openMetricsGauge("ondara_up", "",
                                      "Whether the last reading of the sensors gave any value.",
                                      anyValue_ ? 1 : 0) +
           readings::openMetricsGauge("ondara_scrape_duration_seconds", "seconds",
                                      "How long the last reading of the sensors took.",
                                      double(took_ / kj::NANOSECONDS) / 1e9) +
           readings::openMetricsGauge("ondara_clients_connected", "",
                                      "Clients connected to this computer's acquisition center.",
                                      double(clients_())) +
           std::string(readings::kOpenMetricsEnd);
}

} // namespace ondara::daemon
