#include "presentation/KTRGauge.h"

#include <atomic>

#include "presentation/LocalizedNumbers.h"
#include "presentation/PreferenceValues.h"
#include "sensors/ClientIdentification.h"
#include "sensors/KTRSensorTypes.h"
#include "sensors/KTRTemperatureUnits.h"
#include "sensors/Localization.h"
#include "sensors/StringFormat.h"
#include "sensors/Utf8Characters.h"

using ondara::Color;
using ondara::localizedString;
using ondara::platform::Dictionary;
using ondara::platform::Value;
namespace preferences = ondara::preferences;

namespace {

constexpr std::string_view kRemotePrefix = "remote.";

std::atomic<int32_t> displayUnit{KTRTemperatureUnitCelsius};

// Per-quantity defaults: format tag, low and high threshold (temperatures in Celsius).
struct QuantityDefaults {
    int32_t quantityType;
    int32_t formatTag;
    double lowThreshold;
    double highThreshold;
    std::string_view iconName;
};

constexpr QuantityDefaults kQuantityDefaults[] = {
    {KTRQuantityTypeUnknown, 0, 0, 0, "TUnknown"},
    {KTRQuantityTypeTemperature, 1, 10, 75, "TTemperature"},
    {KTRQuantityTypeVoltage, 4, 1, 13, "TVoltage"},
    {KTRQuantityTypeCurrent, 2, 0, 100, "TCurrent"},
    {KTRQuantityTypePower, 1, 0, 10000, "TPower"},
    {KTRQuantityTypeCapacity, 0, 0, 10000, "TCapacity"},
    {KTRQuantityTypeRevolutionSpeed, 0, 100, 10000, "TFan"},
    {KTRQuantityTypePulseWidth, 1, 0, 100, "TFan"},
    {KTRQuantityTypeLight, 0, 0, 10000, "TLight"},
    {KTRQuantityTypeLoad, 0, 0, 70, "TLoad"},
    {KTRQuantityTypeMemorySize, 1, 1, 0, "TStorage"},
    {KTRQuantityTypeStatusInformation, 0, 1, 1, "TInfo"},
    {KTRQuantityTypeCounter, 0, 0, 0, "TCounter"},
    {KTRQuantityTypeFrequency, 0, 0, 0, "TFreq"},
    {KTRQuantityTypeDisconnected, 0, 0, 0, "TUnknown"},
};

const QuantityDefaults& defaultsOf(int32_t quantityType) {
    for (const auto& entry : kQuantityDefaults) {
        if (entry.quantityType == quantityType) {
            return entry;
        }
    }
    return kQuantityDefaults[0];
}

// The printf format of a number of decimal places.
std::string_view numberFormat(int32_t formatTag) {
    static constexpr std::string_view kFormats[] = {"%7.0f", "%7.1f", "%7.2f", "%7.3f", "%7.4f"};
    return formatTag >= 0 && formatTag < 5 ? kFormats[formatTag] : "%g";
}

std::string filled(std::string_view format, double value, std::string_view text,
                   std::string_view decimalSeparator) {
    return ondara::formatNumberAndText(format, value, text, decimalSeparator).value_or("");
}

// The base scale of a display unit: 0 Celsius, 1 Fahrenheit, 2 Kelvin.
std::optional<int32_t> baseScale(int32_t unit) {
    switch (unit) {
    case KTRTemperatureUnitCelsius:
    case KTRTemperatureUnitCelsiusAndFahrenheit:
        return KTRTemperatureUnitCelsius;
    case KTRTemperatureUnitFahrenheit:
    case KTRTemperatureUnitFahrenheitAndCelsius:
        return KTRTemperatureUnitFahrenheit;
    case KTRTemperatureUnitKelvin:
        return KTRTemperatureUnitKelvin;
    default:
        return std::nullopt;
    }
}

double convertedTemperature(double value, int32_t fromScale, int32_t toScale) {
    if (fromScale == KTRTemperatureUnitCelsius) {
        return toScale == KTRTemperatureUnitFahrenheit ? KTRCelsiusToFahrenheit(value)
                                                       : KTRCelsiusToKelvin(value);
    }
    if (fromScale == KTRTemperatureUnitFahrenheit) {
        return toScale == KTRTemperatureUnitCelsius ? KTRFahrenheitToCelsius(value)
                                                    : KTRFahrenheitToKelvin(value);
    }
    return toScale == KTRTemperatureUnitCelsius ? KTRKelvinToCelsius(value)
                                                : KTRKelvinToFahrenheit(value);
}

const char* textOrNull(const std::optional<std::string>& text) {
    return text ? text->c_str() : "(null)";
}
const char* yesNo(bool flag) {
    return flag ? "YES" : "NO";
}

} // namespace

// ---------------------------------------------------------------- Creation

std::shared_ptr<KTRGauge> KTRGauge::initForSensorIdentifier(const std::string& sensorIdentifier,
                                                            const Client& client) {
    if (sensorIdentifier.empty() || !client) {
        return nullptr;
    }
    auto gauge = std::make_shared<KTRGauge>();
    gauge->sensorIdentifier_ = sensorIdentifier;
    gauge->clientConnection_ = client;
    gauge->machineSerial_ = client->machineSerialNumber();
    gauge->valueConverter_ = client->sensorValueConverterForIdentifier(sensorIdentifier);
    gauge->sensorDescription_ = client->sensorDescriptionForIdentifier(sensorIdentifier);
    if (!gauge->sensorDescription_ || !gauge->machineSerial_ || !gauge->valueConverter_) {
        return nullptr;
    }
    gauge->customName_ = gauge->localizedLocation();
    gauge->shortName_ = shortNameSuggestionForName(gauge->customName_);
    gauge->spokenName_ = gauge->presentedLocation();
    const int32_t quantityType = gauge->sensorDescription_->quantityType();
    gauge->formatTag_ = gauge->sensorDescription_->precision() == 1.0
                            ? 0
                            : defaultFormatTagForQuantityType(quantityType);
    gauge->lowThreshold_ = defaultThresholdInDisplayUnit(
        defaultLowThresholdForQuantityType(quantityType), quantityType);
    gauge->highThreshold_ = defaultThresholdInDisplayUnit(
        defaultHighThresholdForQuantityType(quantityType), quantityType);
    return gauge;
}

double KTRGauge::defaultThresholdInDisplayUnit(double threshold, int32_t quantityType) {
    if (quantityType != KTRQuantityTypeTemperature) {
        return threshold;
    }
    switch (preferredTemperatureDisplayUnit()) {
    case KTRTemperatureUnitCelsius:
    case KTRTemperatureUnitCelsiusAndFahrenheit:
        return threshold;
    case KTRTemperatureUnitFahrenheit:
    case KTRTemperatureUnitFahrenheitAndCelsius:
        return KTRCelsiusToFahrenheit(threshold);
    default:
        return KTRCelsiusToKelvin(threshold);
    }
}

std::shared_ptr<KTRGauge> KTRGauge::initForSensorIdentifier(const std::string& sensorIdentifier,
                                                            const Dictionary& stored,
                                                            const std::string& localSerialNumber) {
    if (sensorIdentifier.empty()) {
        return nullptr;
    }
    auto gauge = std::make_shared<KTRGauge>();
    gauge->sensorIdentifier_ = sensorIdentifier;
    gauge->machineSerial_ =
        preferences::stringValue(stored, "MachineSerial").value_or(localSerialNumber);
    if (auto name = preferences::stringValue(stored, "CustomName")) {
        gauge->customName_ = std::move(name);
    }
    if (auto name = preferences::stringValue(stored, "ShortName")) {
        gauge->shortName_ = std::move(name);
    }
    gauge->spokenName_ = preferences::stringValue(stored, "SpokenName");
    if (!gauge->spokenName_) {
        gauge->spokenName_ = gauge->customName_;
    }
    if (const auto style = preferences::integerValue(stored, "FormatStyle")) {
        gauge->formatTag_ = static_cast<int32_t>(preferences::clamped<int64_t>(*style, 0, 4));
    }
    if (auto color = preferences::archivedColorValue(stored, "Color")) {
        gauge->presentationColor_ = std::move(*color);
    }
    gauge->lowThresholdTrigger_ =
        preferences::boolValue(stored, "LowTriggerEnabled").value_or(false);
    gauge->highThresholdTrigger_ =
        preferences::boolValue(stored, "HighTriggerEnabled").value_or(true);
    gauge->lowThreshold_ = preferences::doubleValue(stored, "LowThreshold").value_or(0.0);
    gauge->highThreshold_ = preferences::doubleValue(stored, "HighThreshold").value_or(10000.0);
    gauge->enabled_ = preferences::boolValue(stored, "SensorEnabled").value_or(true);
    return gauge;
}

Dictionary KTRGauge::preferenceDictionary() const {
    Dictionary stored;
    const auto putText = [&](const char* key, const std::optional<std::string>& text) {
        if (text) {
            stored.emplace(key, Value(*text));
        }
    };
    putText("MachineSerial", machineSerial_);
    putText("CustomName", customName_);
    putText("ShortName", shortName_);
    putText("SpokenName", spokenName());
    stored.emplace("FormatStyle", preferences::integerNumber(formatTag_));
    stored.emplace("Color", preferences::archivedColorData(presentationColor_));
    stored.emplace("LowTriggerEnabled", Value(lowThresholdTrigger_));
    stored.emplace("HighTriggerEnabled", Value(highThresholdTrigger_));
    stored.emplace("LowThreshold", preferences::realNumber(lowThreshold_));
    stored.emplace("HighThreshold", preferences::realNumber(highThreshold_));
    stored.emplace("SensorEnabled", Value(enabled_));
    return stored;
}

void KTRGauge::connectToClient(const Client& client) {
    clientConnection_ = client;
    valueConverter_.reset();
    sensorDescription_.reset();
    if (client) {
        valueConverter_ = client->sensorValueConverterForIdentifier(sensorIdentifier_);
        sensorDescription_ = client->sensorDescriptionForIdentifier(sensorIdentifier_);
    }
}

// ---------------------------------------------------------------- Class operations

int32_t KTRGauge::defaultFormatTagForQuantityType(int32_t quantityType) {
    return defaultsOf(quantityType).formatTag;
}

double KTRGauge::defaultLowThresholdForQuantityType(int32_t quantityType) {
    return defaultsOf(quantityType).lowThreshold;
}

double KTRGauge::defaultHighThresholdForQuantityType(int32_t quantityType) {
    return defaultsOf(quantityType).highThreshold;
}

std::string_view KTRGauge::iconNameForQuantityType(int32_t quantityType) {
    return defaultsOf(quantityType).iconName;
}

std::optional<std::string>
KTRGauge::shortNameSuggestionForName(const std::optional<std::string>& name) {
    if (!name) {
        return std::nullopt;
    }
    // Five characters, not bytes: a cut inside a character would leave
    // text that is no UTF-8.
    return ondara::utf8UpperCase(ondara::utf8Prefix(*name, 5));
}

std::optional<std::string>
KTRGauge::presentedLocationForLocationIdentifier(const std::optional<std::string>& location) {
    if (!location) {
        return std::nullopt;
    }
    return localizedString(*location, "SensorLocations");
}

std::optional<std::string>
KTRGauge::localizedLocationForLocation(const std::optional<std::string>& location) {
    if (!location) {
        return std::nullopt;
    }
    return localizedString(*location);
}

std::optional<std::string> KTRGauge::localizedUnitForUnit(const std::optional<std::string>& unit,
                                                          int32_t quantityType) {
    if (!unit) {
        return std::nullopt;
    }
    if (quantityType != KTRQuantityTypeTemperature) {
        return localizedString(*unit);
    }
    switch (preferredTemperatureDisplayUnit()) {
    case KTRTemperatureUnitCelsius:
    case KTRTemperatureUnitCelsiusAndFahrenheit:
        return localizedString("C");
    case KTRTemperatureUnitFahrenheit:
    case KTRTemperatureUnitFahrenheitAndCelsius:
        return localizedString("F");
    case KTRTemperatureUnitKelvin:
        return localizedString("K");
    default:
        return std::string();
    }
}

std::string KTRGauge::localizedQuantityTypeForType(int32_t quantityType) {
    return localizedString(quantityTypeDisplayText(quantityType));
}

void KTRGauge::setPreferredTemperatureDisplayUnit(int32_t unit) {
    displayUnit = unit;
}

int32_t KTRGauge::preferredTemperatureDisplayUnit() {
    return displayUnit;
}

bool KTRGauge::isUniversalGaugeIdentifierIndicatingRemoteSensor(
    const std::optional<std::string>& identifier) {
    return identifier && identifier->starts_with(kRemotePrefix);
}

std::optional<std::string> KTRGauge::universalGaugeIdentifierForSensorIdentifier(
    const std::string& sensorIdentifier, const KTRGaugeDataSource* client, bool local) {
    if (sensorIdentifier.empty() || !client) {
        return std::nullopt;
    }
    if (local) {
        return sensorIdentifier;
    }
    const auto identification = client->clientIdentification();
    if (!identification) {
        return std::nullopt;
    }
    return std::string(kRemotePrefix) + *identification + "." + sensorIdentifier;
}

std::vector<std::string>
KTRGauge::universalGaugeIdentifiersForSensorsOfClient(KTRGaugeDataSource& client) {
    const bool local = !client.isRemote();
    std::vector<std::string> identifiers;
    for (const auto& sensorIdentifier : client.availableSensorIdentifiers()) {
        if (auto identifier =
                universalGaugeIdentifierForSensorIdentifier(sensorIdentifier, &client, local)) {
            identifiers.push_back(std::move(*identifier));
        }
    }
    return identifiers;
}

bool KTRGauge::getSensorIdentifier(std::string* sensorIdentifier,
                                   std::optional<std::string>* serialNumber,
                                   std::string_view remoteGaugeIdentifier) {
    if (!remoteGaugeIdentifier.starts_with(kRemotePrefix)) {
        return false;
    }
    const size_t dot = remoteGaugeIdentifier.find('.', kRemotePrefix.size());
    if (dot == std::string_view::npos || dot + 1 == remoteGaugeIdentifier.size()) {
        return false;
    }
    if (sensorIdentifier) {
        *sensorIdentifier = std::string(remoteGaugeIdentifier.substr(dot + 1));
    }
    if (serialNumber) {
        *serialNumber = ondara::serialNumberFromClientIdentifier(
            remoteGaugeIdentifier.substr(kRemotePrefix.size(), dot - kRemotePrefix.size()));
    }
    return true;
}

// ---------------------------------------------------------------- Settings

void KTRGauge::setCustomName(const std::optional<std::string>& name) {
    if (name) {
        customName_ = name;
    }
}

void KTRGauge::setShortName(const std::optional<std::string>& name) {
    if (name) {
        shortName_ = name;
    }
}

void KTRGauge::setSpokenName(const std::optional<std::string>& name) {
    if (name) {
        spokenName_ = name;
    }
}

void KTRGauge::setPresentationColor(const std::optional<Color>& color) {
    if (color) {
        presentationColor_ = *color;
    }
}

void KTRGauge::setEnabled(bool enabled) {
    enabled_ = enabled;
    if (clientConnection_) {
        clientConnection_->disableLocalAccess(!enabled, sensorIdentifier_);
    }
}

// ---------------------------------------------------------------- Derived

int32_t KTRGauge::sensorQuantityType() const {
    return sensorDescription_ ? sensorDescription_->quantityType() : 0;
}

std::optional<std::string> KTRGauge::sensorName() const {
    return sensorDescription_ ? sensorDescription_->sensorName() : std::nullopt;
}

std::optional<std::string> KTRGauge::machineName() const {
    return clientConnection_ ? clientConnection_->machineName() : std::nullopt;
}

bool KTRGauge::isReadyAndConnected() const {
    return clientConnection_ && valueConverter_ && sensorDescription_;
}

// ---------------------------------------------------------------- Values and texts

double KTRGauge::presentationValue() const {
    if (!enabled_ || !clientConnection_) {
        return KTRGaugeNoValue;
    }
    return presentationValueForRawValue(
        clientConnection_->cachedRawValueWithIdentifier(sensorIdentifier_));
}

double KTRGauge::presentationValueForRawValue(int32_t rawValue) const {
    if (!valueConverter_ || rawValue == KTRNoRawValue) {
        return KTRGaugeNoValue;
    }
    const double value = valueConverter_->valueForRawSensorValue(rawValue);
    if (sensorQuantityType() != KTRQuantityTypeTemperature) {
        return value;
    }
    return temperatureInDisplayUnit(value, preferredTemperatureDisplayUnit());
}

std::optional<std::string> KTRGauge::localizedValue(std::string_view decimalSeparator) const {
    if (!clientConnection_) {
        return std::nullopt;
    }
    if (!enabled_) {
        return "---";
    }
    return localizedPresentationOfPresentationValue(presentationValue(), decimalSeparator);
}

std::string
KTRGauge::localizedPresentationOfPresentationValue(double value,
                                                   std::string_view decimalSeparator) const {
    if (!enabled_ || value == KTRGaugeNoValue) {
        return "---";
    }
    const std::string format(numberFormat(formatTag_));
    const std::string unit = localizedUnit().value_or("");
    if (sensorQuantityType() != KTRQuantityTypeTemperature) {
        return ondara::trimmed(filled(format + " %@", value, unit, decimalSeparator));
    }
    std::string text = filled(format + "%@", value, unit, decimalSeparator);
    const int32_t shownUnit = preferredTemperatureDisplayUnit();
    if (shownUnit == KTRTemperatureUnitCelsiusAndFahrenheit) {
        text += '/';
        text += ondara::trimmed(filled(format + "%@", KTRCelsiusToFahrenheit(value),
                                       localizedString("F"), ondara::kPlainDecimalSeparator));
    } else if (shownUnit == KTRTemperatureUnitFahrenheitAndCelsius) {
        text += '/';
        text += ondara::trimmed(filled(format + "%@", KTRFahrenheitToCelsius(value),
                                       localizedString("C"), ondara::kPlainDecimalSeparator));
    }
    return ondara::trimmed(text);
}

std::string KTRGauge::spokenStringForPresentationValue(double value, bool announceName) const {
    if (!enabled_) {
        return "no value";
    }
    const std::string number =
        filled(numberFormat(formatTag_), value, "", ondara::kPlainDecimalSeparator);
    return announceName ? spokenName_.value_or("") + ": " + number : number;
}

std::optional<std::string> KTRGauge::localizedUnit() const {
    if (!sensorDescription_) {
        return std::nullopt;
    }
    return localizedUnitForUnit(sensorDescription_->unit(), sensorDescription_->quantityType());
}

std::optional<std::string> KTRGauge::presentedLocation() const {
    if (!sensorDescription_) {
        return std::nullopt;
    }
    return presentedLocationForLocationIdentifier(sensorDescription_->locationIdentifier());
}

std::optional<std::string> KTRGauge::localizedLocation() const {
    if (!sensorDescription_) {
        return std::nullopt;
    }
    return localizedLocationForLocation(presentedLocation());
}

std::optional<std::string> KTRGauge::localizedSensorType() const {
    if (!sensorDescription_) {
        return std::nullopt;
    }
    return localizedString(sensorTypeDisplayText(sensorDescription_->sensorType()));
}

std::optional<std::string> KTRGauge::localizedQuantityType() const {
    if (!sensorDescription_) {
        return std::nullopt;
    }
    return localizedQuantityTypeForType(sensorDescription_->quantityType());
}

std::optional<std::string> KTRGauge::localizedPrecision(std::string_view decimalSeparator) const {
    if (!sensorDescription_) {
        return std::nullopt;
    }
    return figureText(sensorDescription_->precision(), "%02.4f %@", false, decimalSeparator);
}

std::optional<std::string> KTRGauge::localizedAccuracy(std::string_view decimalSeparator) const {
    if (!sensorDescription_) {
        return std::nullopt;
    }
    return figureText(sensorDescription_->accuracy(), "PLUSMINUS %02.4f %@", true,
                      decimalSeparator);
}

std::string KTRGauge::figureText(double figure, std::string_view format, bool translated,
                                 std::string_view decimalSeparator) const {
    if (figure == 0) {
        return localizedString("unknown");
    }
    // Precision and accuracy are those of the physical value: Celsius for temperatures.
    const std::string unit = sensorQuantityType() == KTRQuantityTypeTemperature
                                 ? localizedString("C")
                                 : localizedUnit().value_or("");
    if (translated) {
        if (auto text = ondara::formatNumberAndText(localizedString(format), figure, unit,
                                                    decimalSeparator)) {
            return std::move(*text);
        }
    }
    return filled(format, figure, unit, decimalSeparator);
}

void KTRGauge::changeTemperatureTriggerUnitFrom(int32_t oldUnit, int32_t newUnit) {
    if (!clientConnection_ || sensorQuantityType() != KTRQuantityTypeTemperature ||
        oldUnit == newUnit) {
        return;
    }
    const auto from = baseScale(oldUnit);
    const auto to = baseScale(newUnit);
    if (!from || !to || *from == *to) {
        return;
    }
    lowThreshold_ = convertedTemperature(lowThreshold_, *from, *to);
    highThreshold_ = convertedTemperature(highThreshold_, *from, *to);
}

int KTRGauge::compare(const KTRGauge& other) const {
    const auto ours = static_cast<uint32_t>(sensorQuantityType());
    const auto theirs = static_cast<uint32_t>(other.sensorQuantityType());
    if (ours != theirs) {
        return ours < theirs ? -1 : 1;
    }
    const int order = customName_.value_or("").compare(other.customName_.value_or(""));
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

std::string KTRGauge::description() const {
    return ondara::formatString(
        "KTRGauge: identifier %s machine: %s connected: %s sensor description: %s custom name: %s "
        "short name: %s "
        "speech representation: %s format: %d color: %s low threshold: %f active: %s high "
        "threshold: %f active: %s "
        "enabled: %s\n",
        sensorIdentifier_.c_str(), machineSerial_ ? machineSerial_->c_str() : "<local>",
        yesNo(clientConnection_ != nullptr),
        sensorDescription_ ? sensorDescription_->description().c_str() : "-",
        textOrNull(customName_), textOrNull(shortName_), textOrNull(spokenName_), formatTag_,
        presentationColor_.description().c_str(), lowThreshold_, yesNo(lowThresholdTrigger_),
        highThreshold_, yesNo(highThresholdTrigger_), yesNo(enabled_));
}
