// The alert check after every display update.
#include "app/AppController.h"
#include "sensors/KTRSensorTypes.h"
#include "sensors/KTRTimeUtilities.h"
#include "sensors/Localization.h"
#include "sensors/StringFormat.h"

using ondara::formatString;
using ondara::localizedString;

void AppController::checkForAlerts() {
    if (!localPreferences_) {
        return;
    }
    // Work on a copy of the list: what an alert opens may change the settings.
    const auto triggers = localPreferences_->alertTriggerSensorNames();
    for (const auto& identifier : triggers) {
        const auto* entry = outputCache_.entryForIdentifier(identifier);
        const auto gauge = entry ? entry->connectedGauge() : nullptr;
        if (!gauge || !gauge->isEnabled()) {
            continue;
        }
        const double value = gauge->presentationValue();
        if (value == KTRGaugeNoValue) {
            gauge->setAlertState(false);
            continue;
        }
        bool alerted = false;
        if (gauge->isEnabledHighThresholdAlert() && value > gauge->highThreshold()) {
            raiseAlertForSensorWithIdentifier(identifier, value, true);
            alerted = true;
        }
        if (gauge->isEnabledLowThresholdAlert() && gauge->lowThreshold() > value) {
            raiseAlertForSensorWithIdentifier(identifier, value, false);
            alerted = true;
        }
        gauge->setAlertState(alerted);
    }
}

void AppController::raiseAlertForSensorWithIdentifier(const std::string& identifier, double value,
                                                      bool isHigh) {
    if (identifier.empty() || !localPreferences_) {
        return;
    }
    const Date now = environment_.now();
    if (const auto pending = pendingAlerts_.find(identifier);
        pending != pendingAlerts_.end() && !(pending->second < now)) {
        return;
    }
    pendingAlerts_[identifier] = now + std::chrono::duration_cast<Date::duration>(
                                           std::chrono::duration<double>(kAlertRepeatDelay));

    const auto* entry = outputCache_.entryForIdentifier(identifier);
    const auto gauge = entry ? entry->connectedGauge() : nullptr;
    const std::string name = gauge ? gauge->customName().value_or("") : std::string();
    const std::string direction = localizedString(isHigh ? "exceeded" : "fallen below");
    const double threshold = gauge ? (isHigh ? gauge->highThreshold() : gauge->lowThreshold()) : 0;
    const std::string date =
        KTRTimeUtilities::localizedTextRepresentationForDate(now, now).value_or("");
    // The numbers carry the gauge's unit, as its readings do ("75C", "1.2 V").
    const auto withUnit = [&gauge](double number) {
        const std::string unit = gauge ? gauge->localizedUnit().value_or("") : std::string();
        const bool temperature = gauge && gauge->sensorQuantityType() == KTRQuantityTypeTemperature;
        return formatString("%g", number) + (unit.empty() || temperature ? "" : " ") + unit;
    };
    const std::string message =
        formatString("Sensor '%s' has %s a value of %s. The current value is %s.\nThe alert was "
                     "registered at %s.",
                     name.c_str(), direction.c_str(), withUnit(threshold).c_str(),
                     withUnit(value).c_str(), date.c_str());

    if (localPreferences_->alertPlaysSound()) {
        frontEnd_.beep();
    }
    const bool opensWarning = localPreferences_->alertOpensWarning();
    if (opensWarning) {
        frontEnd_.showAlertPanel(message);
    }
    if (localPreferences_->alertLaunchesObject()) {
        const std::string& path = localPreferences_->alertObjectPath();
        if (!frontEnd_.openFile(path) && !opensWarning) {
            frontEnd_.showAlert(
                {localizedString("Could not open alert object"),
                 formatString("You have configured to open the object at path '%s' in case of an "
                              "alert. An attempt to open this object has failed.\nNote that "
                              "sensor '%s' has %s a value of %s. The current value is %s.",
                              path.c_str(), name.c_str(), direction.c_str(),
                              withUnit(threshold).c_str(), withUnit(value).c_str())});
        }
    }
}
