#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sensors/KTRSensorTypes.h"
#include "sensors/SequentialArchive.h"

// A ring of raw readings of one sensor, taken at a fixed period. The history
// knows the time of its newest value; slot currentIndex - k (modulo the
// capacity) holds the value of currentTime - k * timeDelta, and the slot after
// currentIndex is the oldest. Missing samples (the computer slept, the service
// was not running, the reading failed) are -1.
//
// The acquisition center keeps a week of long-term values per sensor and
// saves them; a capture thread keeps a short-term history per sensor. A
// history belongs to one thread: readers elsewhere get copies.
//
// The ring's memory grows as values arrive: a new history holds none, and
// the slots past the last one written read as -1 until a value reaches them,
// so a center with many sensors does not hold a week of -1 for each.
//
// Times are calendar times of the installed platform's clock, so that a
// saved history can be placed again after a restart; they are kept as seconds
// since 1970 in a double, as the file and the wire carry them. Every operation that
// needs "now" has a form that takes it, for callers that already read it.
class KTRSensorHistory {
  public:
    using Date = std::chrono::system_clock::time_point;

    static constexpr uint32_t kLongTermValueCount = 10080;
    static constexpr uint32_t kShortTermValueCount = 380;
    // The largest ring a decoder accepts (a year of minutes is 525600).
    static constexpr uint32_t kMaximumValueCount = uint32_t(1) << 22;

    // Two values a second apart, all -1, newest slot 0 taken now.
    KTRSensorHistory();
    // `count` values, all -1, newest slot 0 taken now; none when the count is
    // 0 (or above kMaximumValueCount) or the period is not a positive number.
    static std::optional<KTRSensorHistory> initWithValueCount(uint32_t count, double timeDelta);
    static std::optional<KTRSensorHistory> initWithValueCount(uint32_t count, double timeDelta,
                                                              Date now);

    // Appends the value taken now. A clock that went back drops the value; a
    // silence of two periods or more first writes -1 into the slots it left
    // empty; anything shorter advances by exactly one slot.
    void setPresentRawValue(int32_t value);
    void setPresentRawValue(int32_t value, Date now);
    // Every slot -1; the newest slot and its time stay.
    void discardAllValues();
    // Advances the ring by min(count, valueCount) slots, writing -1 into each;
    // the time of the newest value stays.
    void discardOldestValuesWithCount(uint32_t count);

    // The slots holding the values from `date` up to the newest, as inclusive
    // ranges oldest first: (start, end) or, when the range wraps,
    // (start, valueCount - 1, 0, end). Writes into `offsets` (at least four
    // places) and answers how many it wrote: 0, 2 or 4. 0 for no date, a date
    // after the newest value or before the oldest slot.
    int getBufferOffsetRangesForDate(std::optional<Date> date, std::span<int32_t> offsets) const;

    // Every slot's value, oldest slot or not: slot k at index k.
    std::vector<int32_t> rawValueBuffer() const;
    // The slots that hold memory, from slot 0: all of them once values
    // have gone round the ring (or it was loaded).
    std::span<const int32_t> storedRawValues() const { return stored_; }
    int32_t rawValueAt(uint32_t slot) const {
        return slot < stored_.size() ? stored_[slot] : KTRNoRawValue;
    }
    // Hands the ring's room over to a history about to take its place; this
    // one is left without values, fit only to be dropped.
    std::vector<int32_t> releaseRawValueBuffer() { return std::move(stored_); }
    uint32_t valueCount() const { return valueCount_; }
    double timeDelta() const { return timeDelta_; }
    int32_t currentIndex() const { return currentIndex_; }
    Date currentTime() const;
    // The newest value.
    int32_t presentRawValue() const { return rawValueAt(uint32_t(currentIndex_)); }

    std::string description() const;

    // The sequential coding: capacity, period, the values (little-endian
    // 32-bit words in one data item), newest slot, time of the newest value
    // (seconds since 1970).
    void encodeWithCoder(ondara::ArchiveWriter& coder) const;
    // The same record with the values left where they are, for a history
    // whose values can stay in place (its ring full, on a little-endian
    // processor): only their data item's tag and length are written, and
    // `placeValues` is told the position in the archive where the bytes of
    // storedRawValues() belong.
    bool valuesCanStayInPlace() const;
    void encodeWithCoder(ondara::ArchiveWriter& coder,
                         const std::function<void(size_t position)>& placeValues) const;
    // Throws ArchiveError for input that is not such a record; none for a
    // record that holds no usable history (a capacity of 0 or out of range, a
    // period that is not a positive number, a newest slot outside the ring, a
    // time that is not a date). What it answers is moved to `now`: the time
    // spent away shows as -1 slots (adjustedToDate).
    static std::optional<KTRSensorHistory> initWithCoder(ondara::ArchiveReader& coder, Date now);
    static std::optional<KTRSensorHistory> initWithCoder(ondara::ArchiveReader& coder);

    // A history made of decoded fields (from a file or the wire), checked as
    // initWithCoder checks them, and moved to `now`.
    static std::optional<KTRSensorHistory> fromFields(std::vector<int32_t> values, double timeDelta,
                                                      int32_t currentIndex, double secondsSince1970,
                                                      Date now);

    // A saved history brought to `now`: when more than a period has passed
    // since its newest value, its time becomes `now` and
    // min(trunc(elapsed / period), valueCount) of its oldest values are
    // discarded, so a history older than its whole span comes back all -1.
    // One dated after `now` (the clock went back) takes `now` as its time.
    void adjustToDate(Date now);

    // Seconds since 1970 of a date, and the date of such seconds (none when
    // they are not a number or outside the dates a Date holds).
    static double secondsSince1970(Date date);
    static std::optional<Date> dateFromSecondsSince1970(double seconds);

    // Equal in every slot, however much memory each holds.
    friend bool operator==(const KTRSensorHistory&, const KTRSensorHistory&);

  private:
    KTRSensorHistory(uint32_t count, double timeDelta, double secondsSince1970);
    void store(uint32_t slot, int32_t value);
    void releaseUnreachedSlots();

    double timeDelta_;
    uint32_t valueCount_;
    // Slots 0 to size - 1; the others are -1.
    std::vector<int32_t> stored_;
    int32_t currentIndex_ = 0;
    // Kept as it travels and is saved, so that a copy compares equal.
    double currentTime_;
};

// The calendar time of the installed platform's clock.
KTRSensorHistory::Date KTRSensorHistoryNow();
