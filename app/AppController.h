#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/AppClient.h"
#include "app/AppEnvironment.h"
#include "app/AppFrontEnd.h"
#include "app/ClientRoster.h"
#include "app/DelayedActions.h"
#include "app/ReconnectScheduler.h"
#include "app/RememberedComputers.h"
#include "app/StatusItem.h"
#include "messaging/KTRNotificationCenter.h"
#include "messaging/KTRRunLoop.h"
#include "presentation/KTRTextAttributeProcessor.h"
#include "presentation/MachinePreferences.h"
#include "presentation/MonitorPreferences.h"
#include "presentation/OutputCache.h"

namespace ondara {
class PreferenceDomainWatcher;
}

// The application delegate of OndaraLite, free of any toolkit: it launches
// the local client and any remote ones, accepts or rejects them as they
// become ready, binds the gauges of the local computer's preference set to
// them, and on every tick of its timer refreshes the output cache, composes
// the status item and its menu, and checks the alert limits. It drops remote
// computers before the computer sleeps and reconnects them after wake-up.
// The clients are kept on a roster (ClientRoster); when to connect again is
// the reconnect scheduler's (ReconnectScheduler). The remote computers the
// user connects are kept for the next start (RememberedComputers), and one
// that is lost, or goes to sleep, is tried again until it is back.
// Everything runs on the main thread, from the run loop.
class AppController {
  public:
    using Date = AppEnvironment::Date;
    using Client = std::shared_ptr<AppClient>;

    static constexpr uint16_t kMinimumServerVersionCode = 1170;
    static constexpr int32_t kSuppressedX86DialogVersionCode = 1176;
    static constexpr int32_t kNoLoginItemFromOSVersion = 0x1080;
    static constexpr double kAlertRepeatDelay = 30.0;
    static constexpr double kLostConnectionWarningDelay = 5.0;
    static constexpr double kKnownClientsReconnectDelay = 1.0;
    static constexpr double kFullEditionLaunchDelay = 1.0;
    static constexpr double kDriverRescanDelay = 10.0;
    // Fixed menu items without the login item: the tray's eight, and the
    // history window's.
    static constexpr size_t kFixedMenuItems = 9;

    AppController(AppEnvironment environment, KTRRunLoop& runLoop,
                  KTRNotificationCenter& notificationCenter, AppFrontEnd& frontEnd);
    ~AppController();
    AppController(const AppController&) = delete;
    AppController& operator=(const AppController&) = delete;

    // ---- Launch and end ----
    void applicationDidFinishLaunching();
    void applicationWillTerminate();

    // ---- Client management ----
    void launchLocalClient();
    void addNewClient(const Client& client, bool quiet = false);
    void removeClient(const Client& client);
    void disconnectClient(const Client& client);
    bool createClientConnectingToHostWithIdentifier(const std::optional<std::string>& host,
                                                    uint16_t portNumber, bool quietReconnect);
    void performConnectUsingHostPortQuietFlagParameterTriple(const std::string& host, uint16_t port,
                                                             bool quiet);
    void reconnectKnownClients();
    void handleConfigurationChangeOnClient(const Client& client);
    void checkForConfigurationChangeOnClients();

    // ---- Checks and lookups ----
    bool isLocalMachineSupported() const;
    bool isClientAcceptableForNewConnection(const Client& client) const;
    // What leads a remote computer's reading in the title: the computer's
    // name, or its first word where the name is longer than ten characters.
    static std::string shortNameOfComputer(const std::string& name);
    static bool isServerVersionAcceptable(uint16_t versionCode) {
        return versionCode >= kMinimumServerVersionCode;
    }
    std::optional<std::string>
    readableRepresentationForClientWithSerialNumber(const std::optional<std::string>& serial) const;

    // ---- Actions of the menu ----
    void openNoPrefsDialog();
    void launchBigSibling();
    // Opens the history window (ondara-settings --history); the tray stays.
    void showHistory();
    void rescanLocalClientForSensors();
    void openRemoteConnectPanel();
    void openRemoteConnectionWindow();
    void enforceUpdateOfReadings() { updateAllOutputChannelsAndCache(true); }
    void toggleAutolaunchSetting();
    void performMenuAction(MenuAction action);

    // ---- Update cycle and display ----
    void readjustMainUpdateTimer();
    void processTimedUpdate();
    void updateAllOutputChannelsAndCache(bool refreshCache);
    void updateMenuBarDisplay();
    void resyncConnectedSensors();

    // ---- Alerts ----
    void checkForAlerts();
    void raiseAlertForSensorWithIdentifier(const std::string& identifier, double value,
                                           bool isHigh);

    // ---- Power events and the login item ----
    void processPowerEventNewStateIsSleeping(bool sleeping);
    bool isListedAsLoginItem() const;

    // ---- State, for the front ends and tests ----
    const std::vector<Client>& monitorClients() const { return roster_.clients(); }
    const Client& localClient() const { return roster_.localClient(); }
    MonitorPreferences* monitorPreferences() const { return monitorPreferences_.get(); }
    const std::shared_ptr<MachinePreferences>& localPreferences() const {
        return localPreferences_;
    }
    const std::vector<std::string>& connectedSensorNames() const { return connectedSensorNames_; }
    const OutputCache& outputCache() const { return outputCache_; }
    const std::map<std::string, Date>& pendingAlerts() const { return pendingAlerts_; }
    const std::vector<HostPortPair>& sleepingHosts() const {
        return reconnections_.sleepingHosts();
    }
    const ReconnectScheduler& reconnections() const { return reconnections_; }
    const StatusItem* statusItem() const { return statusItem_.get(); }
    bool isUpdateTimerRunning() const { return mainUpdateTimer_ != nullptr; }
    const AppEnvironment& environment() const { return environment_; }

  private:
    void clientDidChangeState(ClientRoster::Event event, const Client& client);
    void clientHasBecomeReady(const Client& client);
    void clientHasLostConnection(const Client& client);
    void clientHasFailed(const Client& client);
    void clientDidEnterSleepMode(const Client& client);
    void clientShouldDisconnect(const void* sender);
    void displayConditionalConnectionFailureWarning(const Client& client,
                                                    const std::optional<std::string>& serial);
    void completeInitializationOfLocalClient();
    void readOrCreateLocalMachinePreferences();
    void checkForX86DriverEnvironment();
    void disconnectGaugesOfDisconnectingClient(const Client& client);
    void synchronizeGlobalPreferencesWithClient(const Client& client);
    void synchronizeLocalPreferencesWithClient(const Client& client);
    void handleFailureOfLocalClient();
    void reconnectLocalClientAfterFailure();
    void masterPreferencesDidChange();
    void reconnectSleepingClientConnections();
    // Tells the user why `refused` was not taken: `kept` monitors its computer.
    void explainRefusedDuplicate(const Client& refused, const Client& kept);
    // A remote client's host identification and port.
    static HostPortPair hostOf(const Client& client);
    // A computer the user keeps monitored was lost: it is tried again.
    void retryIfRemembered(const Client& client);
    void setupPowerEventNotification();
    void updateOutputCache();
    // The menu's readings: this computer's, then each remote computer's
    // under a heading with its name.
    std::vector<MenuItem> composeReadingItems();
    bool menuFitsReadingItems(const std::vector<MenuItem>& readingItems) const;
    void buildMenu(std::vector<MenuItem> readingItems);
    std::string dayText(std::optional<Date> date) const;
    void notifyStatusItem();

    AppEnvironment environment_;
    KTRRunLoop& runLoop_;
    KTRNotificationCenter& notificationCenter_;
    AppFrontEnd& frontEnd_;

    std::unique_ptr<KTRRunLoop::Registration> mainUpdateTimer_;
    ClientRoster roster_;
    ReconnectScheduler reconnections_;
    RememberedComputers remembered_;
    DelayedActions delayedActions_;
    std::unique_ptr<MonitorPreferences> monitorPreferences_;
    std::shared_ptr<MachinePreferences> localPreferences_;
    std::vector<std::string> connectedSensorNames_;
    OutputCache outputCache_{environment_.decimalSeparator};
    std::map<std::string, Date> pendingAlerts_;
    // The names of the remote computers that were ready, by serial number.
    std::map<std::string, std::string> computerNames_;
    bool localClientInitialized_ = false;
    struct LoginItemState {
        std::filesystem::file_time_type folderChanged;
        bool settled; // the folder had not changed for a second when read
        bool listed;
    };
    mutable std::optional<LoginItemState> loginItemState_;
    std::shared_ptr<void> powerManagementService_;
    std::unique_ptr<StatusItem> statusItem_;
    bool menuHasLoginItem_ = false;
    uint64_t menusBuilt_ = 0;
    KTRTextAttributeProcessor textProcessor_;

    std::string masterDomain_;
    std::unique_ptr<ondara::PreferenceDomainWatcher> preferenceWatcher_;
    std::unique_ptr<KTRRunLoop::Registration> preferenceWatch_;
    KTRNotificationCenter::Observation shouldDisconnectObservation_;
};
