#include "acquisition/CenterHistories.h"

namespace ondara::acquisition {

void CenterHistories::synchronizeWith(const CenterSensors& sensors, Date now) {
    for (const auto& entry : sensors.dictionary()) {
        if (!histories_.contains(entry.first)) {
            if (auto history = KTRSensorHistory::initWithValueCount(
                    KTRSensorHistory::kLongTermValueCount, period_, now)) {
                histories_.emplace(entry.first, std::move(*history));
            }
        }
    }
    std::erase_if(histories_, [&sensors](const auto& entry) {
        return !sensors.dictionary().contains(entry.first);
    });
}

void CenterHistories::load(Date now) {
    histories_ = file_.load(serialNumber_, now);
    // A history kept at another period than the timer's would lose its time
    // line with every sample: it starts afresh, as on a change of period.
    std::erase_if(histories_,
                  [this](const auto& entry) { return entry.second.timeDelta() != period_; });
    ++updateCount_;
}

ondara::platform::SaveResult CenterHistories::save(Date now) const {
    return file_.save(serialNumber_, histories_, now);
}

void CenterHistories::record(const CenterSensors& sensors, Date now) {
    for (const auto& [identifier, sensor] : sensors.dictionary()) {
        const auto history = histories_.find(identifier);
        if (history != histories_.end()) {
            history->second.setPresentRawValue(sensors.currentRawValue(identifier, *sensor), now);
        }
    }
    ++updateCount_;
}

bool CenterHistories::setPeriod(double seconds, const CenterSensors& sensors, Date now) {
    if (!(seconds >= 1.0) || seconds == period_) {
        return false;
    }
    period_ = seconds;
    histories_.clear();
    synchronizeWith(sensors, now);
    return true;
}

} // namespace ondara::acquisition
