#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "presentation/KTRGauge.h"

// The last presentation value of one gauge and its text, so that the menu bar
// and the alert check of one update work from the same snapshot.
class OutputCacheEntry {
  public:
    // Takes the value of a ready gauge, its text written with
    // `decimalSeparator`; any other gauge leaves the entry as it was, still
    // showing its last text.
    void cacheCurrentValueFromGauge(const std::shared_ptr<KTRGauge>& gauge,
                                    std::string_view decimalSeparator);
    void cacheSpokenValue(double value) { lastSpokenValue_ = value; }

    bool hasValue() const {
        return stringRepresentation_.has_value() && connectedGauge_ != nullptr;
    }
    double currentValue() const { return value_; }
    double lastSpokenValue() const { return lastSpokenValue_; }
    const std::optional<std::string>& stringRepresentation() const { return stringRepresentation_; }
    const std::shared_ptr<KTRGauge>& connectedGauge() const { return connectedGauge_; }

    std::string description() const;

  private:
    double value_ = KTRGaugeNoValue;
    double lastSpokenValue_ = KTRGaugeNoValue;
    std::optional<std::string> stringRepresentation_;
    std::shared_ptr<KTRGauge> connectedGauge_;
};
