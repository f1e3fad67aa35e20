#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "history/PlotDecimation.h"

// Curves reduced to the pixel columns they are drawn in.
namespace {

using ondara::history::CurvePoint;
using ondara::history::decimatedRuns;
using Runs = std::vector<std::vector<CurvePoint>>;

constexpr double kMissing = std::numeric_limits<double>::quiet_NaN();

TEST(PlotDecimation, KeepsFirstLowestHighestAndLastOfEachColumnAndSplitsAtGaps) {
    struct Case {
        const char* what;
        std::vector<double> values; // at times 0, 1, 2, ...
        size_t columns;             // over the times 0 to 12
        Runs expected;
    };
    const std::vector<Case> cases = {
        {"fewer points than columns: all of them", {5, 6, 7}, 120, {{{0, 5}, {1, 6}, {2, 7}}}},
        {"one column: its first, lowest, highest and last, in order",
         {5, 9, 1, 4, 8, 2, 6},
         1,
         {{{0, 5}, {1, 9}, {2, 1}, {6, 6}}}},
        {"two columns of four points each",
         {3, 1, 4, 1, 5, 9, 2, 6},
         3,
         {{{0, 3}, {1, 1}, {2, 4}, {3, 1}, {4, 5}, {5, 9}, {6, 2}, {7, 6}}}},
        {"a missing reading splits a run and is never bridged",
         {5, 6, kMissing, kMissing, 7, 8},
         120,
         {{{0, 5}, {1, 6}}, {{4, 7}, {5, 8}}}},
        {"a reading alone between gaps is a run of one", {kMissing, 4, kMissing}, 120, {{{1, 4}}}},
        {"a gap inside one column splits it too",
         {1, 9, kMissing, 3, 2},
         1,
         {{{0, 1}, {1, 9}}, {{3, 3}, {4, 2}}}},
        {"nothing but gaps", {kMissing, kMissing}, 10, {}},
    };
    for (const auto& test : cases) {
        std::vector<double> times;
        for (size_t index = 0; index < test.values.size(); ++index) {
            times.push_back(double(index));
        }
        EXPECT_EQ(decimatedRuns(times, test.values, 0, 12, test.columns), test.expected)
            << test.what;
    }
}

TEST(PlotDecimation, AWeekInAThousandColumnsKeepsEveryExtremeAndAtMostFourPointsAColumn) {
    std::vector<double> times, values;
    for (int minute = 0; minute < 10080; ++minute) {
        times.push_back(60.0 * minute);
        values.push_back(minute == 5000 ? 99 : 40 + std::sin(minute / 30.0) * 10);
    }
    const auto runs = decimatedRuns(times, values, 0, 60.0 * 10080, 1000);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_LE(runs[0].size(), 4000u);
    EXPECT_GE(runs[0].size(), 2000u);
    EXPECT_NE(std::find(runs[0].begin(), runs[0].end(), CurvePoint{300000, 99}), runs[0].end());
    EXPECT_EQ(runs[0].front(), (CurvePoint{0, 40}));
    EXPECT_EQ(runs[0].back().time, 60.0 * 10079);

    // Points outside the shown times are left out.
    const auto hour = decimatedRuns(times, values, 0, 3540, 1000);
    ASSERT_EQ(hour.size(), 1u);
    EXPECT_EQ(hour[0].size(), 60u);
    EXPECT_TRUE(decimatedRuns(times, values, 10, 10, 1000).empty());
}

} // namespace
