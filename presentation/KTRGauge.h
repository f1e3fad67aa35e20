#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Value.h"
#include "presentation/Color.h"
#include "presentation/KTRGaugeDataSource.h"
#include "sensors/KTRSensorDescription.h"
#include "sensors/KTRSensorValueConverter.h"

// The presentation value that stands for a missing reading: the smallest
// positive normalised double, compared exactly.
inline constexpr double KTRGaugeNoValue = 2.2250738585072014e-308;

// The presentation of one sensor of one monitored computer: binds the sensor
// to the client that delivers its readings, keeps the user's settings for it
// (names, number format, colour, alert limits, enabled state) and turns raw
// readings into values and texts in the user's temperature unit.
class KTRGauge {
  public:
    using Client = std::shared_ptr<KTRGaugeDataSource>;

    // A gauge with no sensor: the defaults every other gauge starts from.
    KTRGauge() = default;

    // A gauge for a sensor the client reports, with names, number format and
    // limits derived from its description; none when the identifier is empty
    // or the client cannot describe the sensor or its computer.
    static std::shared_ptr<KTRGauge> initForSensorIdentifier(const std::string& sensorIdentifier,
                                                             const Client& client);
    // A disconnected gauge from its stored settings (preferenceDictionary());
    // `localSerialNumber` stands in for a missing "MachineSerial".
    static std::shared_ptr<KTRGauge>
    initForSensorIdentifier(const std::string& sensorIdentifier,
                            const ondara::platform::Dictionary& preferences,
                            const std::string& localSerialNumber);

    // The stored settings; fields without value are left out.
    ondara::platform::Dictionary preferenceDictionary() const;
    // Binds the gauge to a client (or to none) and fetches the sensor's
    // description and converter from it.
    void connectToClient(const Client& client);

    // --- Class operations
    static int32_t defaultFormatTagForQuantityType(int32_t quantityType);
    static double defaultLowThresholdForQuantityType(int32_t quantityType);
    static double defaultHighThresholdForQuantityType(int32_t quantityType);
    static std::optional<std::string>
    shortNameSuggestionForName(const std::optional<std::string>& name);
    static std::optional<std::string>
    presentedLocationForLocationIdentifier(const std::optional<std::string>& location);
    static std::optional<std::string>
    localizedLocationForLocation(const std::optional<std::string>& location);
    static std::optional<std::string> localizedUnitForUnit(const std::optional<std::string>& unit,
                                                           int32_t quantityType);
    static std::string localizedQuantityTypeForType(int32_t quantityType);
    // The name of the quantity's icon image ("TTemperature").
    static std::string_view iconNameForQuantityType(int32_t quantityType);

    // The temperature display unit of the whole process (KTRTemperatureDisplayUnit).
    static void setPreferredTemperatureDisplayUnit(int32_t unit);
    static int32_t preferredTemperatureDisplayUnit();

    static bool
    isUniversalGaugeIdentifierIndicatingRemoteSensor(const std::optional<std::string>& identifier);
    // The sensor identifier itself for the local computer, "remote.<client
    // identification>.<sensor identifier>" for another; none without sensor
    // identifier, client or (for another computer) its identification.
    static std::optional<std::string>
    universalGaugeIdentifierForSensorIdentifier(const std::string& sensorIdentifier,
                                                const KTRGaugeDataSource* client, bool local);
    // The universal identifiers of every sensor a client reports.
    static std::vector<std::string>
    universalGaugeIdentifiersForSensorsOfClient(KTRGaugeDataSource& client);
    // Splits a remote identifier into the sensor identifier and the serial
    // number of its computer (none when its client identification does not
    // decode); false for anything else. Either output may be null.
    static bool getSensorIdentifier(std::string* sensorIdentifier,
                                    std::optional<std::string>* serialNumber,
                                    std::string_view remoteGaugeIdentifier);

    // --- Settings
    void setCustomName(const std::optional<std::string>& name);
    void setShortName(const std::optional<std::string>& name);
    void setSpokenName(const std::optional<std::string>& name);
    void setPresentationColor(const std::optional<ondara::Color>& color);
    void setFormatTag(int32_t tag) { formatTag_ = tag; }
    void enableLowThresholdAlert(bool enabled) { lowThresholdTrigger_ = enabled; }
    void enableHighThresholdAlert(bool enabled) { highThresholdTrigger_ = enabled; }
    void setLowThreshold(double threshold) { lowThreshold_ = threshold; }
    void setHighThreshold(double threshold) { highThreshold_ = threshold; }
    void setAlertState(bool state) { alertState_ = state; }
    // Also tells the connected client to stop or resume reading the sensor.
    void setEnabled(bool enabled);

    const std::string& sensorIdentifier() const { return sensorIdentifier_; }
    const std::optional<std::string>& serialNumberOfMachine() const { return machineSerial_; }
    const Client& connectedMonitoringClient() const { return clientConnection_; }
    const std::optional<KTRSensorValueConverter>& valueConverter() const { return valueConverter_; }
    const std::optional<KTRSensorDescription>& sensorDescription() const {
        return sensorDescription_;
    }
    std::optional<std::string> customName() const { return customName_; }
    std::optional<std::string> shortName() const { return shortName_; }
    std::optional<std::string> spokenName() const { return spokenName_; }
    int32_t formatTag() const { return formatTag_; }
    ondara::Color presentationColor() const { return presentationColor_; }
    bool isEnabledLowThresholdAlert() const { return lowThresholdTrigger_; }
    bool isEnabledHighThresholdAlert() const { return highThresholdTrigger_; }
    double lowThreshold() const { return lowThreshold_; }
    double highThreshold() const { return highThreshold_; }
    bool isInAlertState() const { return alertState_; }
    bool isEnabled() const { return enabled_; }

    // --- Derived
    int32_t sensorQuantityType() const;
    std::optional<std::string> sensorName() const;
    std::optional<std::string> machineName() const;
    bool isReadyAndConnected() const;
    std::string_view iconForSensorQuantityType() const {
        return iconNameForQuantityType(sensorQuantityType());
    }

    // --- Values and texts
    double presentationValue() const;
    double presentationValueForRawValue(int32_t rawValue) const;
    // The texts of readings write their numbers with `decimalSeparator`,
    // the user's (ondara::decimalSeparatorOfUsersLocale).
    std::optional<std::string> localizedValue(std::string_view decimalSeparator) const;
    std::string localizedPresentationOfPresentationValue(double value,
                                                         std::string_view decimalSeparator) const;
    std::string spokenStringForPresentationValue(double value, bool announceName) const;
    std::optional<std::string> localizedUnit() const;
    std::optional<std::string> presentedLocation() const;
    std::optional<std::string> localizedLocation() const;
    std::optional<std::string> localizedSensorType() const;
    std::optional<std::string> localizedQuantityType() const;
    std::optional<std::string> localizedPrecision(std::string_view decimalSeparator) const;
    std::optional<std::string> localizedAccuracy(std::string_view decimalSeparator) const;

    // Converts the temperature limits when the user's unit changes.
    void changeTemperatureTriggerUnitFrom(int32_t oldUnit, int32_t newUnit);

    // Quantity type (unsigned), then custom name byte by byte: -1, 0 or +1.
    int compare(const KTRGauge& other) const;
    std::string description() const;

  private:
    static double defaultThresholdInDisplayUnit(double threshold, int32_t quantityType);
    // A precision or accuracy in `format` (its number and unit), the format
    // looked up in the translation table when `translated`.
    std::string figureText(double figure, std::string_view format, bool translated,
                           std::string_view decimalSeparator) const;

    std::string sensorIdentifier_;
    std::optional<std::string> machineSerial_;
    Client clientConnection_;
    std::optional<KTRSensorValueConverter> valueConverter_;
    std::optional<KTRSensorDescription> sensorDescription_;
    std::optional<std::string> customName_;
    std::optional<std::string> shortName_;
    std::optional<std::string> spokenName_;
    int32_t formatTag_ = 1;
    ondara::Color presentationColor_ = ondara::Color::black();
    bool lowThresholdTrigger_ = false;
    bool highThresholdTrigger_ = true;
    double lowThreshold_ = 0.0;
    double highThreshold_ = 10000.0;
    bool alertState_ = false;
    bool enabled_ = true;
};
