// Sleep and wake of the computer, remote computers going to sleep, and the
// login item.
#include "app/AppController.h"
#include "app/LoginItems.h"
#include "sensors/Localization.h"
#include "sensors/StringFormat.h"
#include "sensors/SystemLog.h"

using ondara::formatString;
using ondara::localizedString;

void AppController::setupPowerEventNotification() {
    if (environment_.registerForPowerEvents) {
        powerManagementService_ = environment_.registerForPowerEvents(
            [this](bool sleeping) { processPowerEventNewStateIsSleeping(sleeping); });
    }
    if (!powerManagementService_) {
        ondara::systemLog("%s: WARNING: could not register for power event notifications\n",
                          "AppController");
    }
}

void AppController::processPowerEventNewStateIsSleeping(bool sleeping) {
    if (!sleeping) {
        reconnections_.computerDidWake([this] { reconnectSleepingClientConnections(); });
        return;
    }
    const std::vector<Client> remote = roster_.remoteClients();
    std::vector<HostPortPair> hosts;
    for (const auto& client : remote) {
        hosts.emplace_back(client->remoteHostIdentification().value_or(""),
                           client->remotePortNumber());
    }
    reconnections_.rememberSleepingHosts(std::move(hosts));
    for (const auto& client : remote) {
        disconnectClient(client);
    }
    // Their readings leave the title and the menu now, not at the next change.
    if (!remote.empty()) {
        handleConfigurationChangeOnClient(nullptr);
    }
}

void AppController::reconnectSleepingClientConnections() {
    roster_.forgetQuietClients();
    reconnections_.scheduleConnections(reconnections_.sleepingHosts(), true);
}

void AppController::clientDidEnterSleepMode(const Client& client) {
    const auto serial = ClientRoster::serialNumberOfClient(client);
    client->shutdown();
    removeClient(client);
    handleConfigurationChangeOnClient(nullptr);
    // Tried again until it is awake.
    retryIfRemembered(client);
    if (monitorPreferences_->areSleepWarningsDisabled()) {
        return;
    }
    const auto name = readableRepresentationForClientWithSerialNumber(serial).value_or("");
    // The full edition's preferences window is ondara-settings here, whose
    // command line switches the warning off.
    frontEnd_.showAlert(
        {localizedString("Sensors on remote computer have powered down"),
         formatString("It is no longer possible to get readouts from computer '%s' because its "
                      "sensors have been powered down. The system has entered sleep mode.\n\nIf "
                      "you don't like to be informed in such cases, you can disable this warning "
                      "with the command: ondara-settings --set DisableSleepWarnings YES",
                      name.c_str()),
         name});
}

bool AppController::isListedAsLoginItem() const {
    // The menu asks on every tick: the entries are read again only when the
    // folder changed, as it does when an entry is added, removed or replaced.
    // A folder changed within the last second may change again without its
    // time moving on (file times are coarse), so it is read until it is older.
    using Clock = std::filesystem::file_time_type::clock;
    std::error_code missing;
    auto changed = std::filesystem::last_write_time(environment_.autostartFolder, missing);
    if (missing) {
        changed = std::filesystem::file_time_type::min();
    }
    if (!loginItemState_ || loginItemState_->folderChanged != changed ||
        !loginItemState_->settled) {
        const bool settled = missing || changed < Clock::now() - std::chrono::seconds(1);
        loginItemState_ =
            LoginItemState{changed, settled,
                           LoginItems(environment_.autostartFolder, environment_.bundlePath,
                                      environment_.programSearchPath)
                               .isListed()};
    }
    return loginItemState_->listed;
}

void AppController::toggleAutolaunchSetting() {
    LoginItems(environment_.autostartFolder, environment_.bundlePath,
               environment_.programSearchPath)
        .toggle();
    loginItemState_.reset();
    if (statusItem_) {
        // A new menu refreshes the check mark.
        statusItem_->hasMenu = false;
    }
    updateMenuBarDisplay();
}
