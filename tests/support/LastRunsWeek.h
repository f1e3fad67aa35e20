#pragma once

#include <chrono>
#include <string>

#include "acquisition/KTRSensorHistoryFile.h"
#include "sensors/KTRSensor.h"

namespace ondara::test {

// The histories an earlier run of a center left in its history file: for
// every sensor of `sensors`, a week at a period of a minute whose last half
// hour before `now` holds a value a minute, 130 the oldest, 101 the newest.
inline KTRSensorHistoryFile::SensorHistories lastRunsWeek(const KTRSensorList& sensors,
                                                          KTRSensorHistory::Date now) {
    KTRSensorHistoryFile::SensorHistories week;
    for (const auto& sensor : sensors) {
        auto history =
            KTRSensorHistory::initWithValueCount(10080, 60.0, now - std::chrono::minutes(31))
                .value();
        for (int minute = 30; minute >= 1; --minute) {
            history.setPresentRawValue(100 + minute, now - std::chrono::minutes(minute));
        }
        week.emplace(sensor->uniqueIdentifier(), std::move(history));
    }
    return week;
}

// Whether the values of one history (a vector, a Cap'n Proto list) hold that
// half hour.
template <class Values> bool holdLastRunsHalfHour(const Values& values) {
    bool newest = false, oldest = false;
    for (const int32_t value : values) {
        newest = newest || value == 101;
        oldest = oldest || value == 130;
    }
    return newest && oldest;
}

} // namespace ondara::test
