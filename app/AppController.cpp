#include "app/AppController.h"

#include <algorithm>
#include <cassert>
#include <typeinfo>

#include "app/ModelCodes.h"
#include "client/KTRMonitoringClientNotifications.h"
#include "presentation/PreferenceDomainWatcher.h"
#include "sensors/KTRTimeUtilities.h"
#include "sensors/Localization.h"
#include "sensors/PrintableText.h"
#include "sensors/StringFormat.h"
#include "sensors/SystemLog.h"
#include "system/HostAndPort.h"

using ondara::formatString;
using ondara::localizedString;
using ondara::systemLog;

namespace {

// The first computers this version supports were released on this day.
const AppController::Date kFirstSupportedHardware =
    AppController::Date(std::chrono::seconds(1028160000)); // 2002-08-01 00:00:00 +0000

} // namespace

AppController::AppController(AppEnvironment environment, KTRRunLoop& runLoop,
                             KTRNotificationCenter& notificationCenter, AppFrontEnd& frontEnd)
    : environment_(std::move(environment)), runLoop_(runLoop),
      notificationCenter_(notificationCenter), frontEnd_(frontEnd),
      roster_(runLoop, notificationCenter,
              [this](ClientRoster::Event event, const Client& client) {
                  clientDidChangeState(event, client);
              }),
      reconnections_(runLoop,
                     [this](const std::string& host, uint16_t port, bool quiet) {
                         performConnectUsingHostPortQuietFlagParameterTriple(host, port, quiet);
                     }),
      remembered_(environment_.preferenceStore
                      ? environment_.preferenceStore->domain(environment_.bundleIdentifier)
                      : nullptr),
      delayedActions_(runLoop) {}

AppController::~AppController() {
    mainUpdateTimer_.reset();
    preferenceWatch_.reset();
}

// ---- Launch and end ------------------------------------------------------------------

void AppController::applicationDidFinishLaunching() {
    const auto master =
        ondara::PreferenceStore::masterDomainForBundleIdentifier(environment_.bundleIdentifier);
    if (!master) {
        systemLog("Internal bundle identification error. Terminating!\n");
        frontEnd_.terminate(1);
        return;
    }
    masterDomain_ = *master;
    if (environment_.preferenceStore) {
        preferenceWatcher_ = std::make_unique<ondara::PreferenceDomainWatcher>(
            environment_.preferenceStore->folder(), masterDomain_,
            [this](const std::string& domain) {
                if (domain == masterDomain_) {
                    masterPreferencesDidChange();
                }
            });
        if (preferenceWatcher_->isWatching()) {
            preferenceWatch_ = runLoop_.watchReadable(preferenceWatcher_->fileDescriptor(), [this] {
                preferenceWatcher_->processPendingEvents();
            });
        }
    }

    launchLocalClient();
    monitorPreferences_ = std::make_unique<MonitorPreferences>(
        environment_.preferenceStore ? environment_.preferenceStore->domain(masterDomain_)
                                     : nullptr,
        environment_.localSerialNumber);
    monitorPreferences_->readPreferences();
    frontEnd_.updateConnectionWindow();
    shouldDisconnectObservation_ = notificationCenter_.addObserver(
        std::string(KTRMonitoringClientShouldDisconnect), nullptr,
        [this](const KTRNotificationCenter::Notification& notification) {
            clientShouldDisconnect(notification.object);
        });
    connectedSensorNames_.clear();
    pendingAlerts_.clear();
    setupPowerEventNotification();
    readjustMainUpdateTimer();

    if (isLocalMachineSupported()) {
        if (monitorPreferences_->isFirstLaunchOfApplication()) {
            openNoPrefsDialog();
        }
        statusItem_ = std::make_unique<StatusItem>();
        statusItem_->title.pieces.push_back({localizedString("*** PLEASE WAIT ***"),
                                             ondara::Color::black(),
                                             ondara::Font::systemFont(14),
                                             {}});
        notifyStatusItem();
        return;
    }
    const std::string name = localizedString("Ondara");
    frontEnd_.showAlert(
        {localizedString("This model series is not supported by this application version."),
         formatString("You are using a computer type this program has not been designed for. %s "
                      "will not run on this system.\n%s is designed to work with Apple-branded "
                      "computers released between %s and %s.",
                      name.c_str(), name.c_str(), dayText(kFirstSupportedHardware).c_str(),
                      dayText(environment_.hardwareSupportLimit).c_str())});
    frontEnd_.terminate(0);
}

void AppController::applicationWillTerminate() {
    for (const auto& client : std::vector<Client>(roster_.clients())) {
        client->shutdown();
    }
    preferenceWatch_.reset();
    preferenceWatcher_.reset();
}

std::string AppController::dayText(std::optional<Date> date) const {
    if (!date) {
        return localizedString("-unknown-");
    }
    return KTRTimeUtilities::localizedDayRepresentationForDate(date).value_or(
        localizedString("-unknown-"));
}

void AppController::masterPreferencesDidChange() {
    frontEnd_.showPreferenceNotice();
}

bool AppController::isLocalMachineSupported() const {
    return ondara::localizedModelName(environment_.localModelCode) != ondara::kModelNotFound;
}

void AppController::openNoPrefsDialog() {
    const std::string name = localizedString("Ondara");
    // Here the full edition is the settings program: the panel can open it.
    Alert alert(localizedString("No preferences set"),
                formatString("You have not used %s on this computer before. To set preferences "
                             "for this computer type, please launch %s before you use %s Lite.",
                             name.c_str(), name.c_str(), name.c_str()));
    alert.actionTitle = localizedString("Open the Settings (ondara-settings)");
    alert.action = [this] { frontEnd_.launchApplication("Ondara"); };
    frontEnd_.showAlert(alert);
}

// ---- Clients -------------------------------------------------------------------------

void AppController::launchLocalClient() {
    if (!environment_.makeClient) {
        return;
    }
    if (const Client local = environment_.makeClient("Ondara", std::string(), 0)) {
        roster_.addLocal(local);
    }
}

void AppController::addNewClient(const Client& client, bool quiet) {
    roster_.add(client, quiet);
}

void AppController::removeClient(const Client& client) {
    roster_.remove(client);
    frontEnd_.updateConnectionWindow();
}

void AppController::clientDidChangeState(ClientRoster::Event event, const Client& client) {
    switch (event) {
    case ClientRoster::Event::ready:
        clientHasBecomeReady(client);
        break;
    case ClientRoster::Event::lostConnection:
        clientHasLostConnection(client);
        break;
    case ClientRoster::Event::failed:
        clientHasFailed(client);
        break;
    case ClientRoster::Event::enteredSleepMode:
        clientDidEnterSleepMode(client);
        break;
    }
}

void AppController::disconnectClient(const Client& client) {
    if (roster_.isLocal(client)) {
        systemLog("Ignoring request to disconnect local monitor client\n");
        return;
    }
    disconnectGaugesOfDisconnectingClient(client);
    client->shutdown();
    removeClient(client);
}

void AppController::clientShouldDisconnect(const void* sender) {
    if (const Client client = roster_.clientForSender(sender); client && !roster_.isLocal(client)) {
        // The user's choice: not connected again, now or at the next start.
        if (const auto serial = client->machineSerialNumber()) {
            remembered_.forget(*serial);
        }
        reconnections_.stopRetrying(hostOf(client));
    }
    if (const Client client = roster_.clientForSender(sender)) {
        disconnectClient(client);
    }
    handleConfigurationChangeOnClient(nullptr);
}

void AppController::disconnectGaugesOfDisconnectingClient(const Client& client) {
    const auto serial = client->machineSerialNumber();
    if (!serial || serial->empty() || !localPreferences_) {
        return;
    }
    // Only this client's gauges: a rejected duplicate shares its serial
    // number with the client that stays.
    for (const auto& [identifier, gauge] : localPreferences_->gaugeDictionary()) {
        if (gauge->serialNumberOfMachine() == serial &&
            gauge->connectedMonitoringClient().get() == client.get()) {
            gauge->connectToClient(nullptr);
        }
    }
}

bool AppController::isClientAcceptableForNewConnection(const Client& client) const {
    const auto identification = client->clientIdentification();
    if (!identification || identification->empty()) {
        systemLog("WARNING: client %p could not identify itself.\n",
                  static_cast<const void*>(client.get()));
        return false;
    }
    if (roster_.otherClientWithIdentificationOf(client)) {
        systemLog("WARNING: we are already connected to client '%s'!\n", identification->c_str());
        return false;
    }
    return true;
}

void AppController::clientHasBecomeReady(const Client& client) {
    if (roster_.isLocal(client)) {
        // A remote connection to this very computer that got ready first
        // makes way: this computer is always monitored through its local client.
        while (const Client other = roster_.otherClientWithIdentificationOf(client)) {
            systemLog("WARNING: we are already connected to client '%s'!\n",
                      client->clientIdentification()->c_str());
            systemLog("Incorrect connection request detected. Rejecting client!\n");
            // Never worth connecting again: it is this computer.
            remembered_.forget(client->machineSerialNumber().value_or(""));
            explainRefusedDuplicate(other, client);
            disconnectClient(other);
        }
    }
    if (!isClientAcceptableForNewConnection(client)) {
        systemLog("Incorrect connection request detected. Rejecting client!\n");
        if (const Client kept = roster_.otherClientWithIdentificationOf(client);
            kept && !roster_.isQuiet(client)) {
            explainRefusedDuplicate(client, kept);
        }
        disconnectClient(client);
        return;
    }
    if (!isServerVersionAcceptable(client->versionCode())) {
        frontEnd_.showAlert({localizedString("Incompatible remote agent"),
                             localizedString("The remote software version is too old to "
                                             "communicate with this monitor version. Please "
                                             "upgrade the remote application."),
                             client->machineName()});
        disconnectClient(client);
        return;
    }
    frontEnd_.updateConnectionWindow();
    roster_.clientBecameReady(client);
    if (!roster_.isLocal(client)) {
        monitorPreferences_->addHostIdentification(client->remoteHostIdentification(),
                                                   client->remotePortNumber(),
                                                   client->machineSerialNumber());
        remembered_.remember(client->machineSerialNumber().value_or(""),
                             client->remoteHostIdentification().value_or(""),
                             client->remotePortNumber());
        reconnections_.stopRetrying(hostOf(client));
        // Its name stays known after it has gone, for the panels that say so.
        if (const auto serial = client->machineSerialNumber(), name = client->machineName();
            serial && name && !name->empty()) {
            computerNames_[*serial] = *name;
        }
    } else {
        completeInitializationOfLocalClient();
    }
    synchronizeGlobalPreferencesWithClient(client);
    client->run();
    if (statusItem_) {
        statusItem_.reset();
        frontEnd_.statusItemDidChange(nullptr);
    }
    handleConfigurationChangeOnClient(nullptr);

    if (client->hasActiveConnection() && client->availableSensorIdentifiers().empty()) {
        const std::string machine = client->machineName().value_or("");
        frontEnd_.showAlert(
            {localizedString("No accessible sensors found"),
             formatString("Unfortunately, the application could not detect any accessible "
                          "sensors in the computer '%s'.\n\nThe application is supporting all "
                          "Macintosh computers released before %s. Please see the online help of "
                          "%s for more information. It will be launched after pressing the OK "
                          "button.",
                          machine.c_str(), dayText(environment_.hardwareSupportLimit).c_str(),
                          localizedString("Ondara").c_str()),
             machine});
        delayedActions_.performAfterDelay(kFullEditionLaunchDelay, [this] { launchBigSibling(); });
    }
}

void AppController::explainRefusedDuplicate(const Client& refused, const Client& kept) {
    const auto where = [](const Client& client) {
        return formatString("%s port %u", client->remoteHostIdentification().value_or("").c_str(),
                            unsigned(client->remotePortNumber()));
    };
    const std::string text =
        roster_.isLocal(kept)
            ? formatString("%s is this computer, which is monitored already.",
                           where(refused).c_str())
            : formatString("%s is the computer '%s', which is monitored already through %s.",
                           where(refused).c_str(),
                           readableRepresentationForClientWithSerialNumber(
                               ClientRoster::serialNumberOfClient(kept))
                               .value_or("")
                               .c_str(),
                           where(kept).c_str());
    frontEnd_.showAlert({localizedString("Computer monitored already"), text,
                         readableRepresentationForClientWithSerialNumber(
                             ClientRoster::serialNumberOfClient(kept))});
}

void AppController::completeInitializationOfLocalClient() {
    // Once: also where this computer has no preference set, a replaced
    // local client asks for no second reconnection and no second dialog.
    if (localClientInitialized_) {
        return;
    }
    localClientInitialized_ = true;
    readOrCreateLocalMachinePreferences();
    if (monitorPreferences_->reconnectClientsOnLaunch()) {
        delayedActions_.performAfterDelay(kKnownClientsReconnectDelay,
                                          [this] { reconnectKnownClients(); });
    }
    checkForX86DriverEnvironment();
}

void AppController::readOrCreateLocalMachinePreferences() {
    const Client& local = roster_.localClient();
    const auto serial = local ? local->machineSerialNumber() : std::nullopt;
    if (serial) {
        localPreferences_ = monitorPreferences_->preferencesForMachineWithSerialNumber(*serial);
    }
}

void AppController::checkForX86DriverEnvironment() {
    const X86DriverEnvironment& driver = environment_.x86Driver;
    if (driver.installed && !driver.loaded) {
        delayedActions_.performAfterDelay(kDriverRescanDelay,
                                          [this] { rescanLocalClientForSensors(); });
        return;
    }
    if (!driver.hasX86CPU ||
        monitorPreferences_->dontAskForX86DriverInApplicationVersion() ==
            uint32_t(kSuppressedX86DialogVersionCode) ||
        !driver.processorSupported) {
        return;
    }
    // On Linux the on-die sensors come from the kernel's coretemp driver or
    // the msr module, which the distribution ships: the dialogs say how to
    // load them rather than to install a driver with the full edition.
    if (driver.installed) {
        if (driver.runningVersionCode > 7) {
            return;
        }
        frontEnd_.showAlert(
            {localizedString("The additional sensor driver for Intel-based Macintosh systems has "
                             "to be updated."),
             localizedString("The kernel's coretemp driver on this computer is too old for the "
                             "on-die sensors of this processor.\n\nPlease update the kernel, or "
                             "load the msr module (sudo modprobe msr) and run OndaraLite as root "
                             "to read the sensors directly.")});
        return;
    }
    frontEnd_.showAlert(
        {localizedString("Driver for extended x86 support is not installed"),
         localizedString("The 'on-core' sensors of Intel(R) processors are read through the "
                         "kernel's coretemp driver, which is not loaded.\n\nIf you like to see "
                         "them, load it with: sudo modprobe coretemp\n(As root, OndaraLite can "
                         "also read them through the msr module: sudo modprobe msr.)")});
}

void AppController::rescanLocalClientForSensors() {
    if (const Client& local = roster_.localClient()) {
        local->rescanForSensors();
    }
}

void AppController::synchronizeGlobalPreferencesWithClient(const Client& client) {
    KTRGauge::setPreferredTemperatureDisplayUnit(monitorPreferences_->temperatureDisplayUnit());
    client->setMainUpdateInterval(monitorPreferences_->sensorUpdateInterval());
    if (roster_.isLocal(client)) {
        client->setSMCAccessPolicy(monitorPreferences_->smcAccessPolicy());
        client->setSMARTUpdateInterval(monitorPreferences_->smartUpdateInterval(),
                                       monitorPreferences_->smartDiskSaverInterval());
        client->setHistoryAutosaveTimeInterval(monitorPreferences_->autosaveHistoryMinutes());
    }
}

void AppController::synchronizeLocalPreferencesWithClient(const Client& client) {
    // A client that is not ready yet names no sensors.
    if (!localPreferences_ || !client->clientIdentification()) {
        return;
    }
    auto& gauges = localPreferences_->gaugeDictionary();
    const bool local = roster_.isLocal(client);
    std::vector<std::string> reported;
    std::vector<std::string> newIdentifiers;
    for (const auto& sensor : client->availableSensorIdentifiers()) {
        const auto universal =
            KTRGauge::universalGaugeIdentifierForSensorIdentifier(sensor, client.get(), local);
        if (!universal) {
            continue;
        }
        reported.push_back(*universal);
        if (!gauges.contains(*universal)) {
            newIdentifiers.push_back(*universal);
        }
    }
    const auto serial = client->machineSerialNumber();
    for (const auto& [identifier, gauge] : gauges) {
        if (std::find(reported.begin(), reported.end(), identifier) != reported.end()) {
            gauge->connectToClient(client);
            client->disableLocalAccess(!gauge->isEnabled(), gauge->sensorIdentifier());
        } else if (gauge->serialNumberOfMachine() == serial &&
                   gauge->connectedMonitoringClient() == client) {
            // Only its own gauges: another client of the same computer may
            // hold the others.
            gauge->connectToClient(nullptr);
        }
    }
    localPreferences_->addNewSensorsWithUniversalIdentifiers(newIdentifiers, client);
    localPreferences_->removeTypeInvalidGaugesFromHistoryWindowPreferences();
}

void AppController::handleConfigurationChangeOnClient(const Client& client) {
    if (client) {
        synchronizeLocalPreferencesWithClient(client);
    } else {
        for (const auto& each : std::vector<Client>(roster_.clients())) {
            synchronizeLocalPreferencesWithClient(each);
        }
    }
    resyncConnectedSensors();
    frontEnd_.updateConnectionWindow();
    updateAllOutputChannelsAndCache(true);
}

void AppController::checkForConfigurationChangeOnClients() {
    for (const auto& client : std::vector<Client>(roster_.clients())) {
        if (client->hasDetectedConfigurationChange()) {
            client->acknowledgeConfigurationChange();
            handleConfigurationChangeOnClient(client);
        }
    }
}

// ---- Remote computers ----------------------------------------------------------------

std::optional<std::string> AppController::readableRepresentationForClientWithSerialNumber(
    const std::optional<std::string>& serial) const {
    if (!serial) {
        return std::nullopt;
    }
    if (const Client client = roster_.clientForSerialNumber(*serial)) {
        if (const auto name = client->machineName()) {
            return name;
        }
    }
    if (const auto known = computerNames_.find(*serial); known != computerNames_.end()) {
        return known->second;
    }
    std::string host;
    uint16_t port = 0;
    if (monitorPreferences_ && monitorPreferences_->getHostIdentification(&host, &port, serial)) {
        return host;
    }
    return formatString("Computer with serial number %s", serial->c_str());
}

bool AppController::createClientConnectingToHostWithIdentifier(
    const std::optional<std::string>& host, uint16_t portNumber, bool quietReconnect) {
    if (!host || host->empty()) {
        return false;
    }
    // A host name or an IP address, nothing else (no port, no other kind of address).
    if (!ondara::isHostText(*host)) {
        std::string shown;
        ondara::appendPrintableText(shown, *host);
        systemLog("Ignoring connection request to '%s': not a host name or IP address.\n",
                  shown.c_str());
        return false;
    }
    if (roster_.clientForRemoteHostIdentifier(*host)) {
        systemLog("Ignoring connection request to host identified as '%s': Already connected.\n",
                  host->c_str());
        return false;
    }
    const Client client =
        environment_.makeClient ? environment_.makeClient("", *host, portNumber) : nullptr;
    if (!client) {
        return false;
    }
    addNewClient(client, quietReconnect);
    return true;
}

void AppController::performConnectUsingHostPortQuietFlagParameterTriple(const std::string& host,
                                                                        uint16_t port, bool quiet) {
    createClientConnectingToHostWithIdentifier(host, port, quiet);
}

void AppController::reconnectKnownClients() {
    reconnections_.scheduleConnections(remembered_.computersToReconnect(*monitorPreferences_),
                                       true);
}

HostPortPair AppController::hostOf(const Client& client) {
    return {client->remoteHostIdentification().value_or(""), client->remotePortNumber()};
}

void AppController::retryIfRemembered(const Client& client) {
    if (const HostPortPair host = hostOf(client); remembered_.isRemembered(host)) {
        reconnections_.retryLater(host);
    }
}

void AppController::openRemoteConnectPanel() {
    RemoteConnectRequest request{environment_.serviceType, environment_.defaultPort, ":",
                                 localizedString("Serial Number"),
                                 roster_.hostSpecifiersForRemoteClients()};
    if (const auto chosen = frontEnd_.runRemoteConnectPanel(request)) {
        reconnections_.scheduleConnections(*chosen, false);
    }
}

void AppController::openRemoteConnectionWindow() {
    frontEnd_.openConnectionWindow();
}

void AppController::clientHasLostConnection(const Client& client) {
    if (roster_.isLocal(client)) {
        handleFailureOfLocalClient();
        return;
    }
    const auto serial = ClientRoster::serialNumberOfClient(client);
    const bool quiet = roster_.isQuiet(client);
    client->shutdown();
    removeClient(client);
    handleConfigurationChangeOnClient(nullptr);
    systemLog("The monitoring client %p (S/N %s) has lost connection.\n",
              static_cast<const void*>(client.get()), serial.value_or("").c_str());
    retryIfRemembered(client);
    if (quiet) {
        return; // a quiet reconnection that never became ready
    }
    delayedActions_.performAfterDelay(kLostConnectionWarningDelay, [this, client, serial] {
        displayConditionalConnectionFailureWarning(client, serial);
    });
}

void AppController::displayConditionalConnectionFailureWarning(
    const Client& client, const std::optional<std::string>& serial) {
    if (client->isRemoteHostReachable()) {
        const std::string name =
            serial ? readableRepresentationForClientWithSerialNumber(serial).value_or("")
                   : client->remoteHostIdentification().value_or("");
        frontEnd_.showAlert({localizedString("Lost connection to monitored computer"),
                             formatString("There was a communication problem affecting the "
                                          "system '%s'. It is currently not possible to receive "
                                          "any information from this computer.",
                                          name.c_str()),
                             name});
    } else {
        systemLog("Connection warning for client '%s' suppressed because local network change "
                  "detected.\n",
                  serial.value_or("").c_str());
    }
}

void AppController::clientHasFailed(const Client& client) {
    // The local client is replaced, as after a lost connection.
    if (roster_.isLocal(client)) {
        handleFailureOfLocalClient();
        return;
    }
    const bool quiet = roster_.isQuiet(client);
    // Named while it is still on the roster; one that never became ready by
    // the host it was asked to reach.
    const auto serial = ClientRoster::serialNumberOfClient(client);
    const std::string name =
        serial ? readableRepresentationForClientWithSerialNumber(serial).value_or("")
               : client->remoteHostIdentification().value_or(
                     localizedString("computer previously selected"));
    client->shutdown();
    removeClient(client);
    handleConfigurationChangeOnClient(nullptr);
    systemLog("The monitoring client %p (%s) has failed.\n", static_cast<const void*>(client.get()),
              name.c_str());
    retryIfRemembered(client);
    if (quiet) {
        return;
    }
    frontEnd_.showAlert(
        {localizedString("Could not contact remote computer"),
         formatString("It was not possible to contact '%s' to get sensor readouts.", name.c_str()),
         name});
}

void AppController::handleFailureOfLocalClient() {
    const Client failed = roster_.localClient();
    systemLog("WARNING: Communication timeout in the local data acquisition thread (client %p). "
              "The operating system did not respond to a sensor request.\n",
              static_cast<const void*>(failed.get()));
    mainUpdateTimer_.reset();
    frontEnd_.setWarningPanelVisible(true);
    disconnectGaugesOfDisconnectingClient(failed);
    failed->shutdown();
    removeClient(failed);
    reconnections_.replaceLocalClientLater([this] { reconnectLocalClientAfterFailure(); });
}

void AppController::reconnectLocalClientAfterFailure() {
    frontEnd_.setWarningPanelVisible(false);
    launchLocalClient();
    systemLog("*** Trying to resume normal operation. Control was transferred to client %p.\n",
              static_cast<const void*>(roster_.localClient().get()));
    readjustMainUpdateTimer();
}

void AppController::launchBigSibling() {
    if (frontEnd_.launchApplication("Ondara")) {
        frontEnd_.terminate(0);
    }
}

void AppController::showHistory() {
    frontEnd_.launchApplication("OndaraHistory");
}

void AppController::performMenuAction(MenuAction action) {
    switch (action) {
    case MenuAction::updateReadings:
        enforceUpdateOfReadings();
        break;
    case MenuAction::toggleLoginItem:
        toggleAutolaunchSetting();
        break;
    case MenuAction::openRemoteConnectPanel:
        openRemoteConnectPanel();
        break;
    case MenuAction::openRemoteConnectionWindow:
        openRemoteConnectionWindow();
        break;
    case MenuAction::showHistory:
        showHistory();
        break;
    case MenuAction::launchFullEdition:
        launchBigSibling();
        break;
    case MenuAction::quit:
        frontEnd_.terminate(0);
        break;
    case MenuAction::none:
    case MenuAction::heading:
    case MenuAction::separator:
        break;
    }
}
