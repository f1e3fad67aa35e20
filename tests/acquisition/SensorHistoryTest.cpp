#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include "acquisition/KTRSensorHistory.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include "sensors/SequentialArchive.h"
#include "tests/support/MachineBuilder.h"

namespace {

using ::testing::ElementsAre;
using Date = KTRSensorHistory::Date;

const Date kStart = Date(std::chrono::seconds(1767225600)); // 2026-01-01 00:00:00 UTC

Date at(double seconds) {
    return kStart +
           std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds));
}

KTRSensorHistory history(uint32_t count, double period) {
    return KTRSensorHistory::initWithValueCount(count, period, kStart).value();
}

// The values from the oldest slot to the newest.
std::vector<int32_t> oldestFirst(const KTRSensorHistory& ring) {
    std::vector<int32_t> values;
    for (uint32_t step = 1; step <= ring.valueCount(); ++step) {
        values.push_back(
            ring.rawValueAt((uint32_t(ring.currentIndex()) + step) % ring.valueCount()));
    }
    return values;
}

// A week of minutes holding 1, 2, ... 10080, the newest taken at `newest`.
KTRSensorHistory fullWeek(Date newest) {
    auto ring =
        KTRSensorHistory::initWithValueCount(10080, 60.0, newest - std::chrono::minutes(10080))
            .value();
    for (int32_t value = 1; value <= 10080; ++value) {
        ring.setPresentRawValue(value, newest - std::chrono::minutes(10080 - value));
    }
    return ring;
}

std::vector<uint8_t> encoded(const KTRSensorHistory& ring) {
    ondara::ArchiveWriter writer;
    ring.encodeWithCoder(writer);
    return writer.bytes();
}

std::optional<KTRSensorHistory> decoded(const std::vector<uint8_t>& bytes, Date now) {
    ondara::ArchiveReader reader(bytes);
    auto ring = KTRSensorHistory::initWithCoder(reader, now);
    EXPECT_TRUE(reader.atEnd());
    return ring;
}

TEST(SensorHistory, StartsEmptyAndRefusesAnEmptyRingOrPeriod) {
    const auto ring = history(4, 60.0);
    EXPECT_EQ(ring.valueCount(), 4u);
    EXPECT_EQ(ring.timeDelta(), 60.0);
    EXPECT_EQ(ring.currentIndex(), 0);
    EXPECT_EQ(ring.currentTime(), kStart);
    EXPECT_THAT(ring.rawValueBuffer(), ElementsAre(-1, -1, -1, -1));

    for (double period : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::infinity()}) {
        EXPECT_FALSE(KTRSensorHistory::initWithValueCount(4, period, kStart)) << period;
    }
    EXPECT_FALSE(KTRSensorHistory::initWithValueCount(0, 60.0, kStart));
    EXPECT_FALSE(KTRSensorHistory::initWithValueCount(KTRSensorHistory::kMaximumValueCount + 1,
                                                      60.0, kStart));

    // The plain history takes its time from the platform's clock.
    ondara::test::installShippedMachine(
        "MacPro5,1", {}, std::make_shared<ondara::platform::ManualClock>(1000.0, kStart));
    const KTRSensorHistory plain;
    EXPECT_EQ(plain.valueCount(), 2u);
    EXPECT_EQ(plain.timeDelta(), 1.0);
    EXPECT_EQ(plain.currentTime(), kStart);
    EXPECT_THAT(plain.rawValueBuffer(), ElementsAre(-1, -1));
    EXPECT_EQ(plain.description(),
              "KTRSensorHistory: capacity 2 values, time delta 1.000000 s, index 0 for reading "
              "at 2026-01-01 00:00:00 +0000 (raw value -1)\n");
}

TEST(SensorHistory, AppendsOneSlotPerTickEvenWhenTicksAreLate) {
    auto ring = history(4, 60.0);
    ring.setPresentRawValue(41, at(60));
    ring.setPresentRawValue(42, at(120));
    ring.setPresentRawValue(43, at(180));
    EXPECT_THAT(oldestFirst(ring), ElementsAre(-1, 41, 42, 43));
    EXPECT_EQ(ring.currentTime(), at(180));
    EXPECT_EQ(ring.presentRawValue(), 43);

    // Jitter of up to just under two periods, or none at all, moves one slot.
    ring.setPresentRawValue(44, at(180 + 119.9));
    ring.setPresentRawValue(45, at(180 + 119.9));
    EXPECT_THAT(oldestFirst(ring), ElementsAre(42, 43, 44, 45));
}

TEST(SensorHistory, ShowsSilencesAsMissingValuesAndIgnoresAClockGoingBack) {
    struct Case {
        double silence;
        std::vector<int32_t> oldestFirst;
    };
    // Two periods and more leave ceil(silence / period) slots of -1 before the value.
    for (const Case& c :
         {Case{150.0, {-1, 40, -1, -1, -1, 41}}, Case{120.0, {-1, -1, 40, -1, -1, 41}},
          Case{1e9, {-1, -1, -1, -1, -1, 41}}, Case{-1.0, {-1, -1, -1, -1, -1, 40}}}) {
        SCOPED_TRACE(c.silence);
        auto ring = history(6, 60.0);
        ring.setPresentRawValue(40, at(0));
        ring.setPresentRawValue(41, at(c.silence));
        EXPECT_THAT(oldestFirst(ring), ::testing::ElementsAreArray(c.oldestFirst));
        EXPECT_EQ(ring.currentTime(), c.silence < 0 ? at(0) : at(c.silence));
    }
}

TEST(SensorHistory, AWeekOfMinutesWrapsAround) {
    auto ring = history(KTRSensorHistory::kLongTermValueCount, 60.0);
    for (int32_t minute = 1; minute <= 10085; ++minute) {
        ring.setPresentRawValue(minute, at(60.0 * minute));
    }
    EXPECT_EQ(ring.currentIndex(), 10085 % 10080);
    std::vector<int32_t> expected(10080);
    std::iota(expected.begin(), expected.end(), 6);
    EXPECT_EQ(oldestFirst(ring), expected);
}

TEST(SensorHistory, DiscardsValuesButKeepsItsTimeLine) {
    auto ring = history(4, 60.0);
    for (int32_t value : {1, 2, 3}) {
        ring.setPresentRawValue(value, at(60.0 * value));
    }
    auto dropped = ring;
    dropped.discardOldestValuesWithCount(2);
    EXPECT_THAT(oldestFirst(dropped), ElementsAre(2, 3, -1, -1));
    EXPECT_EQ(dropped.currentTime(), at(180));

    dropped = ring;
    dropped.discardOldestValuesWithCount(UINT32_MAX);
    EXPECT_THAT(dropped.rawValueBuffer(), ElementsAre(-1, -1, -1, -1));
    EXPECT_EQ(dropped.currentIndex(), ring.currentIndex());

    ring.discardAllValues();
    EXPECT_THAT(ring.rawValueBuffer(), ElementsAre(-1, -1, -1, -1));
    EXPECT_EQ(ring.currentIndex(), 3);
    EXPECT_EQ(ring.currentTime(), at(180));
}

TEST(SensorHistory, FindsTheSlotsFromADateToTheNewest) {
    auto ring = history(5, 60.0);
    for (int32_t value : {1, 2, 3}) {
        ring.setPresentRawValue(value, at(60.0 * value)); // newest in slot 3
    }
    std::array<int32_t, 4> offsets{};
    struct Case {
        std::optional<Date> date;
        std::vector<int32_t> ranges;
    };
    for (const Case& c : {
             Case{at(180), {3, 3}},             // the newest alone
             Case{at(179), {3, 3}},             // less than a period back counts as one
             Case{at(60), {2, 3}},              // two periods back
             Case{at(181), {}},                 // after the newest
             Case{at(180 - 300), {4, 4, 0, 3}}, // the whole ring, wrapping
             Case{at(180 - 360), {}},           // before the oldest slot
             Case{std::nullopt, {}},
         }) {
        const int written = ring.getBufferOffsetRangesForDate(c.date, offsets);
        EXPECT_EQ(std::vector<int32_t>(offsets.begin(), offsets.begin() + written), c.ranges);
    }
    // With the newest value in the last slot the whole ring is one range.
    ring.setPresentRawValue(4, at(240));
    EXPECT_EQ(ring.getBufferOffsetRangesForDate(at(240 - 300), offsets), 2);
    EXPECT_EQ(offsets[0], 0);
    EXPECT_EQ(offsets[1], 4);
    std::array<int32_t, 3> tooFew{};
    EXPECT_EQ(ring.getBufferOffsetRangesForDate(at(240), tooFew), 0);
}

TEST(SensorHistory, ComesBackFromTheArchiveMovedToTheTimeSpentAway) {
    const Date saved = at(0);
    const auto week = fullWeek(saved);
    const auto bytes = encoded(week);
    // Four bytes a value, and a few for the other fields.
    EXPECT_LT(bytes.size(), 10080 * 4 + 40);

    const auto soon = decoded(bytes, saved + std::chrono::seconds(30)).value();
    EXPECT_EQ(soon, week) << "within a period nothing moves";

    const auto later = decoded(bytes, saved + std::chrono::minutes(90)).value();
    EXPECT_EQ(later.currentTime(), saved + std::chrono::minutes(90));
    std::vector<int32_t> expected(10080, -1);
    std::iota(expected.begin(), expected.end() - 90, 91);
    EXPECT_EQ(oldestFirst(later), expected);

    const auto away = decoded(bytes, saved + std::chrono::hours(24 * 8)).value();
    EXPECT_EQ(away.rawValueBuffer(), std::vector<int32_t>(10080, -1));

    // Saved at a time still to come (the clock went back since): it comes
    // back at now with its values, and takes the next value a period later,
    // instead of none until the clock catches up.
    const Date earlier = saved - std::chrono::hours(1);
    auto behind = decoded(bytes, earlier).value();
    EXPECT_EQ(behind.currentTime(), earlier);
    EXPECT_EQ(behind.rawValueBuffer(), week.rawValueBuffer());
    behind.setPresentRawValue(7, earlier + std::chrono::minutes(1));
    EXPECT_EQ(behind.presentRawValue(), 7);
    EXPECT_EQ(oldestFirst(behind).front(), oldestFirst(week)[1]);
}

TEST(SensorHistory, AHistoryThatHasNotFilledItsRingReadsAndTravelsAsAFullOne) {
    // Memory only for the slots values reached: a few minutes, a gap, a value
    // near the end of the ring; the rest reads as -1 all the same.
    auto ring = history(KTRSensorHistory::kLongTermValueCount, 60.0);
    for (int32_t minute = 1; minute <= 3; ++minute) {
        ring.setPresentRawValue(40 + minute, at(60.0 * minute));
    }
    ring.setPresentRawValue(50, at(60.0 * 10000));
    std::vector<int32_t> expected(10080, -1);
    expected[1] = 41, expected[2] = 42, expected[3] = 43, expected[10001] = 50;
    EXPECT_EQ(ring.rawValueBuffer(), expected);
    EXPECT_EQ(ring.presentRawValue(), 50);
    EXPECT_EQ(ring.rawValueAt(10079), -1);

    const auto bytes = encoded(ring);
    const auto back = decoded(bytes, at(60.0 * 10000)).value();
    EXPECT_EQ(back.rawValueBuffer(), expected);
    EXPECT_EQ(back, ring) << "equal slot by slot, whatever memory each holds";

    // Saved a few minutes after it began, it comes back holding those minutes.
    auto young = history(KTRSensorHistory::kLongTermValueCount, 60.0);
    young.setPresentRawValue(41, at(60.0));
    const auto youngBack = decoded(encoded(young), at(90.0)).value();
    EXPECT_EQ(youngBack, young);
    EXPECT_LE(youngBack.storedRawValues().size(), 2u);
    auto changed = back;
    changed.setPresentRawValue(51, at(60.0 * 10001));
    EXPECT_NE(changed, ring);
    ring.setPresentRawValue(51, at(60.0 * 10001));
    EXPECT_EQ(changed, ring);
}

TEST(SensorHistory, ArchiveRecordsWithoutAUsableHistoryDecodeAsNone) {
    struct Fields {
        uint32_t count = 2;
        double period = 60.0;
        std::vector<uint8_t> values = std::vector<uint8_t>(8, 0xFF);
        int32_t index = 1;
        double time = 1767225600.0;
    };
    auto bytesOf = [](const Fields& fields) {
        ondara::ArchiveWriter writer;
        writer.writeUInt32(fields.count);
        writer.writeDouble(fields.period);
        writer.writeData(fields.values);
        writer.writeInt32(fields.index);
        writer.writeDouble(fields.time);
        return writer.bytes();
    };
    ASSERT_TRUE(decoded(bytesOf(Fields{}), kStart));
    std::vector<Fields> unusable(8);
    unusable[0].count = 0;
    unusable[0].values.clear();
    unusable[1].count = 3;           // more values than the data holds
    unusable[2].values.push_back(0); // a torn value
    unusable[3].period = 0.0;
    unusable[4].period = std::numeric_limits<double>::quiet_NaN();
    unusable[5].index = 2;
    unusable[6].index = -1;
    unusable[7].time = std::numeric_limits<double>::infinity();
    for (size_t c = 0; c < unusable.size(); ++c) {
        EXPECT_FALSE(decoded(bytesOf(unusable[c]), kStart)) << "case " << c;
    }
    // Anything but such a record is an archive error.
    auto truncated = bytesOf(Fields{});
    truncated.pop_back();
    ondara::ArchiveReader reader(truncated);
    EXPECT_THROW(KTRSensorHistory::initWithCoder(reader, kStart), ondara::ArchiveError);
}

} // namespace
