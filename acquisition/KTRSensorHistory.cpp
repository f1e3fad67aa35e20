#include "acquisition/KTRSensorHistory.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <ctime>

#include "platform/Platform.h"
#include "sensors/KTRSensor.h"
#include "sensors/StringFormat.h"

namespace {

using Date = KTRSensorHistory::Date;

// Dates that the clock's 64-bit nanoseconds hold (years 1678 to 2261).
constexpr double kLatestSeconds = 9.2e9;

double seconds(Date date) {
    return std::chrono::duration<double>(date.time_since_epoch()).count();
}

// Whole periods in `periods` (already rounded), as a slot count.
uint32_t slotCount(double periods) {
    if (!(periods > 0.0)) {
        return 0;
    }
    return periods >= 4294967295.0 ? UINT32_MAX : uint32_t(periods);
}

std::string dateText(Date date) {
    const std::time_t time = std::chrono::system_clock::to_time_t(date);
    std::tm parts{};
    char text[40] = "?";
    if (gmtime_r(&time, &parts) != nullptr) {
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &parts);
    }
    return text;
}

} // namespace

Date KTRSensorHistoryNow() {
    return ondara::platform::current()->clock().wallTime();
}

KTRSensorHistory::KTRSensorHistory() : KTRSensorHistory(2, 1.0, seconds(KTRSensorHistoryNow())) {}

KTRSensorHistory::KTRSensorHistory(uint32_t count, double timeDelta, double secondsSince1970)
    : timeDelta_(timeDelta), valueCount_(count), currentTime_(secondsSince1970) {}

std::vector<int32_t> KTRSensorHistory::rawValueBuffer() const {
    std::vector<int32_t> values(valueCount_, KTRNoRawValue);
    std::copy(stored_.begin(), stored_.end(), values.begin());
    return values;
}

bool operator==(const KTRSensorHistory& one, const KTRSensorHistory& other) {
    if (one.valueCount_ != other.valueCount_ || one.timeDelta_ != other.timeDelta_ ||
        one.currentIndex_ != other.currentIndex_ || one.currentTime_ != other.currentTime_) {
        return false;
    }
    const auto& shorter = one.stored_.size() <= other.stored_.size() ? one.stored_ : other.stored_;
    const auto& longer = &shorter == &one.stored_ ? other.stored_ : one.stored_;
    return std::equal(shorter.begin(), shorter.end(), longer.begin()) &&
           std::all_of(longer.begin() + ptrdiff_t(shorter.size()), longer.end(),
                       [](int32_t value) { return value == KTRNoRawValue; });
}

void KTRSensorHistory::store(uint32_t slot, int32_t value) {
    if (slot >= stored_.size()) {
        if (value == KTRNoRawValue) {
            return; // what the slot reads already
        }
        // Room for an hour of minutes first, doubled up to a page of values
        // at a time, never past the ring's size.
        constexpr size_t kFirst = 64;
        constexpr size_t kMostStep = 1024;
        if (slot >= stored_.capacity()) {
            const size_t capacity = stored_.capacity();
            stored_.reserve(std::min<size_t>(
                valueCount_,
                std::max<size_t>({slot + 1, kFirst, capacity + std::min(capacity, kMostStep)})));
        }
        stored_.resize(slot + 1, KTRNoRawValue);
    }
    stored_[slot] = value;
}

Date KTRSensorHistory::currentTime() const {
    return Date(std::chrono::round<Date::duration>(std::chrono::duration<double>(currentTime_)));
}

std::optional<KTRSensorHistory> KTRSensorHistory::initWithValueCount(uint32_t count,
                                                                     double timeDelta) {
    return initWithValueCount(count, timeDelta, KTRSensorHistoryNow());
}

std::optional<KTRSensorHistory> KTRSensorHistory::initWithValueCount(uint32_t count,
                                                                     double timeDelta, Date now) {
    if (count == 0 || count > kMaximumValueCount || !(timeDelta > 0.0) ||
        !std::isfinite(timeDelta)) {
        return std::nullopt;
    }
    return KTRSensorHistory(count, timeDelta, seconds(now));
}

void KTRSensorHistory::setPresentRawValue(int32_t value) {
    setPresentRawValue(value, KTRSensorHistoryNow());
}

void KTRSensorHistory::setPresentRawValue(int32_t value, Date now) {
    const double elapsed = seconds(now) - currentTime_;
    if (elapsed < 0.0) {
        return; // the clock went back: the time line stays as it is
    }
    if (elapsed >= 2.0 * timeDelta_) {
        discardOldestValuesWithCount(slotCount(std::ceil(elapsed / timeDelta_)));
    }
    currentIndex_ = int32_t((uint32_t(currentIndex_) + 1) % valueCount());
    store(uint32_t(currentIndex_), value);
    currentTime_ = seconds(now);
}

void KTRSensorHistory::discardAllValues() {
    std::fill(stored_.begin(), stored_.end(), KTRNoRawValue);
}

void KTRSensorHistory::discardOldestValuesWithCount(uint32_t count) {
    const uint32_t capacity = valueCount();
    const uint32_t steps = std::min(count, capacity);
    if (steps == capacity) {
        discardAllValues(); // a whole turn comes back to the same slot
        return;
    }
    uint32_t index = uint32_t(currentIndex_);
    for (uint32_t step = 0; step < steps; ++step) {
        index = index + 1 == capacity ? 0 : index + 1;
        store(index, KTRNoRawValue);
    }
    currentIndex_ = int32_t(index);
}

int KTRSensorHistory::getBufferOffsetRangesForDate(std::optional<Date> date,
                                                   std::span<int32_t> offsets) const {
    if (!date || offsets.size() < 4) {
        return 0;
    }
    const double periods = std::floor((currentTime_ - seconds(*date)) / timeDelta_);
    if (!(periods >= 0.0) || periods > double(valueCount())) {
        return 0;
    }
    const int64_t k = std::max<int64_t>(int64_t(periods), 1);
    const int64_t start = int64_t(currentIndex_) - k + 1;
    if (start >= 0) {
        offsets[0] = int32_t(start);
        offsets[1] = currentIndex_;
        return 2;
    }
    offsets[0] = int32_t(start + valueCount());
    offsets[1] = int32_t(valueCount() - 1);
    offsets[2] = 0;
    offsets[3] = currentIndex_;
    return 4;
}

void KTRSensorHistory::adjustToDate(Date now) {
    const double elapsed = seconds(now) - currentTime_;
    if (elapsed > timeDelta_) {
        currentTime_ = seconds(now);
        discardOldestValuesWithCount(slotCount(std::trunc(elapsed / timeDelta_)));
    } else if (elapsed < 0.0) {
        // Dated later than now: the clock went back since. Left there, the
        // history would take no value until the clock caught up.
        currentTime_ = seconds(now);
    }
}

std::string KTRSensorHistory::description() const {
    return ondara::formatString(
        "KTRSensorHistory: capacity %u values, time delta %f s, index %d for reading at %s (raw "
        "value %d)\n",
        valueCount(), timeDelta_, currentIndex_, dateText(currentTime()).c_str(),
        presentRawValue());
}

// ---- Coding ------------------------------------------------------------------------

double KTRSensorHistory::secondsSince1970(Date date) {
    return seconds(date);
}

std::optional<Date> KTRSensorHistory::dateFromSecondsSince1970(double since1970) {
    if (!(std::fabs(since1970) <= kLatestSeconds)) {
        return std::nullopt;
    }
    return Date(std::chrono::round<Date::duration>(std::chrono::duration<double>(since1970)));
}

bool KTRSensorHistory::valuesCanStayInPlace() const {
    return std::endian::native == std::endian::little && stored_.size() == valueCount_;
}

void KTRSensorHistory::encodeWithCoder(
    ondara::ArchiveWriter& coder, const std::function<void(size_t position)>& placeValues) const {
    coder.writeUInt32(valueCount());
    coder.writeDouble(timeDelta_);
    coder.writeDataHeader(uint32_t(stored_.size() * sizeof(int32_t)));
    placeValues(coder.bytes().size());
    coder.writeInt32(currentIndex_);
    coder.writeDouble(currentTime_);
}

void KTRSensorHistory::encodeWithCoder(ondara::ArchiveWriter& coder) const {
    coder.writeUInt32(valueCount());
    coder.writeDouble(timeDelta_);
    // Every slot is written, those that hold no memory yet as -1.
    std::vector<int32_t> padded;
    if (stored_.size() < valueCount_) {
        padded = rawValueBuffer();
    }
    const auto& values = padded.empty() ? stored_ : padded;
    if constexpr (std::endian::native == std::endian::little) {
        coder.writeData(
            {reinterpret_cast<const uint8_t*>(values.data()), values.size() * sizeof(int32_t)});
    } else {
        std::vector<uint8_t> bytes;
        bytes.reserve(values.size() * sizeof(int32_t));
        for (const int32_t value : values) {
            for (int shift = 0; shift < 32; shift += 8) {
                bytes.push_back(uint8_t(uint32_t(value) >> shift));
            }
        }
        coder.writeData(bytes);
    }
    coder.writeInt32(currentIndex_);
    coder.writeDouble(currentTime_);
}

std::optional<KTRSensorHistory> KTRSensorHistory::initWithCoder(ondara::ArchiveReader& coder) {
    return initWithCoder(coder, KTRSensorHistoryNow());
}

std::optional<KTRSensorHistory> KTRSensorHistory::initWithCoder(ondara::ArchiveReader& coder,
                                                                Date now) {
    const uint32_t count = coder.readUInt32();
    const double timeDelta = coder.readDouble();
    const auto bytes = coder.readDataView();
    const int32_t currentIndex = coder.readInt32();
    const double since1970 = coder.readDouble();
    // The values must fill the ring exactly; the count alone is never trusted.
    if (uint64_t(count) * sizeof(int32_t) != bytes.size() || count > kMaximumValueCount) {
        return std::nullopt;
    }
    std::vector<int32_t> values(count);
    if constexpr (std::endian::native == std::endian::little) {
        if (!bytes.empty()) {
            std::memcpy(values.data(), bytes.data(), bytes.size());
        }
    } else {
        for (size_t index = 0; index < values.size(); ++index) {
            const uint8_t* word = bytes.data() + index * sizeof(int32_t);
            values[index] = int32_t(uint32_t(word[0]) | uint32_t(word[1]) << 8 |
                                    uint32_t(word[2]) << 16 | uint32_t(word[3]) << 24);
        }
    }
    return fromFields(std::move(values), timeDelta, currentIndex, since1970, now);
}

std::optional<KTRSensorHistory> KTRSensorHistory::fromFields(std::vector<int32_t> values,
                                                             double timeDelta, int32_t currentIndex,
                                                             double since1970, Date now) {
    if (values.empty() || values.size() > kMaximumValueCount || !(timeDelta > 0.0) ||
        !std::isfinite(timeDelta) || currentIndex < 0 || size_t(currentIndex) >= values.size() ||
        !dateFromSecondsSince1970(since1970)) {
        return std::nullopt;
    }
    KTRSensorHistory history(uint32_t(values.size()), timeDelta, since1970);
    history.stored_ = std::move(values);
    history.currentIndex_ = currentIndex;
    history.adjustToDate(now);
    history.releaseUnreachedSlots();
    return history;
}

void KTRSensorHistory::releaseUnreachedSlots() {
    // The slots after the last value read as none without room of their own:
    // a history saved a minute after it began comes back holding a minute,
    // not a week. A ring that is mostly full keeps its room.
    const auto last = std::find_if(stored_.rbegin(), stored_.rend(),
                                   [](int32_t value) { return value != KTRNoRawValue; });
    const size_t reached = size_t(stored_.rend() - last);
    if (reached <= stored_.size() / 2) {
        stored_.resize(reached);
        stored_.shrink_to_fit();
    }
}
