#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "history/HistorySpan.h"
#include "presentation/Color.h"
#include "settings/SettingsDocument.h"

namespace ondara::settings {

// What the history window shows of one quantity type: the sensors it draws
// (universal gauge identifiers, also of computers absent now) and the span.
struct HistoryView {
    std::string windowName;
    std::vector<std::string> shownSensors;
    history::HistorySpan span = history::HistorySpan::tenMinutes;
    Color background = Color::windowBackground();
};

// This computer's history windows ("HistoryWindows" of its set) as views, one
// per quantity type. The window of a type is the first whose first listed
// sensor is of that type, else the first with the type's default name. The
// span is kept in "HistoryTimeSpan" (seconds), and in the full edition's two
// switches as near as they say it: the long-term history (the hour and
// longer), zoomed out (the day and the week).
class HistoryViews {
  public:
    static constexpr std::string_view kTimeSpanKey = "HistoryTimeSpan";

    // The quantity type of a sensor, none while it is not known.
    using TypeOf = std::function<std::optional<int32_t>(const std::string&)>;

    HistoryViews(SettingsDocument& document, TypeOf typeOf)
        : document_(document), typeOf_(std::move(typeOf)) {}

    // The view of the type's window; without one, a view named by the type's
    // default name that shows `initiallyShown`.
    HistoryView view(int32_t quantityType, const std::vector<std::string>& initiallyShown) const;
    // Stores the view's sensors and span into the type's window, which is
    // made when there is none; its other settings stay as stored. The
    // change waits in the domain until the document is saved.
    void store(int32_t quantityType, const HistoryView& view);

  private:
    std::optional<size_t> windowOf(int32_t quantityType, const platform::Array& windows) const;
    platform::Array storedWindows() const;

    SettingsDocument& document_;
    TypeOf typeOf_;
};

} // namespace ondara::settings
