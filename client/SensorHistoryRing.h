#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace ondara {

// A ring of raw readings of one sensor at a fixed period: the capture
// thread's short-term histories and the client's copies of the center's
// long-term ones, with the content of the wire's KTRSensorHistory
// (SensorHistoryRingWire.h carries it across; the rules for appending: a gap of two periods or more
// shows as missing values, -1). Times are seconds since 1970. A plain value: copy it freely.
class SensorHistoryRing {
  public:
    // None when the count is 0 or the period is not above 0.
    static std::optional<SensorHistoryRing> initWithValueCount(uint32_t valueCount,
                                                               double timeDelta, double now);
    // A ring holding `values`, its newest at `currentIndex`; none when they
    // break the ring's rules (no values, a period not above 0, an index
    // outside them).
    static std::optional<SensorHistoryRing> withValues(std::vector<int32_t> values,
                                                       double timeDelta, int32_t currentIndex,
                                                       double currentTime);

    // Appends the value taken at `now`; a time before the newest value's is
    // dropped.
    void setPresentRawValue(int32_t value, double now);
    // Every slot reads -1; the time line stays.
    void discardAllValues();
    // Advances the ring by min(count, valueCount) slots of -1.
    void discardOldestValuesWithCount(uint32_t count);

    uint32_t valueCount() const { return uint32_t(rawValueBuffer_.size()); }
    double timeDelta() const { return timeDelta_; }
    const std::vector<int32_t>& rawValueBuffer() const { return rawValueBuffer_; }
    int32_t currentIndex() const { return currentIndex_; }
    double currentTime() const { return currentTime_; }
    // The ring from its oldest slot to its newest.
    std::vector<int32_t> valuesOldestFirst() const;

    friend bool operator==(const SensorHistoryRing&, const SensorHistoryRing&) = default;

  private:
    SensorHistoryRing(uint32_t valueCount, double timeDelta, double now)
        : timeDelta_(timeDelta), rawValueBuffer_(valueCount, -1), currentTime_(now) {}
    void advance();

    double timeDelta_;
    std::vector<int32_t> rawValueBuffer_;
    int32_t currentIndex_ = 0;
    double currentTime_;
};

} // namespace ondara
