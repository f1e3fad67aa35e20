#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/AppClient.h"
#include "app/AppController.h"
#include "app/AppFrontEnd.h"
#include "client/KTRMonitoringClient.h"
#include "messaging/KTRKJRunLoop.h"
#include "messaging/KTRNotificationCenter.h"
#include "sensors/KTRSensorDescription.h"
#include "sensors/KTRSensorTypes.h"
#include "tests/acquisition/AcquisitionTestSupport.h"
#include "tests/presentation/FakeGaugeDataSource.h"
#include "tests/presentation/PreferenceFolder.h"
#include "tests/support/FakeSensors.h"
#include "tests/support/LogCapture.h"

// AppController under test: scripted clients, a front end that records what
// it is asked, and a run loop whose clock the test moves.
namespace ondara::test {

inline constexpr char kLocalSerial[] = "W8A1B2C3D4E";

// A monitoring client whose state and sensors the test sets; it posts the
// state notifications when the test says so.
class ScriptedClient final : public AppClient, public FakeSensorSet {
  public:
    ScriptedClient(KTRNotificationCenter& center, std::string host, uint16_t port)
        : host(std::move(host)), port(port), center_(center) {}

    // As the acquisition service describes a sensor; the reading is raw / 1.
    void addReading(const std::string& identifier, const std::string& location, int32_t raw) {
        addSensor(identifier, location, KTRQuantityTypeTemperature, "C", 0.0, 0.0,
                  linearConverter(1.0))
            .raw = raw;
    }
    // Ready with the identification of `serial`.
    void becomeReady(const std::string& serial) {
        serialNumber = serial;
        identification = KTRMonitoringClient::clientIdentifierFromSerialNumber(serial);
        post(KTRMonitoringClientIsReady);
    }
    void post(std::string_view notification) { center_.post(notification, this); }

    const void* notificationSender() const override { return this; }
    bool run() override {
        ++runs;
        return true;
    }
    void shutdown() override { ++shutdowns; }
    std::optional<std::string> remoteHostIdentification() const override {
        return host.empty() ? std::nullopt : std::optional(host);
    }
    uint16_t remotePortNumber() const override { return port; }
    bool hasActiveConnection() const override { return active; }
    bool isRemoteHostReachable() const override { return reachable; }
    std::optional<KTRHostSpecifier> hostSpecifier() override {
        return host.empty() ? std::nullopt : std::optional(KTRHostSpecifier(host, host));
    }
    std::optional<std::string> machineModelCode() override { return std::string("MacPro5,1"); }
    uint16_t versionCode() override { return version; }
    uint32_t numberOfAvailableSensors() override { return uint32_t(sensors.size()); }
    bool hasDetectedConfigurationChange() override { return configurationChanged; }
    void acknowledgeConfigurationChange() override { configurationChanged = false; }
    void rescanForSensors() override { ++rescans; }
    void setMainUpdateInterval(double seconds) override { updateInterval = seconds; }
    void setSMCAccessPolicy(int32_t policy) override { smcPolicy = policy; }
    void setSMARTUpdateInterval(double, uint32_t) override {}
    void setHistoryAutosaveTimeInterval(uint32_t) override {}
    void simulateFailure() override {}
    std::string description() const override { return "ScriptedClient " + host; }

    std::optional<std::string> clientIdentification() const override { return identification; }
    bool isRemote() override { return !host.empty(); }
    std::optional<std::string> machineSerialNumber() override { return serialNumber; }
    std::optional<std::string> machineName() override { return name; }
    std::vector<std::string> availableSensorIdentifiers() override { return sensorIdentifiers(); }
    std::optional<KTRSensorDescription>
    sensorDescriptionForIdentifier(const std::string& identifier) override {
        return descriptionOf(identifier);
    }
    std::optional<KTRSensorValueConverter>
    sensorValueConverterForIdentifier(const std::string& identifier) override {
        return converterOf(identifier);
    }
    int32_t cachedRawValueWithIdentifier(const std::string& identifier) override {
        return rawValueOf(identifier);
    }
    void disableLocalAccess(bool, const std::string&) override {}

    std::string host;
    uint16_t port;
    std::optional<std::string> identification;
    std::optional<std::string> serialNumber;
    std::optional<std::string> name = std::string("Test Mac");
    uint16_t version = 1176;
    bool active = true;
    bool reachable = true;
    bool configurationChanged = false;
    int runs = 0;
    int shutdowns = 0;
    int rescans = 0;
    double updateInterval = 0;
    int32_t smcPolicy = -1;

  private:
    KTRNotificationCenter& center_;
};

// Records what the controller asks of the toolkit.
class RecordingFrontEnd final : public AppFrontEnd {
  public:
    void statusItemDidChange(const StatusItem* item) override {
        present = item != nullptr;
        if (item) {
            statusItem = *item;
        }
        ++statusChanges;
    }
    void showAlert(const Alert& alert) override { alerts.push_back(alert); }
    void showAlertPanel(const std::string& message) override { panelMessages.push_back(message); }
    void setWarningPanelVisible(bool visible) override { warningPanel.push_back(visible); }
    void showPreferenceNotice() override { ++preferenceNotices; }
    void beep() override { ++beeps; }
    bool openFile(const std::string& path) override {
        openedFiles.push_back(path);
        return openSucceeds;
    }
    bool launchApplication(const std::string& name) override {
        launched.push_back(name);
        return true;
    }
    std::optional<std::vector<HostPortPair>>
    runRemoteConnectPanel(const RemoteConnectRequest& request) override {
        lastConnectRequest = request;
        return panelChoice;
    }
    void openConnectionWindow() override { ++connectionWindowOpenings; }
    void updateConnectionWindow() override { ++connectionWindowUpdates; }
    void terminate(int status) override { terminated = status; }

    std::vector<std::string> alertTitles() const {
        std::vector<std::string> titles;
        for (const auto& alert : alerts) {
            titles.push_back(alert.title);
        }
        return titles;
    }
    std::vector<MenuAction> menuActions() const {
        std::vector<MenuAction> actions;
        for (const auto& item : statusItem.menu) {
            actions.push_back(item.action);
        }
        return actions;
    }
    std::vector<std::string> readingItems() const {
        std::vector<std::string> titles;
        for (const auto& item : statusItem.menu) {
            if (item.action == MenuAction::none) {
                titles.push_back(item.title);
            }
        }
        return titles;
    }

    bool present = false;
    StatusItem statusItem;
    int statusChanges = 0;
    std::vector<Alert> alerts;
    std::vector<std::string> panelMessages;
    std::vector<bool> warningPanel;
    int preferenceNotices = 0;
    int beeps = 0;
    bool openSucceeds = true;
    std::vector<std::string> openedFiles;
    std::vector<std::string> launched;
    std::optional<RemoteConnectRequest> lastConnectRequest;
    std::optional<std::vector<HostPortPair>> panelChoice;
    int connectionWindowOpenings = 0;
    int connectionWindowUpdates = 0;
    std::optional<int> terminated;
};

// The controller with everything around it. The local computer is a
// supported MacPro5,1 unless the test changes the environment before launch.
class AppHarness {
  public:
    AppHarness() : runLoop(loop.io, loop.timer) {
        environment.preferenceStore = folder.store;
        environment.bundlePath = "/usr/bin/OndaraLite";
        environment.autostartFolder = folder.path() / "autostart";
        environment.localSerialNumber = kLocalSerial;
        environment.localModelCode = "MacPro5,1";
        environment.operatingSystemVersionCode = 0x1068;
        environment.now = [this] {
            return AppController::Date(std::chrono::hours(24 * 365 * 50)) +
                   std::chrono::duration_cast<AppController::Date::duration>(
                       std::chrono::nanoseconds((loop.timer.now() - kj::origin<kj::TimePoint>()) /
                                                kj::NANOSECONDS));
        };
        environment.makeClient = [this](const std::string&, const std::string& host,
                                        uint16_t port) -> std::shared_ptr<AppClient> {
            if (refuseHosts.contains(host)) {
                return nullptr;
            }
            auto client = std::make_shared<ScriptedClient>(center, host, port);
            if (host.empty()) {
                client->addReading("smc.temperature.TC0D", "CPU Die", 55);
                client->addReading("smc.temperature.TA0P", "Ambient", 24);
                client->addReading("smc.temperature.TN0P", "Northbridge", 60);
            } else {
                client->addReading("smc.temperature.TA0P", "Ambient", 21);
            }
            made.push_back(client);
            return client;
        };
        environment.registerForPowerEvents = [this](std::function<void(bool)> handler) {
            powerHandler = std::move(handler);
            return std::make_shared<int>(0);
        };
    }

    // The full edition's domain: settings version 2, ticks every 2 seconds,
    // unless `entries` say otherwise, a preference set for the local
    // computer, and `entries` (XML).
    void writeDomain(const std::string& entries, bool withLocalSet = true) {
        const bool interval = entries.find("<key>UpdateInterval</key>") != std::string::npos;
        folder.write(xmlDomain(
            "<key>PreferencesVersion</key><integer>2</integer>" +
            std::string(interval ? "" : "<key>UpdateInterval</key><integer>2</integer>") +
            std::string(withLocalSet ? "<key>MachinePreferences</key><dict><key>" +
                                           std::string(kLocalSerial) + "</key><dict/></dict>"
                                     : "") +
            entries));
    }

    AppController& launch() {
        controller = std::make_unique<AppController>(environment, runLoop, center, frontEnd);
        controller->applicationDidFinishLaunching();
        loop.poll();
        return *controller;
    }
    ScriptedClient& local() { return *made.at(0); }
    // Launches and makes the local client ready.
    AppController& launchReady() {
        launch();
        local().becomeReady(kLocalSerial);
        loop.poll();
        return *controller;
    }
    // Connects to a remote computer that becomes ready with `serial`.
    ScriptedClient& connectRemote(const std::string& host, const std::string& serial) {
        EXPECT_TRUE(controller->createClientConnectingToHostWithIdentifier(host, 37037, false));
        made.back()->becomeReady(serial);
        loop.poll();
        return *made.back();
    }
    // Moves the clock in steps of at most 100 ms, so that every timer fires
    // at its own time.
    void advance(double seconds) {
        for (int64_t left = int64_t(seconds * 1000 + 0.5); left > 0; left -= 100) {
            loop.advance(std::min<int64_t>(left, 100) * kj::MILLISECONDS);
        }
    }
    std::string title() const { return frontEnd.statusItem.title.plainText(); }

    PreferenceFolder folder;
    LogCapture log;
    TestLoop loop;
    KTRKJRunLoop runLoop;
    KTRNotificationCenter center;
    RecordingFrontEnd frontEnd;
    AppEnvironment environment;
    std::vector<std::shared_ptr<ScriptedClient>> made;
    std::set<std::string> refuseHosts;
    std::function<void(bool)> powerHandler;
    std::unique_ptr<AppController> controller;
};

} // namespace ondara::test
