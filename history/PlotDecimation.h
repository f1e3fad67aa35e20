#pragma once

#include <cstddef>
#include <vector>

namespace ondara::history {

// A point of a curve: a time (seconds since 1970) and a value.
struct CurvePoint {
    double time;
    double value;
    friend bool operator==(const CurvePoint&, const CurvePoint&) = default;
};

// A curve reduced to what a line `columns` pixels wide can show of the times
// from `from` to `to`: of the points that fall into one pixel column, only the
// first, the lowest, the highest and the last are kept, in their order, which
// draws the same pixels as every point would (the M4 aggregation). A value
// that is not a number is a missing reading: it ends a run, so that a line
// never bridges a gap; a run of one point is a reading between two gaps.
// Points outside the times are left out. `times` ascend.
std::vector<std::vector<CurvePoint>> decimatedRuns(const std::vector<double>& times,
                                                   const std::vector<double>& values, double from,
                                                   double to, size_t columns);

} // namespace ondara::history
