#include "history/HistorySpan.h"

namespace ondara::history {

namespace {

struct SpanFacts {
    double seconds;
    std::string_view name;
    std::string_view title;
};

const SpanFacts& factsOf(HistorySpan span) {
    static constexpr SpanFacts facts[] = {
        {600, "10m", "Last 10 minutes"},
        {3600, "1h", "Last hour"},
        {86400, "1d", "Last day"},
        {604800, "1w", "Last week"},
    };
    return facts[static_cast<size_t>(span)];
}

} // namespace

double spanSeconds(HistorySpan span) {
    return factsOf(span).seconds;
}

std::string_view spanName(HistorySpan span) {
    return factsOf(span).name;
}

std::string_view spanTitle(HistorySpan span) {
    return factsOf(span).title;
}

std::optional<HistorySpan> spanNamed(std::string_view name) {
    for (const auto span : kHistorySpans) {
        if (factsOf(span).name == name) {
            return span;
        }
    }
    return std::nullopt;
}

std::optional<HistorySpan> spanOfSeconds(double seconds) {
    for (const auto span : kHistorySpans) {
        if (factsOf(span).seconds == seconds) {
            return span;
        }
    }
    return std::nullopt;
}

} // namespace ondara::history
