#include "settings/HistoryViews.h"

#include "presentation/HistoryWindowPreferences.h"
#include "presentation/PreferenceValues.h"

namespace ondara::settings {

using history::HistorySpan;
using platform::Value;

namespace {

constexpr std::string_view kHistoryWindows = "HistoryWindows";
constexpr std::string_view kSensorsKey = "HistoryWindowSensors";
constexpr std::string_view kLongTermKey = "OpenInLongTermMode";
constexpr std::string_view kZoomedOutKey = "OpenInZoomedOutMode";

HistorySpan spanOfWindow(const platform::Dictionary& stored,
                         const HistoryWindowPreferences& window) {
    if (const auto seconds = preferences::integerValue(stored, HistoryViews::kTimeSpanKey)) {
        if (const auto span = history::spanOfSeconds(double(*seconds))) {
            return *span;
        }
    }
    if (!window.longTermMode()) {
        return HistorySpan::tenMinutes;
    }
    return window.timeZoomedOut() ? HistorySpan::week : HistorySpan::hour;
}

} // namespace

platform::Array HistoryViews::storedWindows() const {
    const auto stored = document_.localSetEntry(kHistoryWindows);
    return stored && stored->asArray() ? *stored->asArray() : platform::Array{};
}

std::optional<size_t> HistoryViews::windowOf(int32_t quantityType,
                                             const platform::Array& windows) const {
    std::optional<size_t> named;
    const auto defaultName =
        HistoryWindowPreferences::defaultWindowNameForSensorQuantity(quantityType);
    for (size_t index = 0; index < windows.size(); ++index) {
        const auto window = HistoryWindowPreferences::initWithPreferenceDictionary(windows[index]);
        if (!window) {
            continue;
        }
        const auto& listed = window->sensorIdentifierList();
        if (!listed.empty() && typeOf_(listed.front()) == quantityType) {
            return index;
        }
        if (!named && window->windowName() == defaultName) {
            named = index;
        }
    }
    return named;
}

HistoryView HistoryViews::view(int32_t quantityType,
                               const std::vector<std::string>& initiallyShown) const {
    const auto windows = storedWindows();
    const auto index = windowOf(quantityType, windows);
    if (!index) {
        return {HistoryWindowPreferences::defaultWindowNameForSensorQuantity(quantityType),
                initiallyShown};
    }
    const auto window = HistoryWindowPreferences::initWithPreferenceDictionary(windows[*index]);
    return {window->windowName(), window->sensorIdentifierList(),
            spanOfWindow(*windows[*index].asDictionary(), *window), window->graphBackground()};
}

void HistoryViews::store(int32_t quantityType, const HistoryView& view) {
    auto windows = storedWindows();
    const auto index = windowOf(quantityType, windows);
    platform::Dictionary stored;
    if (index) {
        stored = *windows[*index].asDictionary();
    } else {
        HistoryWindowPreferences window;
        window.setWindowName(
            HistoryWindowPreferences::defaultWindowNameForSensorQuantity(quantityType));
        stored = window.preferenceDictionary();
    }
    // Only what the view changes: the rest keeps its stored form to the bit.
    stored.insert_or_assign(std::string(kSensorsKey), preferences::stringArray(view.shownSensors));
    stored.insert_or_assign(std::string(kLongTermKey), Value(view.span != HistorySpan::tenMinutes));
    stored.insert_or_assign(std::string(kZoomedOutKey),
                            Value(view.span == HistorySpan::day || view.span == HistorySpan::week));
    stored.insert_or_assign(std::string(kTimeSpanKey),
                            preferences::integerNumber(int64_t(history::spanSeconds(view.span))));
    if (index) {
        windows[*index] = Value(std::move(stored));
    } else {
        windows.emplace_back(std::move(stored));
    }
    document_.storeLocalSetEntry(kHistoryWindows, Value(std::move(windows)));
}

} // namespace ondara::settings
