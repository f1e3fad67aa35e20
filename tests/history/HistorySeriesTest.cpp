#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "history/HistorySeries.h"

// The readings of a span, taken from a center's long-term history and a
// client's short-term one.
namespace {

using namespace ondara;
using namespace ondara::history;

constexpr double kNow = 1767225600; // a whole minute

// A ring of `count` slots, `period` apart, whose newest value was taken at
// `newest`; slot k back from the newest holds `first + k`, or -1 where
// `missing` says so.
SensorHistoryRing ring(uint32_t count, double period, double newest, int32_t first,
                       std::function<bool(uint32_t)> missing = {}) {
    auto made = *SensorHistoryRing::initWithValueCount(count, period, newest - count * period);
    for (uint32_t back = count; back-- > 0;) {
        made.setPresentRawValue(missing && missing(back) ? -1 : first + int32_t(back),
                                newest - back * period);
    }
    return made;
}

TEST(HistorySpan, NamesSecondsAndTitles) {
    for (const auto& [name, span, seconds] :
         std::vector<std::tuple<std::string, HistorySpan, double>>{
             {"10m", HistorySpan::tenMinutes, 600},
             {"1h", HistorySpan::hour, 3600},
             {"1d", HistorySpan::day, 86400},
             {"1w", HistorySpan::week, 604800}}) {
        EXPECT_EQ(spanNamed(name), span);
        EXPECT_EQ(spanName(span), name);
        EXPECT_EQ(spanSeconds(span), seconds);
        EXPECT_EQ(spanOfSeconds(seconds), span);
    }
    for (const auto* name : {"", "1H", "10", "2h", "1w "}) {
        EXPECT_EQ(spanNamed(name), std::nullopt) << name;
    }
    EXPECT_EQ(spanOfSeconds(601), std::nullopt);
    EXPECT_EQ(spanTitle(HistorySpan::tenMinutes), "Last 10 minutes");
}

TEST(HistorySeries, AnHourOfTheLongTermHistoryIsItsSixtyNewestMinutesWithGapsKept) {
    // The ring wraps: its newest slot is not its last.
    auto week = ring(10080, 60, kNow, 100, [](uint32_t back) { return back >= 10 && back < 15; });
    week.setPresentRawValue(7, kNow + 60);
    week.setPresentRawValue(8, kNow + 120);
    ASSERT_NE(week.currentIndex(), int32_t(week.valueCount()) - 1);

    const auto series = seriesOfSpan(HistorySpan::hour, kNow + 120, {&week});
    ASSERT_EQ(series.size(), 60u);
    EXPECT_EQ(series.times.front(), kNow + 120 - 59 * 60);
    EXPECT_EQ(series.times.back(), kNow + 120);
    EXPECT_EQ(series.rawValues.back(), 8);
    EXPECT_EQ(series.rawValues[58], 7);
    EXPECT_EQ(series.rawValues[57], 100);
    // Twelve to sixteen minutes back from the newest are the missing ones.
    for (size_t index = 0; index < series.size(); ++index) {
        const double back = (kNow + 120 - series.times[index]) / 60;
        EXPECT_EQ(series.rawValues[index] == -1, back >= 12 && back < 17) << index;
    }
    // The week holds every slot once, oldest first.
    const auto all = seriesOfSpan(HistorySpan::week, kNow + 120, {&week});
    EXPECT_EQ(all.size(), 10080u);
    EXPECT_TRUE(std::is_sorted(all.times.begin(), all.times.end()));
    EXPECT_EQ(all.rawValues, week.valuesOldestFirst());
}

TEST(HistorySeries, TheSpanEndsNowWhereverTheRingEnds) {
    const auto day = ring(10080, 60, kNow, 40);
    // Half a minute after the newest value: the span still holds 60 slots.
    EXPECT_EQ(seriesOfSpan(HistorySpan::hour, kNow + 30, {&day}).size(), 60u);
    // Ten minutes after it, the last ten minutes lack: they are not invented.
    const auto late = seriesOfSpan(HistorySpan::hour, kNow + 600, {&day});
    EXPECT_EQ(late.size(), 50u);
    EXPECT_EQ(late.times.back(), kNow);
    // Readings after now (a remote clock ahead) are left out.
    EXPECT_EQ(seriesOfSpan(HistorySpan::hour, kNow - 120, {&day}).times.back(), kNow - 120);
    EXPECT_TRUE(seriesOfSpan(HistorySpan::hour, kNow, {}).times.empty());
}

TEST(HistorySeries, TenMinutesAreTheClientsPollsAndTheMinutesBeforeItsFirstPoll) {
    const auto minutes = ring(10080, 60, kNow, 500);
    // Polled every 2 s for the last 100 s; its older slots were never taken.
    const auto polls = ring(380, 2, kNow, 10, [](uint32_t back) { return back >= 50; });
    const double since = kNow - 98;

    const auto series = seriesOfSpan(HistorySpan::tenMinutes, kNow, {&minutes, &polls, since});
    // Minutes 9 to 2 back (before the first poll), then the 50 polls.
    ASSERT_EQ(series.size(), 8u + 50u);
    EXPECT_EQ(series.times.front(), kNow - 540);
    EXPECT_EQ(series.rawValues.front(), 509);
    EXPECT_EQ(series.times[7], kNow - 120);
    EXPECT_EQ(series.times[8], since);
    EXPECT_EQ(series.rawValues[8], 10 + 49);
    EXPECT_EQ(series.rawValues.back(), 10);
    EXPECT_TRUE(std::is_sorted(series.times.begin(), series.times.end()));
    EXPECT_EQ(std::count(series.rawValues.begin(), series.rawValues.end(), -1), 0);

    // Without a polling client, the minutes alone; polling for long, the polls alone.
    EXPECT_EQ(seriesOfSpan(HistorySpan::tenMinutes, kNow, {&minutes}).size(), 10u);
    const auto longPolled = seriesOfSpan(HistorySpan::tenMinutes, kNow, {&minutes, &polls, 0});
    EXPECT_EQ(longPolled.size(), 300u);
    EXPECT_EQ(longPolled.rawValues.front(), -1) << "a poll that failed is a gap";
    // The hour never takes the polls.
    EXPECT_EQ(seriesOfSpan(HistorySpan::hour, kNow, {&minutes, &polls, since}).size(), 60u);
}

} // namespace
