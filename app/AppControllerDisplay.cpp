// The update cycle: the timer, the output cache, the status item's title
// and menu.
#include <algorithm>
#include <set>

#include "app/AppController.h"
#include "sensors/KTRSensor.h"
#include "sensors/Localization.h"
#include "sensors/StringFormat.h"

using ondara::formatString;
using ondara::localizedString;

void AppController::readjustMainUpdateTimer() {
    mainUpdateTimer_.reset();
    const uint32_t seconds =
        monitorPreferences_
            ? std::clamp<uint32_t>(monitorPreferences_->sensorUpdateInterval(), 1, 3600)
            : 2;
    mainUpdateTimer_ = runLoop_.scheduleTimer(seconds, true, [this] { processTimedUpdate(); });
}

void AppController::processTimedUpdate() {
    checkForConfigurationChangeOnClients();
    updateAllOutputChannelsAndCache(true);
}

void AppController::updateAllOutputChannelsAndCache(bool refreshCache) {
    if (refreshCache) {
        updateOutputCache();
    }
    updateMenuBarDisplay();
    checkForAlerts();
}

void AppController::updateOutputCache() {
    // Without a preference set there are no gauges and nothing to show:
    // every sensor would only be logged as lacking one, on every tick.
    if (localPreferences_) {
        outputCache_.refresh(connectedSensorNames_, localPreferences_->gaugeDictionary());
    }
}

void AppController::resyncConnectedSensors() {
    struct Connected {
        std::shared_ptr<KTRGauge> gauge;
        std::string identifier;
    };
    std::vector<Connected> connected;
    for (const auto& client : roster_.clients()) {
        const bool local = roster_.isLocal(client);
        for (const auto& sensor : client->availableSensorIdentifiers()) {
            const auto gauge = KTRGauge::initForSensorIdentifier(sensor, client);
            const auto universal =
                KTRGauge::universalGaugeIdentifierForSensorIdentifier(sensor, client.get(), local);
            if (gauge && universal) {
                connected.push_back({gauge, *universal});
            }
        }
    }
    std::stable_sort(connected.begin(), connected.end(),
                     [](const auto& a, const auto& b) { return a.gauge->compare(*b.gauge) < 0; });
    connectedSensorNames_.clear();
    for (const auto& each : connected) {
        connectedSensorNames_.push_back(each.identifier);
    }
    outputCache_.synchronizeWithIdentifiers(connectedSensorNames_);
    const std::set<std::string> known(connectedSensorNames_.begin(), connectedSensorNames_.end());
    std::erase_if(pendingAlerts_, [&](const auto& entry) { return !known.contains(entry.first); });
}

void AppController::notifyStatusItem() {
    frontEnd_.statusItemDidChange(statusItem_.get());
}

void AppController::buildMenu(size_t readings) {
    const auto& menuBar = localPreferences_ ? localPreferences_->menuBarSensorNames()
                                            : MachinePreferences::SensorList();
    const size_t shown =
        monitorPreferences_ ? size_t(monitorPreferences_->numberOfMenuBarValues()) : 0;
    std::vector<MenuItem> menu;
    menu.reserve(readings + kFixedMenuItems + 1);
    for (size_t index = shown; index < menuBar.size(); ++index) {
        const auto* entry = outputCache_.entryForIdentifier(menuBar[index]);
        if (entry && entry->hasValue()) {
            menu.push_back(
                {MenuAction::none,
                 formatString("%s: %s", entry->connectedGauge()->customName().value_or("").c_str(),
                              entry->stringRepresentation()->c_str()),
                 {},
                 false});
        }
    }
    const std::string name = localizedString("Ondara");
    menu.push_back({MenuAction::separator, {}, {}, false});
    menu.push_back(
        {MenuAction::updateReadings, localizedString("Update all readings now"), {}, false});
    menuHasLoginItem_ = environment_.operatingSystemVersionCode < kNoLoginItemFromOSVersion;
    if (menuHasLoginItem_) {
        menu.push_back({MenuAction::toggleLoginItem,
                        localizedString("Open at Login"),
                        {},
                        isListedAsLoginItem()});
    }
    menu.push_back({MenuAction::separator, {}, {}, false});
    menu.push_back({MenuAction::openRemoteConnectPanel,
                    localizedString("Connect to Remote Computer..."),
                    {},
                    false});
    menu.push_back({MenuAction::openRemoteConnectionWindow,
                    localizedString("Show Remote Connections"),
                    {},
                    false});
    menu.push_back({MenuAction::separator, {}, {}, false});
    menu.push_back({MenuAction::showHistory, localizedString("Show Sensor History..."), {}, false});
    menu.push_back({MenuAction::launchFullEdition,
                    formatString("Launch %s and Quit Lite Version", name.c_str()),
                    {},
                    false});
    menu.push_back({MenuAction::quit, formatString("Quit %s Lite", name.c_str()), {}, false});
    statusItem_->menu = std::move(menu);
    statusItem_->hasMenu = true;
    ++statusItem_->menuGeneration;
}

void AppController::updateMenuBarDisplay() {
    const bool shortNames = localPreferences_ && localPreferences_->menuBarDisplaysShortNames();
    const bool colors = localPreferences_ && localPreferences_->menuBarUsesColor();
    const size_t shown =
        monitorPreferences_ ? size_t(monitorPreferences_->numberOfMenuBarValues()) : 0;
    static const MachinePreferences::SensorList kNoSensors;
    const auto& menuBar = localPreferences_ ? localPreferences_->menuBarSensorNames() : kNoSensors;

    if (!statusItem_) {
        statusItem_ = std::make_unique<StatusItem>();
    }
    size_t readings = 0;
    for (size_t index = shown; index < menuBar.size(); ++index) {
        const auto* entry = outputCache_.entryForIdentifier(menuBar[index]);
        readings += entry && entry->hasValue() ? 1 : 0;
    }
    if (!statusItem_->hasMenu || statusItem_->menu.size() != readings + kFixedMenuItems) {
        buildMenu(readings);
    }

    textProcessor_.setCurrentFont(localPreferences_ ? localPreferences_->menuBarFont()
                                                    : ondara::Font::systemFont(14));
    textProcessor_.deleteContent();
    statusItem_->titleReadings.clear();
    statusItem_->titleUsesColor = colors;
    if (shown == 0) {
        statusItem_->title = {};
        statusItem_->showsIcon = true;
    } else {
        ondara::Color inForce = ondara::Color::black();
        for (size_t position = 0; position < shown; ++position) {
            const auto* entry = position < menuBar.size()
                                    ? outputCache_.entryForIdentifier(menuBar[position])
                                    : nullptr;
            if (!entry || !entry->hasValue()) {
                textProcessor_.appendString(" - ");
                statusItem_->titleReadings.push_back({{}, {}, inForce, false, false, false});
                continue;
            }
            const auto& gauge = entry->connectedGauge();
            if (colors) {
                inForce = gauge->presentationColor();
                textProcessor_.setCurrentColor(inForce);
            }
            statusItem_->titleReadings.push_back(
                {gauge->shortName().value_or(""), *entry->stringRepresentation(), inForce, true,
                 gauge->sensorQuantityType() == KTRQuantityTypeTemperature,
                 gauge->isInAlertState()});
            const char* lead = position == 0 ? "" : " ";
            if (shortNames) {
                textProcessor_.appendString(formatString("%s%s: %s", lead,
                                                         gauge->shortName().value_or("").c_str(),
                                                         entry->stringRepresentation()->c_str()));
            } else {
                textProcessor_.appendString(
                    formatString("%s%s", lead, entry->stringRepresentation()->c_str()));
            }
        }
        statusItem_->showsIcon = false;
        statusItem_->title = textProcessor_.attributedString();
        textProcessor_.setCurrentColor(ondara::Color::black());
    }

    size_t item = 0;
    for (size_t index = shown; index < menuBar.size(); ++index) {
        const auto* entry = outputCache_.entryForIdentifier(menuBar[index]);
        if (!entry || !entry->hasValue()) {
            continue;
        }
        if (item >= statusItem_->menu.size() ||
            statusItem_->menu[item].action != MenuAction::none) {
            break; // a kept menu built for fewer readings
        }
        const std::string title =
            formatString("%s: %s", entry->connectedGauge()->customName().value_or("").c_str(),
                         entry->stringRepresentation()->c_str());
        textProcessor_.deleteContent();
        textProcessor_.appendString(title);
        statusItem_->menu[item].title = title;
        statusItem_->menu[item].styledTitle = textProcessor_.attributedString();
        ++item;
    }
    notifyStatusItem();
}
