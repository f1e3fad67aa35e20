#include "client/SensorHistoryRing.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "sensors/KTRSensorTypes.h"

namespace ondara {

std::optional<SensorHistoryRing>
SensorHistoryRing::initWithValueCount(uint32_t valueCount, double timeDelta, double now) {
    if (valueCount == 0 || !(timeDelta > 0.0) || valueCount > uint32_t(INT32_MAX)) {
        return std::nullopt;
    }
    return SensorHistoryRing(valueCount, timeDelta, now);
}

std::optional<SensorHistoryRing> SensorHistoryRing::withValues(std::vector<int32_t> values,
                                                               double timeDelta,
                                                               int32_t currentIndex,
                                                               double currentTime) {
    if (values.size() > size_t(INT32_MAX) || currentIndex < 0 ||
        size_t(currentIndex) >= values.size() || !(timeDelta > 0.0)) {
        return std::nullopt;
    }
    SensorHistoryRing ring(0, timeDelta, currentTime);
    ring.rawValueBuffer_ = std::move(values);
    ring.currentIndex_ = currentIndex;
    return ring;
}

void SensorHistoryRing::advance() {
    currentIndex_ = (uint32_t(currentIndex_) + 1 == valueCount()) ? 0 : currentIndex_ + 1;
}

void SensorHistoryRing::setPresentRawValue(int32_t value, double now) {
    const double elapsed = now - currentTime_;
    if (!(elapsed >= 0.0)) {
        return;
    }
    if (elapsed >= 2.0 * timeDelta_) {
        const double missed = std::ceil(elapsed / timeDelta_);
        discardOldestValuesWithCount(missed >= double(std::numeric_limits<uint32_t>::max())
                                         ? std::numeric_limits<uint32_t>::max()
                                         : uint32_t(missed));
    }
    advance();
    rawValueBuffer_[size_t(currentIndex_)] = value;
    currentTime_ = now;
}

void SensorHistoryRing::discardAllValues() {
    std::fill(rawValueBuffer_.begin(), rawValueBuffer_.end(), KTRNoRawValue);
}

void SensorHistoryRing::discardOldestValuesWithCount(uint32_t count) {
    for (uint32_t slot = 0, end = std::min(count, valueCount()); slot < end; ++slot) {
        advance();
        rawValueBuffer_[size_t(currentIndex_)] = KTRNoRawValue;
    }
}

std::vector<int32_t> SensorHistoryRing::valuesOldestFirst() const {
    std::vector<int32_t> values;
    values.reserve(rawValueBuffer_.size());
    for (uint32_t step = 1; step <= valueCount(); ++step) {
        values.push_back(rawValueBuffer_[(size_t(currentIndex_) + step) % valueCount()]);
    }
    return values;
}

} // namespace ondara
