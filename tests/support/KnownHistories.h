#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "acquisition/KTRSensorHistory.h"
#include "acquisition/KTRSensorHistoryFile.h"

namespace ondara::test {

// A sensor's week of one-minute readings as a test knows it: the raw value
// `minutesBack` minutes before the newest one (-1: missing).
struct KnownHistory {
    std::string identifier;
    std::function<int32_t(uint32_t minutesBack)> rawValue;
};

// The history file of a center in `folder`, holding for the computer
// `serialNumber` a week of each known history, the newest value taken at
// `newest`. Throws when it cannot be written.
inline void writeKnownHistories(const std::string& folder, const std::string& serialNumber,
                                const std::vector<KnownHistory>& known,
                                std::chrono::system_clock::time_point newest) {
    constexpr uint32_t kMinutes = KTRSensorHistory::kLongTermValueCount;
    KTRSensorHistoryFile::SensorHistories histories;
    for (const auto& each : known) {
        auto history = *KTRSensorHistory::initWithValueCount(
            kMinutes, 60, newest - std::chrono::minutes(kMinutes));
        for (uint32_t back = kMinutes; back-- > 0;) {
            history.setPresentRawValue(each.rawValue(back), newest - std::chrono::minutes(back));
        }
        histories.emplace(each.identifier, std::move(history));
    }
    if (!KTRSensorHistoryFile(folder).save(serialNumber, histories, newest)) {
        throw std::runtime_error("cannot write the history file in " + folder);
    }
}

} // namespace ondara::test
