// The update cycle: the timer, the output cache, the status item's title
// and menu.
#include <algorithm>
#include <iterator>
#include <set>

#include "app/AppController.h"
#include "sensors/KTRSensor.h"
#include "sensors/Localization.h"
#include "sensors/StringFormat.h"
#include "sensors/Utf8Characters.h"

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

std::string AppController::shortNameOfComputer(const std::string& name) {
    constexpr size_t kLongest = 10;
    std::string_view shown = name;
    if (ondara::utf8Length(shown) > kLongest) {
        shown = shown.substr(0, shown.find(' '));
    }
    return ondara::utf8Prefix(shown, kLongest);
}

std::vector<MenuItem> AppController::composeReadingItems() {
    static const MachinePreferences::SensorList kNoSensors;
    const auto& menuBar = localPreferences_ ? localPreferences_->menuBarSensorNames() : kNoSensors;
    const size_t shown =
        monitorPreferences_ ? size_t(monitorPreferences_->numberOfMenuBarValues()) : 0;
    // This computer's readings, then each remote computer's, in the order
    // the computers were connected.
    struct Computer {
        const KTRGaugeDataSource* client;
        std::vector<MenuItem> items;
    };
    std::vector<MenuItem> local;
    std::vector<Computer> remote;
    for (size_t index = shown; index < menuBar.size(); ++index) {
        const auto* entry = outputCache_.entryForIdentifier(menuBar[index]);
        if (!entry || !entry->hasValue()) {
            continue;
        }
        const auto& gauge = entry->connectedGauge();
        const std::string title = formatString("%s: %s", gauge->customName().value_or("").c_str(),
                                               entry->stringRepresentation()->c_str());
        textProcessor_.deleteContent();
        textProcessor_.appendString(title);
        MenuItem item{MenuAction::none, title, textProcessor_.attributedString(), false};
        if (!KTRGauge::isUniversalGaugeIdentifierIndicatingRemoteSensor(menuBar[index])) {
            local.push_back(std::move(item));
            continue;
        }
        const KTRGaugeDataSource* client = gauge->connectedMonitoringClient().get();
        auto computer = std::find_if(remote.begin(), remote.end(),
                                     [&](const Computer& each) { return each.client == client; });
        if (computer == remote.end()) {
            computer = remote.insert(remote.end(), Computer{client, {}});
        }
        computer->items.push_back(std::move(item));
    }
    const auto& clients = roster_.clients();
    const auto position = [&](const Computer& computer) {
        return std::find_if(clients.begin(), clients.end(),
                            [&](const Client& each) { return each.get() == computer.client; }) -
               clients.begin();
    };
    std::stable_sort(remote.begin(), remote.end(), [&](const Computer& a, const Computer& b) {
        return position(a) < position(b);
    });
    std::vector<MenuItem> items = std::move(local);
    for (auto& computer : remote) {
        const auto found = std::find_if(clients.begin(), clients.end(), [&](const Client& each) {
            return each.get() == computer.client;
        });
        const std::string name =
            found != clients.end() ? (*found)->machineName().value_or("") : std::string();
        items.push_back({MenuAction::heading, name, {}, false});
        std::move(computer.items.begin(), computer.items.end(), std::back_inserter(items));
    }
    return items;
}

void AppController::buildMenu(std::vector<MenuItem> readingItems) {
    const std::string name = localizedString("Ondara");
    std::vector<MenuItem> menu = std::move(readingItems);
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
    // Counted across status items: a new item's first menu is a new menu too.
    statusItem_->menuGeneration = ++menusBuilt_;
}

bool AppController::menuFitsReadingItems(const std::vector<MenuItem>& readingItems) const {
    const size_t fixed = kFixedMenuItems + (menuHasLoginItem_ ? 1 : 0);
    const auto& menu = statusItem_->menu;
    if (!statusItem_->hasMenu || menu.size() != readingItems.size() + fixed) {
        return false;
    }
    for (size_t index = 0; index < readingItems.size(); ++index) {
        const bool heading = readingItems[index].action == MenuAction::heading;
        if (menu[index].action != readingItems[index].action ||
            (heading && menu[index].title != readingItems[index].title)) {
            return false;
        }
    }
    return true;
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
    textProcessor_.setCurrentFont(localPreferences_ ? localPreferences_->menuBarFont()
                                                    : ondara::Font::systemFont(14));
    // The menu is kept while it has the items this platform gives it for
    // the readings now (the login item and the computers' headings counted);
    // a kept menu only takes the readings' new texts.
    auto readingItems = composeReadingItems();
    if (!menuFitsReadingItems(readingItems)) {
        buildMenu(std::move(readingItems));
    } else {
        auto& menu = statusItem_->menu;
        std::move(readingItems.begin(), readingItems.end(), menu.begin());
        for (auto& item : menu) {
            if (item.action == MenuAction::toggleLoginItem) {
                item.checked = isListedAsLoginItem();
            }
        }
    }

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
            // A remote computer's reading is led by the computer's short name.
            std::string lead = position == 0 ? "" : " ";
            if (KTRGauge::isUniversalGaugeIdentifierIndicatingRemoteSensor(menuBar[position])) {
                lead += shortNameOfComputer(gauge->machineName().value_or("")) + ": ";
            }
            if (shortNames) {
                textProcessor_.appendString(formatString("%s%s: %s", lead.c_str(),
                                                         gauge->shortName().value_or("").c_str(),
                                                         entry->stringRepresentation()->c_str()));
            } else {
                textProcessor_.appendString(
                    formatString("%s%s", lead.c_str(), entry->stringRepresentation()->c_str()));
            }
        }
        statusItem_->showsIcon = false;
        statusItem_->title = textProcessor_.attributedString();
        textProcessor_.setCurrentColor(ondara::Color::black());
    }
    notifyStatusItem();
}
