#include "presentation/OutputCacheEntry.h"

#include "sensors/StringFormat.h"

void OutputCacheEntry::cacheCurrentValueFromGauge(const std::shared_ptr<KTRGauge>& gauge,
                                                  std::string_view decimalSeparator) {
    if (!gauge || !gauge->isReadyAndConnected()) {
        return;
    }
    connectedGauge_ = gauge;
    value_ = gauge->presentationValue();
    stringRepresentation_ =
        gauge->localizedPresentationOfPresentationValue(value_, decimalSeparator);
}

std::string OutputCacheEntry::description() const {
    return ondara::formatString(
        "value: %g, spoken value: %g, text representation: '%s', gauge: %p (retain %u)\n", value_,
        lastSpokenValue_, stringRepresentation_ ? stringRepresentation_->c_str() : "(null)",
        static_cast<const void*>(connectedGauge_.get()),
        static_cast<unsigned>(connectedGauge_.use_count()));
}
