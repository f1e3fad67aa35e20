#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace ondara::history {

// The stretches of time up to now over which a history is looked at. The ten
// minutes come from a monitoring client's own polls (its short-term history);
// the others from the acquisition center's week of one-minute readings.
enum class HistorySpan { tenMinutes, hour, day, week };

inline constexpr std::array<HistorySpan, 4> kHistorySpans = {
    HistorySpan::tenMinutes, HistorySpan::hour, HistorySpan::day, HistorySpan::week};

double spanSeconds(HistorySpan span);
// "10m", "1h", "1d" or "1w", as the command line names them.
std::string_view spanName(HistorySpan span);
std::optional<HistorySpan> spanNamed(std::string_view name);
// "Last 10 minutes", ... as a window offers them.
std::string_view spanTitle(HistorySpan span);
// The span of exactly that many seconds, if there is one.
std::optional<HistorySpan> spanOfSeconds(double seconds);

} // namespace ondara::history
