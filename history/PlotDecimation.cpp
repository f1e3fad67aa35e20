#include "history/PlotDecimation.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace ondara::history {

namespace {

// The points of one run that fall into one column.
class ColumnBucket {
  public:
    bool isEmpty() const { return count_ == 0; }
    size_t column() const { return column_; }

    void start(size_t column) {
        column_ = column;
        count_ = 0;
    }
    void add(size_t index, double value) {
        if (count_ == 0) {
            first_ = lowest_ = highest_ = index;
            lowestValue_ = highestValue_ = value;
        } else if (value < lowestValue_) {
            lowest_ = index;
            lowestValue_ = value;
        } else if (value > highestValue_) {
            highest_ = index;
            highestValue_ = value;
        }
        last_ = index;
        ++count_;
    }
    // The bucket's points, each once, in their order.
    void flushInto(std::vector<CurvePoint>& run, const std::vector<double>& times,
                   const std::vector<double>& values) {
        std::array<size_t, 4> kept = {first_, lowest_, highest_, last_};
        std::sort(kept.begin(), kept.end());
        const auto end = std::unique(kept.begin(), kept.end());
        for (auto index = kept.begin(); index != end; ++index) {
            run.push_back({times[*index], values[*index]});
        }
        count_ = 0;
    }

  private:
    size_t column_ = 0;
    size_t count_ = 0;
    size_t first_ = 0, lowest_ = 0, highest_ = 0, last_ = 0;
    double lowestValue_ = 0, highestValue_ = 0;
};

} // namespace

std::vector<std::vector<CurvePoint>> decimatedRuns(const std::vector<double>& times,
                                                   const std::vector<double>& values, double from,
                                                   double to, size_t columns) {
    std::vector<std::vector<CurvePoint>> runs;
    if (!(to > from) || columns == 0) {
        return runs;
    }
    const double perColumn = double(columns) / (to - from);
    std::vector<CurvePoint> run;
    ColumnBucket bucket;
    const auto endRun = [&] {
        if (!bucket.isEmpty()) {
            bucket.flushInto(run, times, values);
        }
        if (!run.empty()) {
            runs.push_back(std::move(run));
            run.clear();
        }
    };
    const size_t count = std::min(times.size(), values.size());
    for (size_t index = 0; index < count; ++index) {
        const double time = times[index];
        if (time < from || time > to) {
            continue;
        }
        if (std::isnan(values[index])) {
            endRun();
            continue;
        }
        const size_t column =
            std::min(columns - 1, size_t(std::max(0.0, (time - from) * perColumn)));
        if (!bucket.isEmpty() && bucket.column() != column) {
            bucket.flushInto(run, times, values);
        }
        if (bucket.isEmpty()) {
            bucket.start(column);
        }
        bucket.add(index, values[index]);
    }
    endRun();
    return runs;
}

} // namespace ondara::history
