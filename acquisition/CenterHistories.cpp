#include "acquisition/CenterHistories.h"

#include "sensors/PrintableText.h"
#include "sensors/SystemLog.h"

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

bool CenterHistories::load(Date now) {
    if (!file_.load(serialNumber_, now, histories_)) {
        return false; // the file has logged why
    }
    // A history kept at another period than the timer's would lose its time
    // line with every sample, and one of another size could make an answer
    // too large for a message: they start afresh, as on a change of period.
    std::erase_if(histories_, [this](const auto& entry) {
        return entry.second.timeDelta() != period_ ||
               entry.second.valueCount() != KTRSensorHistory::kLongTermValueCount;
    });
    loaded_ = true;
    ++updateCount_;
    return true;
}

std::function<bool()> CenterHistories::saveJob(Date now) const {
    if (!loaded_) {
        return [path = file_.path()] {
            systemLog("KTRSensorHistoryFile: did not save %s: it has not been read yet\n",
                      printableText(path).c_str());
            return false;
        };
    }
    return [file = file_, serialNumber = serialNumber_, histories = histories_, now] {
        return static_cast<bool>(file.save(serialNumber, histories, now));
    };
}

void CenterHistories::record(const CenterSensors& sensors, Date now) {
    if (!loaded_ && load(now)) {
        synchronizeWith(sensors, now);
    }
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
