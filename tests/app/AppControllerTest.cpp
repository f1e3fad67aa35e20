#include <gtest/gtest.h>

#include "presentation/KnownRemoteConnections.h"
#include "presentation/PreferenceValues.h"
#include "tests/app/AppTestSupport.h"

using namespace ondara::test;

namespace {

const std::string kNotSupportedTitle =
    "This model series is not supported by this application version.";

// ---- Launch ----------------------------------------------------------------------------

TEST(AppLaunch, WithoutMasterDomainTheProgramEndsWithStatus1) {
    AppHarness app;
    app.environment.bundleIdentifier = "org.ondara.Ondara";
    app.launch();
    EXPECT_EQ(app.frontEnd.terminated, 1);
    EXPECT_TRUE(app.log.contains("Internal bundle identification error. Terminating!"));
    EXPECT_TRUE(app.made.empty());
}

TEST(AppLaunch, SupportedModelShowsTheWaitTitleAndTheNoPreferencesDialogOnFirstLaunch) {
    AppHarness app;
    app.launch();
    EXPECT_FALSE(app.frontEnd.terminated);
    ASSERT_TRUE(app.frontEnd.present);
    EXPECT_EQ(app.title(), "*** PLEASE WAIT ***");
    ASSERT_EQ(app.frontEnd.alertTitles(), std::vector<std::string>{"No preferences set"});
    EXPECT_EQ(app.frontEnd.alerts[0].text,
              "You have not used Ondara on this computer before. To set preferences for this "
              "computer type, please launch Ondara before you use Ondara Lite.");
    // Here "Ondara" is the settings program: the panel's second button opens it.
    ASSERT_TRUE(app.frontEnd.alerts[0].action);
    EXPECT_NE(app.frontEnd.alerts[0].actionTitle.find("ondara-settings"), std::string::npos);
    app.frontEnd.alerts[0].action();
    EXPECT_EQ(app.frontEnd.launched, std::vector<std::string>{"Ondara"});
    EXPECT_FALSE(app.frontEnd.terminated) << "the tray stays";
    EXPECT_EQ(app.made.size(), 1U);
    EXPECT_TRUE(app.controller->isUpdateTimerRunning());
}

TEST(AppLaunch, StoredPreferencesAskForNoDialog) {
    AppHarness app;
    app.writeDomain("");
    app.launch();
    EXPECT_TRUE(app.frontEnd.alerts.empty());
}

TEST(AppLaunch, UnsupportedModelIsToldWithTheSupportedPeriodAndEndsWithStatus0) {
    struct Case {
        std::optional<AppController::Date> limit;
        bool limitKnown;
    };
    for (const bool known : {true, false}) {
        AppHarness app;
        app.environment.localModelCode = "MacBookPro18,1";
        if (known) {
            app.environment.hardwareSupportLimit =
                AppController::Date(std::chrono::seconds(1388448000)); // 2013-12-31
        }
        app.launch();
        EXPECT_EQ(app.frontEnd.terminated, 0);
        EXPECT_FALSE(app.frontEnd.present);
        ASSERT_EQ(app.frontEnd.alertTitles(), std::vector<std::string>{kNotSupportedTitle});
        const std::string& text = app.frontEnd.alerts[0].text;
        EXPECT_TRUE(text.starts_with("You are using a computer type this program has not been "
                                     "designed for. Ondara will not run on this system.\nOndara is "
                                     "designed to work with Apple-branded computers released "
                                     "between "))
            << text;
        EXPECT_EQ(text.ends_with(" and -unknown-."), !known) << text;
    }
}

// ---- Clients ---------------------------------------------------------------------------

TEST(AppClients, TheReadyLocalClientIsConfiguredRunAndItsGaugesBound) {
    AppHarness app;
    app.writeDomain("<key>UpdateInterval</key><integer>3</integer>"
                    "<key>SMCSensorAccessPolicy</key><integer>1</integer>");
    auto& controller = app.launchReady();
    EXPECT_EQ(app.local().runs, 1);
    EXPECT_EQ(app.local().updateInterval, 3);
    EXPECT_EQ(app.local().smcPolicy, 1);
    ASSERT_TRUE(controller.localPreferences());
    EXPECT_EQ(controller.connectedSensorNames().size(), 3U);
    for (const auto& [identifier, gauge] : controller.localPreferences()->gaugeDictionary()) {
        EXPECT_TRUE(gauge->isReadyAndConnected()) << identifier;
    }
}

TEST(AppClients, ADuplicateRemoteClientIsRejectedAndTheFirstKeepsItsReadings) {
    AppHarness app;
    app.writeDomain("");
    auto& controller = app.launchReady();
    ASSERT_TRUE(controller.createClientConnectingToHostWithIdentifier("imac.local", 37037, false));
    ASSERT_TRUE(controller.createClientConnectingToHostWithIdentifier("10.0.0.9", 37037, false));
    app.made[1]->becomeReady("C02XK1");
    app.loop.poll();
    const auto remoteGauge = controller.connectedSensorNames().size();
    // Not ready yet, it leaves the gauges of its computer alone.
    app.made[2]->serialNumber = "C02XK1";
    controller.handleConfigurationChangeOnClient(nullptr);
    app.made[2]->becomeReady("C02XK1");
    app.loop.poll();
    EXPECT_TRUE(app.log.contains("WARNING: we are already connected to client 'C02XK1'!"));
    EXPECT_TRUE(app.log.contains("Incorrect connection request detected. Rejecting client!"));
    EXPECT_EQ(app.made[2]->shutdowns, 1);
    EXPECT_EQ(app.made[2]->runs, 0);
    // The user is told why the second connection went.
    ASSERT_EQ(app.frontEnd.alertTitles(), std::vector<std::string>{"Computer monitored already"});
    EXPECT_EQ(app.frontEnd.alerts[0].text,
              "10.0.0.9 port 37037 is the computer 'Test Mac', which is monitored already "
              "through imac.local port 37037.");
    ASSERT_EQ(controller.monitorClients().size(), 2U);
    EXPECT_EQ(controller.connectedSensorNames().size(), remoteGauge);
    for (const auto& [identifier, gauge] : controller.localPreferences()->gaugeDictionary()) {
        EXPECT_TRUE(gauge->isReadyAndConnected()) << identifier;
    }
}

TEST(AppClients, ARemoteConnectionToThisComputerMakesWayForTheLocalClient) {
    AppHarness app;
    app.writeDomain("");
    auto& controller = app.launch();
    auto& remote = app.connectRemote("localhost", kLocalSerial);
    EXPECT_EQ(remote.runs, 1);
    app.local().becomeReady(kLocalSerial);
    app.loop.poll();
    EXPECT_TRUE(app.log.contains("Incorrect connection request detected. Rejecting client!"));
    EXPECT_FALSE(app.log.contains("Ignoring request to disconnect local monitor client"));
    ASSERT_EQ(app.frontEnd.alerts.size(), 1U);
    EXPECT_EQ(app.frontEnd.alerts[0].text,
              "localhost port 37037 is this computer, which is monitored already.");
    EXPECT_EQ(remote.shutdowns, 1);
    ASSERT_EQ(controller.monitorClients().size(), 1U);
    EXPECT_EQ(app.local().runs, 1);
    ASSERT_TRUE(controller.localPreferences());
    for (const auto& [identifier, gauge] : controller.localPreferences()->gaugeDictionary()) {
        EXPECT_TRUE(gauge->isReadyAndConnected()) << identifier;
    }
}

TEST(AppClients, AClientWithoutIdentificationIsRejected) {
    AppHarness app;
    auto& controller = app.launchReady();
    controller.createClientConnectingToHostWithIdentifier("imac.local", 37037, false);
    app.made[1]->becomeReady("");
    app.loop.poll();
    EXPECT_TRUE(app.log.contains("could not identify itself."));
    EXPECT_EQ(controller.monitorClients().size(), 1U);
}

TEST(AppClients, RemoteServicesFrom1170OnAreAccepted) {
    for (const auto& [version, accepted] :
         std::vector<std::pair<uint16_t, bool>>{{1169, false}, {1170, true}, {0, false}}) {
        AppHarness app;
        auto& controller = app.launchReady();
        app.frontEnd.alerts.clear();
        controller.createClientConnectingToHostWithIdentifier("imac.local", 37037, false);
        app.made[1]->version = version;
        app.made[1]->becomeReady("C02XK1");
        app.loop.poll();
        EXPECT_EQ(controller.monitorClients().size(), accepted ? 2U : 1U) << version;
        EXPECT_EQ(app.frontEnd.alertTitles(),
                  accepted ? std::vector<std::string>{}
                           : std::vector<std::string>{"Incompatible remote agent"})
            << version;
    }
}

TEST(AppClients, ConnectingTwiceToOneHostIsRefused) {
    AppHarness app;
    auto& controller = app.launchReady();
    EXPECT_FALSE(controller.createClientConnectingToHostWithIdentifier(std::nullopt, 1, false));
    EXPECT_TRUE(controller.createClientConnectingToHostWithIdentifier("imac.local", 37037, false));
    EXPECT_FALSE(controller.createClientConnectingToHostWithIdentifier("imac.local", 4000, false));
    EXPECT_TRUE(app.log.contains(
        "Ignoring connection request to host identified as 'imac.local': Already connected."));
    app.refuseHosts.insert("nowhere");
    EXPECT_FALSE(controller.createClientConnectingToHostWithIdentifier("nowhere", 37037, false));
    // A host name or an IP address, nothing else.
    const size_t made = app.made.size();
    for (const char* host : {"imac.local:4000", "unix:/run/ondarad", "[::1]"}) {
        EXPECT_FALSE(controller.createClientConnectingToHostWithIdentifier(host, 37037, false));
        EXPECT_TRUE(app.log.contains(std::string("Ignoring connection request to '") + host +
                                     "': not a host name or IP address."))
            << host;
    }
    EXPECT_EQ(app.made.size(), made);
}

TEST(AppClients, TheLocalClientIsNeverDisconnectedOnRequest) {
    AppHarness app;
    auto& controller = app.launchReady();
    app.center.post(KTRMonitoringClientShouldDisconnect, &app.local());
    EXPECT_TRUE(app.log.contains("Ignoring request to disconnect local monitor client"));
    EXPECT_EQ(controller.monitorClients().size(), 1U);
    EXPECT_EQ(app.local().shutdowns, 0);
}

TEST(AppClients, TheConnectionsWindowDisconnectsARemoteComputer) {
    AppHarness app;
    app.writeDomain("");
    auto& controller = app.launchReady();
    app.connectRemote("imac.local", "C02XK1");
    EXPECT_EQ(controller.connectedSensorNames().size(), 4U);
    app.center.post(KTRMonitoringClientShouldDisconnect, app.made[1].get());
    EXPECT_EQ(app.made[1]->shutdowns, 1);
    EXPECT_EQ(controller.monitorClients().size(), 1U);
    EXPECT_EQ(controller.connectedSensorNames().size(), 3U);
}

TEST(AppClients, TheComputersTheUserConnectsAreKeptForTheNextStartUntilDisconnected) {
    AppHarness app;
    app.writeDomain("");
    app.launchReady();
    app.connectRemote("imac.local", "C02XK1");
    app.connectRemote("10.0.0.9", "A1");
    app.controller->createClientConnectingToHostWithIdentifier("gone.local", 37037, false);
    app.made.back()->post(KTRMonitoringClientFailed); // never monitored: not kept

    // Kept in the program's own domain, in the full edition's shapes.
    const auto own = app.folder.store->domain(app.environment.bundleIdentifier);
    const auto active = own->objectForKey("ActiveRemoteConnections");
    ASSERT_TRUE(active);
    EXPECT_EQ(ondara::preferences::stringArrayValue(*active),
              (std::vector<std::string>{"C02XK1", "A1"}));
    EXPECT_EQ(ondara::knownRemoteConnections(*own->objectForKey("KnownRemoteConnections")),
              (ondara::KnownRemoteConnections{{"C02XK1", {"imac.local", 37037}},
                                              {"A1", {"10.0.0.9", 37037}}}));

    // The user disconnects one; the computer's own sleep drops the other,
    // which stays kept.
    app.center.post(KTRMonitoringClientShouldDisconnect, app.made[2].get());
    app.powerHandler(true);
    app.controller->applicationWillTerminate();
    app.controller.reset();

    // The next start connects the one kept, quietly, a second after the
    // local client is ready and a second apart.
    const size_t before = app.made.size();
    app.frontEnd.alerts.clear();
    app.launch();
    app.made.back()->becomeReady(kLocalSerial);
    app.loop.poll();
    app.advance(2.0);
    ASSERT_EQ(app.made.size(), before + 2);
    EXPECT_EQ(app.made.back()->host, "imac.local");
    app.made.back()->post(KTRMonitoringClientFailed);
    EXPECT_TRUE(app.frontEnd.alerts.empty());
    // Unreachable at the start, it is tried again.
    app.advance(1.0);
    EXPECT_EQ(app.made.size(), before + 3);
    EXPECT_EQ(app.made.back()->host, "imac.local");
}

TEST(AppClients, SavedConnectionsAreReconnectedQuietlyOneSecondApart) {
    AppHarness app;
    app.writeDomain(
        "<key>KnownRemoteConnections</key><dict>"
        "<key>A1</key><array><string>imac.local</string><integer>37038</integer></array>"
        "<key>B2</key><array><string>nowhere</string><integer>4000</integer></array>"
        "</dict><key>ActiveRemoteConnections</key><array><string>A1</string>"
        "<string>B2</string><string>C3</string></array>");
    app.refuseHosts.insert("nowhere");
    app.launchReady();
    app.advance(0.999);
    EXPECT_EQ(app.made.size(), 1U);
    app.advance(0.001); // reconnectKnownClients: first connection one second later
    EXPECT_EQ(app.made.size(), 1U);
    app.advance(1.0);
    ASSERT_EQ(app.made.size(), 2U);
    EXPECT_EQ(app.made[1]->host, "imac.local");
    EXPECT_EQ(app.made[1]->port, 37038);
    app.made[1]->post(KTRMonitoringClientFailed);
    app.advance(1.0);
    app.advance(10.0);
    EXPECT_TRUE(app.frontEnd.alerts.empty());
    EXPECT_EQ(app.controller->monitorClients().size(), 1U);

    // A new local client after a failure neither rereads the set nor reconnects.
    const auto preferences = app.controller->localPreferences();
    app.local().post(KTRMonitoringClientLostConnection);
    app.advance(10.0);
    ASSERT_EQ(app.made.size(), 3U);
    app.made[2]->becomeReady(kLocalSerial);
    app.advance(5.0);
    EXPECT_EQ(app.made.size(), 3U);
    EXPECT_EQ(app.controller->localPreferences(), preferences);
}

TEST(AppClients, AFailedRemoteComputerIsReportedByItsReadableName) {
    AppHarness app;
    app.writeDomain("<key>KnownRemoteConnections</key><dict><key>C02XK1</key><array>"
                    "<string>imac.local</string><integer>37038</integer></array></dict>");
    auto& controller = app.launchReady();
    // By the name it gave, while it is still on the list.
    controller.createClientConnectingToHostWithIdentifier("imac.local", 37038, false);
    app.made[1]->identification = "C02XK1";
    app.made[1]->name = "Jane's iMac";
    app.made[1]->post(KTRMonitoringClientFailed);
    ASSERT_EQ(app.frontEnd.alerts.size(), 1U);
    EXPECT_EQ(app.frontEnd.alerts[0].title, "Could not contact remote computer");
    EXPECT_EQ(app.frontEnd.alerts[0].text,
              "It was not possible to contact 'Jane's iMac' to get sensor readouts.");
    EXPECT_EQ(app.frontEnd.alerts[0].computer, "Jane's iMac");

    // Without a name, by the host its serial number was last reached at.
    controller.createClientConnectingToHostWithIdentifier("imac.local", 37038, false);
    app.made[2]->identification = "C02XK1";
    app.made[2]->name.reset();
    app.made[2]->post(KTRMonitoringClientFailed);
    EXPECT_EQ(app.frontEnd.alerts.back().text,
              "It was not possible to contact 'imac.local' to get sensor readouts.");

    // One that never said who it is, by the host it was asked to reach.
    controller.createClientConnectingToHostWithIdentifier("10.1.1.1", 37037, false);
    app.made[3]->post(KTRMonitoringClientFailed);
    EXPECT_EQ(app.frontEnd.alerts.back().text,
              "It was not possible to contact '10.1.1.1' to get sensor readouts.");
}

TEST(AppClients, ALostRemoteConnectionIsReportedAfterFiveSecondsOnlyWhileTheHostIsReachable) {
    for (const bool reachable : {true, false}) {
        AppHarness app;
        app.writeDomain("");
        auto& controller = app.launchReady();
        controller.createClientConnectingToHostWithIdentifier("imac.local", 37037, false);
        app.made[1]->name = "Jane's iMac";
        app.made[1]->becomeReady("C02XK1");
        app.made[1]->reachable = reachable;
        app.made[1]->post(KTRMonitoringClientLostConnection);
        EXPECT_TRUE(app.log.contains("(S/N C02XK1) has lost connection."));
        EXPECT_EQ(controller.monitorClients().size(), 1U);
        app.advance(4.9);
        EXPECT_TRUE(app.frontEnd.alerts.empty());
        // Meanwhile it is being tried again.
        EXPECT_EQ(app.made.size(), 3U);
        EXPECT_EQ(app.made[2]->host, "imac.local");
        app.advance(0.1);
        if (reachable) {
            ASSERT_EQ(app.frontEnd.alertTitles(),
                      std::vector<std::string>{"Lost connection to monitored computer"});
            // Named as it was named while connected, after it has gone.
            EXPECT_EQ(app.frontEnd.alerts[0].text,
                      "There was a communication problem affecting the system 'Jane's iMac'. It "
                      "is currently not possible to receive any information from this computer.");
        } else {
            EXPECT_TRUE(app.frontEnd.alerts.empty());
            EXPECT_TRUE(app.log.contains("Connection warning for client 'C02XK1' suppressed "
                                         "because local network change detected."));
        }
    }
}

// Launches, lets the local client fail with `notification` and checks that
// a new one takes over ten seconds later, behind the warning panel.
void replaceFailedLocalClient(AppHarness& app, std::string_view notification) {
    auto& controller = app.launchReady();
    app.local().post(notification);
    EXPECT_TRUE(app.log.contains("WARNING: Communication timeout in the local data acquisition"));
    EXPECT_EQ(app.frontEnd.warningPanel, std::vector<bool>{true});
    EXPECT_FALSE(controller.isUpdateTimerRunning());
    EXPECT_FALSE(controller.localClient());
    EXPECT_EQ(app.local().shutdowns, 1);
    app.advance(9.9);
    EXPECT_EQ(app.made.size(), 1U);
    app.advance(0.1);
    ASSERT_EQ(app.made.size(), 2U);
    EXPECT_EQ(app.frontEnd.warningPanel, (std::vector<bool>{true, false}));
    EXPECT_TRUE(controller.isUpdateTimerRunning());
    EXPECT_TRUE(app.log.contains("*** Trying to resume normal operation."));
    app.made[1]->becomeReady(kLocalSerial);
    app.advance(2);
    EXPECT_EQ(controller.localClient().get(), app.made[1].get());
    EXPECT_EQ(controller.connectedSensorNames().size(), 3U);
}

TEST(AppClients, TheFailedLocalClientIsReplacedAfterTenSecondsBehindTheWarningPanel) {
    // Whether its center stopped answering or its connection died.
    for (const auto notification : {KTRMonitoringClientFailed, KTRMonitoringClientLostConnection}) {
        SCOPED_TRACE(notification);
        AppHarness app;
        app.writeDomain("");
        replaceFailedLocalClient(app, notification);
    }
}

TEST(AppClients, WithoutAPreferenceSetTheLaunchChecksRunOnceForEveryLocalClient) {
    AppHarness app;
    app.environment.x86Driver = {false, false, 0, true, true};
    app.writeDomain("<key>ActiveRemoteConnections</key><array><string>C02XK1</string></array>"
                    "<key>KnownRemoteConnections</key><dict><key>C02XK1</key><array>"
                    "<string>imac.local</string><integer>37037</integer></array></dict>",
                    false);
    app.launchReady();
    app.advance(2);
    app.local().post(KTRMonitoringClientFailed);
    app.advance(10);
    app.made.back()->becomeReady(kLocalSerial);
    app.advance(5);
    EXPECT_EQ(app.frontEnd.alertTitles(),
              std::vector<std::string>{"Driver for extended x86 support is not installed"});
    // On Linux the dialog speaks of the kernel's drivers.
    EXPECT_NE(app.frontEnd.alerts[0].text.find("sudo modprobe coretemp"), std::string::npos);
    size_t reconnections = 0;
    for (const auto& client : app.made) {
        reconnections += client->host == "imac.local";
    }
    EXPECT_EQ(reconnections, 1U);
}

TEST(AppClients, AComputerWithoutSensorsLaunchesTheFullEditionASecondLater) {
    AppHarness app;
    app.environment.makeClient = [&app](const std::string&, const std::string& host,
                                        uint16_t port) -> std::shared_ptr<AppClient> {
        auto client = std::make_shared<ScriptedClient>(app.center, host, port);
        app.made.push_back(client);
        return client;
    };
    app.writeDomain("");
    app.launchReady();
    ASSERT_EQ(app.frontEnd.alertTitles(), std::vector<std::string>{"No accessible sensors found"});
    EXPECT_TRUE(app.frontEnd.alerts[0].text.starts_with(
        "Unfortunately, the application could not detect any accessible sensors in the computer "
        "'Test Mac'."));
    app.advance(1.0);
    EXPECT_EQ(app.frontEnd.launched, std::vector<std::string>{"Ondara"});
    EXPECT_EQ(app.frontEnd.terminated, 0);
}

TEST(AppClients, TheDriverDialogsFollowTheDriverStateAndTheStoredSuppression) {
    struct Case {
        X86DriverEnvironment driver;
        int storedCode;
        std::optional<std::string> dialog;
        int rescans;
    };
    const std::string missing = "Driver for extended x86 support is not installed";
    const std::string outdated =
        "The additional sensor driver for Intel-based Macintosh systems has to be updated.";
    const Case cases[] = {
        {{false, false, 0, true, true}, 0, missing, 0},
        {{false, false, 0, true, true}, 1176, std::nullopt, 0},
        {{false, false, 0, true, true}, 1175, missing, 0},
        {{true, true, 7, true, true}, 0, outdated, 0},
        {{true, true, 7, true, true}, 1176, std::nullopt, 0},
        {{true, true, 8, true, true}, 0, std::nullopt, 0},
        {{true, false, 0, true, true}, 0, std::nullopt, 1},
        {{false, false, 0, false, true}, 0, std::nullopt, 0},
        {{false, false, 0, true, false}, 0, std::nullopt, 0},
    };
    for (const auto& each : cases) {
        AppHarness app;
        app.environment.x86Driver = each.driver;
        app.writeDomain("<key>NoX86DialogVersionCode</key><integer>" +
                        std::to_string(each.storedCode) + "</integer>");
        app.launchReady();
        app.advance(10);
        EXPECT_EQ(app.frontEnd.alertTitles(),
                  each.dialog ? std::vector<std::string>{*each.dialog} : std::vector<std::string>{})
            << each.storedCode;
        EXPECT_EQ(app.local().rescans, each.rescans);
    }
}

// ---- Title and menu --------------------------------------------------------------------

TEST(AppDisplay, TheTitleShowsTheFirstReadingsWithShortNamesAndPlaceholders) {
    AppHarness app;
    app.writeDomain("<key>MenuBarValueMode</key><integer>3</integer>");
    app.environment.decimalSeparator = ","; // the user's
    auto& controller = app.launchReady();
    auto& menuBar = controller.localPreferences()->menuBarSensorNames();
    // New sensors join the list in gauge order.
    ASSERT_EQ(menuBar, (std::vector<std::string>{"smc.temperature.TA0P", "smc.temperature.TC0D",
                                                 "smc.temperature.TN0P"}));
    const auto& gauges = controller.localPreferences()->gaugeDictionary();
    const auto text = [&](const std::string& identifier) {
        const auto& gauge = gauges.find(identifier)->second;
        return gauge->shortName().value_or("") + ": " + gauge->localizedValue(",").value_or("");
    };
    app.advance(2);
    const std::string ambient = text(menuBar[0]);
    const std::string cpu = text(menuBar[1]);
    const std::string northbridge = text(menuBar[2]);
    EXPECT_EQ(cpu, "CPU D: 55,0C");
    EXPECT_EQ(app.title(), ambient + " " + cpu + " " + northbridge);
    EXPECT_TRUE(app.frontEnd.readingItems().empty());

    // A sensor no client reports has no value.
    menuBar[0] = "smc.temperature.TZ9Z";
    app.advance(2);
    EXPECT_EQ(app.title(), " - " + std::string(" ") + cpu + " " + northbridge);

    menuBar[0] = "smc.temperature.TA0P";
    controller.monitorPreferences()->setNumberOfMenuBarValues(5);
    app.advance(2);
    EXPECT_EQ(app.title(), ambient + " " + cpu + " " + northbridge + " -  - ");

    controller.localPreferences()->setMenuBarDisplaysShortNames(false);
    controller.monitorPreferences()->setNumberOfMenuBarValues(1);
    app.advance(2);
    EXPECT_EQ(app.title(), gauges.find(menuBar[0])->second->localizedValue(",").value_or(""));
    EXPECT_EQ(app.frontEnd.readingItems(),
              (std::vector<std::string>{"CPU Die: 55,0C", "Northbridge: 60,0C"}));
    EXPECT_FALSE(app.frontEnd.statusItem.showsIcon);
}

TEST(AppDisplay, WithNoTitleReadingsTheIconShowsAndEveryReadingIsInTheMenu) {
    AppHarness app;
    app.writeDomain("<key>MenuBarValueMode</key><integer>0</integer>");
    auto& controller = app.launchReady();
    app.advance(2);
    EXPECT_TRUE(app.frontEnd.statusItem.showsIcon);
    EXPECT_EQ(app.title(), "");
    const auto items = app.frontEnd.readingItems();
    ASSERT_EQ(items.size(), 3U);
    const auto& gauge =
        controller.localPreferences()->gaugeDictionary().find("smc.temperature.TC0D")->second;
    EXPECT_NE(std::find(items.begin(), items.end(),
                        *gauge->customName() + ": " + *gauge->localizedValue(".")),
              items.end());
}

TEST(AppDisplay, TheMenuEndsWithTheFixedItemsAndTheLoginItemBelowOSX108) {
    using A = MenuAction;
    for (const int32_t os : {0x1068, 0x1080}) {
        AppHarness app;
        app.environment.operatingSystemVersionCode = os;
        app.writeDomain("<key>MenuBarValueMode</key><integer>1</integer>");
        app.launchReady();
        app.advance(2);
        std::vector<A> expected = {A::none,
                                   A::none,
                                   A::separator,
                                   A::updateReadings,
                                   A::separator,
                                   A::openRemoteConnectPanel,
                                   A::openRemoteConnectionWindow,
                                   A::separator,
                                   A::showHistory,
                                   A::launchFullEdition,
                                   A::quit};
        if (os < 0x1080) {
            expected.insert(expected.begin() + 4, A::toggleLoginItem);
        }
        EXPECT_EQ(app.frontEnd.menuActions(), expected) << os;
        const auto& menu = app.frontEnd.statusItem.menu;
        EXPECT_EQ(menu[3].title, "Update all readings now");
        EXPECT_EQ(menu[menu.size() - 6].title, "Connect to Remote Computer...");
        EXPECT_EQ(menu[menu.size() - 5].title, "Show Remote Connections");
        EXPECT_EQ(menu[menu.size() - 3].title, "Show Sensor History...");
        EXPECT_EQ(menu[menu.size() - 2].title, "Launch Ondara and Quit Lite Version");
        EXPECT_EQ(menu.back().title, "Quit Ondara Lite");

        // Kept while the readings hold, with the login item or without.
        const auto generation = app.frontEnd.statusItem.menuGeneration;
        app.advance(2);
        app.advance(2);
        EXPECT_EQ(app.frontEnd.statusItem.menuGeneration, generation) << os;
    }
}

TEST(AppDisplay, TheHistoryItemOpensTheHistoryWindowAndTheTrayStays) {
    AppHarness app;
    app.writeDomain("<key>MenuBarValueMode</key><integer>1</integer>");
    auto& controller = app.launchReady();
    controller.performMenuAction(MenuAction::showHistory);
    EXPECT_EQ(app.frontEnd.launched, std::vector<std::string>{"OndaraHistory"});
    EXPECT_EQ(app.frontEnd.terminated, std::nullopt);
    // The full edition's item still ends the tray.
    controller.performMenuAction(MenuAction::launchFullEdition);
    EXPECT_EQ(app.frontEnd.launched.back(), "Ondara");
    EXPECT_EQ(app.frontEnd.terminated, 0);
}

TEST(AppDisplay, AColouredEntryColoursThePlaceholderAfterIt) {
    AppHarness app;
    app.writeDomain("<key>MenuBarValueMode</key><integer>3</integer>");
    auto& controller = app.launchReady();
    auto& preferences = *controller.localPreferences();
    preferences.setMenuBarUsesColor(true);
    auto& menuBar = preferences.menuBarSensorNames();
    // CPU first, then a sensor without reading.
    menuBar = {"smc.temperature.TC0D", "smc.temperature.TZ9Z", "smc.temperature.TN0P"};
    preferences.gaugeDictionary()
        .find("smc.temperature.TC0D")
        ->second->setPresentationColor(ondara::Color::red());
    preferences.gaugeDictionary()
        .find("smc.temperature.TN0P")
        ->second->setPresentationColor(ondara::Color::blue());
    app.advance(2);
    const auto& pieces = app.frontEnd.statusItem.title.pieces;
    ASSERT_EQ(pieces.size(), 3U);
    EXPECT_EQ(pieces[1].text, " - ");
    EXPECT_EQ(pieces[0].color, ondara::Color::red());
    EXPECT_EQ(pieces[1].color, ondara::Color::red());
    EXPECT_EQ(pieces[2].color, ondara::Color::blue());
    EXPECT_EQ(pieces[0].font, preferences.menuBarFont());

    // The same positions one by one, for an icon per reading.
    const auto& readings = app.frontEnd.statusItem.titleReadings;
    ASSERT_EQ(readings.size(), 3U);
    EXPECT_TRUE(app.frontEnd.statusItem.titleUsesColor);
    EXPECT_EQ(readings[0].shortName, "CPU D");
    EXPECT_EQ(readings[0].text, "55.0C");
    EXPECT_TRUE(readings[0].hasValue && readings[0].isTemperature);
    EXPECT_FALSE(readings[1].hasValue);
    EXPECT_EQ(readings[1].color, ondara::Color::red());
    EXPECT_EQ(readings[2].color, ondara::Color::blue());
    EXPECT_FALSE(readings[2].alert);
    // A reading outside its limits is marked once the alert check saw it.
    preferences.alertTriggerSensorNames() = {"smc.temperature.TN0P"};
    preferences.gaugeDictionary().find("smc.temperature.TN0P")->second->setHighThreshold(10);
    app.advance(4);
    EXPECT_TRUE(app.frontEnd.statusItem.titleReadings[2].alert);
    EXPECT_FALSE(app.frontEnd.statusItem.titleReadings[0].alert);
}

TEST(AppDisplay, ASensorThatAppearsLaterReachesTheMenuBesideTheLoginItem) {
    AppHarness app;
    app.writeDomain("<key>MenuBarValueMode</key><integer>1</integer>");
    app.launchReady();
    app.advance(2);
    ASSERT_EQ(app.frontEnd.readingItems().size(), 2U);
    ASSERT_EQ(app.frontEnd.menuActions()[4], MenuAction::toggleLoginItem);
    // A disk mounted, a rescan: the client reports one more sensor.
    app.local().addReading("smart.disk1", "Disk", 33);
    app.local().configurationChanged = true;
    app.advance(2);
    const auto items = app.frontEnd.readingItems();
    EXPECT_EQ(items.size(), 3U);
    EXPECT_NE(std::find(items.begin(), items.end(), "Disk: 33.0C"), items.end());
}

TEST(AppDisplay, RemoteReadingsSitUnderTheirComputersNamesAndLeadWithItInTheTitle) {
    AppHarness app;
    app.writeDomain("<key>MenuBarValueMode</key><integer>1</integer>");
    auto& controller = app.launchReady();
    auto& imac = app.connectRemote("imac.local", "C02XK1");
    imac.name = "Jane's iMac";
    imac.addReading("smc.temperature.TG0D", "GPU Die", 48);
    imac.configurationChanged = true;
    auto& macBook = app.connectRemote("macbook.local", "W89XY2");
    macBook.name = "MacBook Pro";
    app.advance(2);
    const auto& menu = app.frontEnd.statusItem.menu;
    std::vector<std::string> readings;
    for (const auto& item : menu) {
        if (item.action == MenuAction::none) {
            readings.push_back(item.title);
        } else if (item.action == MenuAction::heading) {
            readings.push_back("[" + item.title + "]");
        }
    }
    // This computer's first (the first reading is in the title), then each
    // remote computer's in the order they were connected.
    EXPECT_EQ(readings,
              (std::vector<std::string>{"CPU Die: 55.0C", "Northbridge: 60.0C", "[Jane's iMac]",
                                        "Ambient: 21.0C", "GPU Die: 48.0C", "[MacBook Pro]",
                                        "Ambient: 21.0C"}));

    auto& menuBar = controller.localPreferences()->menuBarSensorNames();
    menuBar.insert(menuBar.begin(), "remote.W89XY2.smc.temperature.TA0P");
    controller.monitorPreferences()->setNumberOfMenuBarValues(2);
    app.advance(2);
    EXPECT_EQ(app.title(), "MacBook: AMBIE: 21.0C AMBIE: 24.0C");
}

TEST(AppDisplay, AComputersShortNameIsItsNameOrItsFirstWord) {
    const std::pair<const char*, const char*> cases[] = {
        {"iMac", "iMac"},
        {"Mac Pro", "Mac Pro"},
        {"MacBook Pro", "MacBook"},
        {"Jane's MacBook Air", "Jane's"},
        {"Überwachungsrechner", "Überwachun"},
        {"", ""},
    };
    for (const auto& [name, shortName] : cases) {
        EXPECT_EQ(AppController::shortNameOfComputer(name), shortName) << name;
    }
}

TEST(AppDisplay, ASensorOfAComputerThatWentAwayLeavesTitleMenuAndPendingAlerts) {
    AppHarness app;
    app.writeDomain("<key>MenuBarValueMode</key><integer>1</integer>");
    auto& controller = app.launchReady();
    app.connectRemote("imac.local", "C02XK1");
    auto& preferences = *controller.localPreferences();
    const std::string remote = "remote.C02XK1.smc.temperature.TA0P";
    ASSERT_TRUE(preferences.gaugeDictionary().contains(remote));
    preferences.menuBarSensorNames() = {remote};
    preferences.alertTriggerSensorNames() = {remote};
    preferences.gaugeDictionary().find(remote)->second->setHighThreshold(10);
    app.advance(2);
    EXPECT_TRUE(controller.pendingAlerts().contains(remote));
    EXPECT_NE(app.title(), " - ");
    app.made[1]->post(KTRMonitoringClientEnteredSleepMode);
    EXPECT_EQ(app.title(), " - ");
    EXPECT_FALSE(controller.pendingAlerts().contains(remote));
    EXPECT_EQ(app.frontEnd.alertTitles().back(), "Sensors on remote computer have powered down");
}

// ---- Alerts ----------------------------------------------------------------------------

class AppAlerts : public ::testing::Test {
  protected:
    // CPU (55 °C) is the alert trigger.
    void SetUp() override {
        app.writeDomain("<key>MenuBarValueMode</key><integer>1</integer>");
        app.launchReady();
        app.frontEnd.alerts.clear();
        preferences().alertTriggerSensorNames() = {kCPU};
        preferences().setAlertPlaysSound(true);
        preferences().setAlertOpensWarning(true);
    }
    MachinePreferences& preferences() { return *app.controller->localPreferences(); }
    KTRGauge& cpu() { return *preferences().gaugeDictionary().find(kCPU)->second; }
    void setCPU(int32_t raw) { app.local().sensors.at(kCPU).raw = raw; }

    static constexpr char kCPU[] = "smc.temperature.TC0D";
    // Held apart: the loop's destructor may throw, a fixture's may not.
    std::unique_ptr<AppHarness> harness = std::make_unique<AppHarness>();
    AppHarness& app = *harness;
};

TEST_F(AppAlerts, ACrossedLimitAlertsOnceEvery30Seconds) {
    cpu().enableHighThresholdAlert(true);
    cpu().setHighThreshold(50);
    app.advance(2);
    EXPECT_EQ(app.frontEnd.beeps, 1);
    ASSERT_EQ(app.frontEnd.panelMessages.size(), 1U);
    EXPECT_TRUE(app.frontEnd.panelMessages[0].starts_with(
        "Sensor 'CPU Die' has exceeded a value of 50C. The current value is 55C.\nThe alert was "
        "registered at "))
        << app.frontEnd.panelMessages[0];
    EXPECT_TRUE(cpu().isInAlertState());
    app.advance(28); // 28 s after the alert
    EXPECT_EQ(app.frontEnd.beeps, 1);
    EXPECT_TRUE(cpu().isInAlertState());
    app.advance(4);
    EXPECT_EQ(app.frontEnd.beeps, 2);
}

TEST_F(AppAlerts, ThresholdsAreStrict) {
    cpu().enableHighThresholdAlert(true);
    cpu().enableLowThresholdAlert(true);
    cpu().setHighThreshold(55);
    cpu().setLowThreshold(55);
    app.advance(2);
    EXPECT_EQ(app.frontEnd.beeps, 0);
    EXPECT_FALSE(cpu().isInAlertState());
}

TEST_F(AppAlerts, LowAboveHighRaisesTheHighAlertAndSuppressesTheLowOne) {
    cpu().enableHighThresholdAlert(true);
    cpu().enableLowThresholdAlert(true);
    cpu().setHighThreshold(50);
    cpu().setLowThreshold(60);
    app.advance(2);
    ASSERT_EQ(app.frontEnd.panelMessages.size(), 1U);
    EXPECT_NE(app.frontEnd.panelMessages[0].find("has exceeded"), std::string::npos);
    EXPECT_TRUE(cpu().isInAlertState());
}

TEST_F(AppAlerts, DisabledGaugesAndMissingReadingsRaiseNothing) {
    cpu().enableLowThresholdAlert(true);
    cpu().setLowThreshold(70);
    cpu().setEnabled(false);
    app.advance(2);
    EXPECT_EQ(app.frontEnd.beeps, 0);
    cpu().setEnabled(true);
    cpu().setAlertState(true);
    setCPU(KTRNoRawValue);
    app.advance(2);
    EXPECT_EQ(app.frontEnd.beeps, 0);
    EXPECT_FALSE(cpu().isInAlertState());
    setCPU(55);
    app.advance(2);
    ASSERT_EQ(app.frontEnd.panelMessages.size(), 1U);
    EXPECT_NE(app.frontEnd.panelMessages[0].find("has fallen below a value of 70"),
              std::string::npos);
}

TEST_F(AppAlerts, AFailedOpeningIsReportedOnlyWithoutTheWarningPanel) {
    cpu().enableHighThresholdAlert(true);
    cpu().setHighThreshold(50);
    preferences().setAlertLaunchesObject(true);
    preferences().setAlertObjectPath("/nonexistent/alarm.wav");
    app.frontEnd.openSucceeds = false;
    app.advance(2);
    EXPECT_EQ(app.frontEnd.openedFiles, std::vector<std::string>{"/nonexistent/alarm.wav"});
    EXPECT_TRUE(app.frontEnd.alerts.empty());

    preferences().setAlertOpensWarning(false);
    app.advance(32);
    ASSERT_EQ(app.frontEnd.alertTitles(), std::vector<std::string>{"Could not open alert object"});
    EXPECT_EQ(app.frontEnd.alerts[0].text,
              "You have configured to open the object at path '/nonexistent/alarm.wav' in case of "
              "an alert. An attempt to open this object has failed.\nNote that sensor 'CPU Die' "
              "has exceeded a value of 50C. The current value is 55C.");
    // The panel waits for nobody: the next ticks show new readings, and
    // raise nothing more within the 30 seconds.
    setCPU(58);
    app.advance(2);
    const auto items = app.frontEnd.readingItems();
    EXPECT_NE(std::find(items.begin(), items.end(), "CPU Die: 58.0C"), items.end());
    app.advance(20);
    EXPECT_EQ(app.frontEnd.alerts.size(), 1U);
}

TEST_F(AppAlerts, ThresholdsCompareInTheDisplayUnit) {
    cpu().enableHighThresholdAlert(true);
    cpu().setHighThreshold(100); // 55 °C is 131 °F
    app.advance(2);
    EXPECT_EQ(app.frontEnd.beeps, 0);
    KTRGauge::setPreferredTemperatureDisplayUnit(1);
    app.advance(2);
    KTRGauge::setPreferredTemperatureDisplayUnit(0);
    EXPECT_EQ(app.frontEnd.beeps, 1);
    EXPECT_EQ(cpu().highThreshold(), 100);
}

// ---- Sleep and wake --------------------------------------------------------------------

TEST(AppPower, RemoteComputersAreDroppedBeforeSleepAndReconnectedNineAndTenSecondsAfterWake) {
    AppHarness app;
    app.writeDomain("");
    auto& controller = app.launchReady();
    controller.createClientConnectingToHostWithIdentifier("imac.local", 37037, false);
    controller.createClientConnectingToHostWithIdentifier("10.0.0.9", 4000, false);
    app.made[1]->becomeReady("A1");
    app.made[2]->becomeReady("B2");
    app.loop.poll();
    ASSERT_TRUE(app.powerHandler);
    app.powerHandler(true);
    EXPECT_EQ(controller.sleepingHosts(),
              (std::vector<HostPortPair>{{"imac.local", 37037}, {"10.0.0.9", 4000}}));
    EXPECT_EQ(controller.monitorClients().size(), 1U);
    EXPECT_EQ(app.made[1]->shutdowns, 1);
    EXPECT_EQ(app.made[2]->shutdowns, 1);
    EXPECT_EQ(app.local().shutdowns, 0);
    EXPECT_EQ(controller.connectedSensorNames().size(), 3U);

    app.powerHandler(false);
    app.advance(8.9);
    EXPECT_EQ(app.made.size(), 3U);
    app.advance(0.1);
    ASSERT_EQ(app.made.size(), 4U);
    EXPECT_EQ(app.made[3]->host, "imac.local");
    app.advance(1.0);
    ASSERT_EQ(app.made.size(), 5U);
    EXPECT_EQ(app.made[4]->host, "10.0.0.9");
    EXPECT_EQ(app.made[4]->port, 4000);
    // Unreachable after wake-up: not a word, and each is tried again a
    // second later.
    app.made[3]->post(KTRMonitoringClientFailed);
    app.made[4]->post(KTRMonitoringClientLostConnection);
    app.advance(1.0);
    ASSERT_EQ(app.made.size(), 7U);
    EXPECT_EQ(app.made[5]->host, "imac.local");
    EXPECT_EQ(app.made[6]->host, "10.0.0.9");
    app.advance(10);
    EXPECT_TRUE(app.frontEnd.alerts.empty());

    // A second wake-up reconnects the same hosts again: those being tried
    // are connecting already.
    app.powerHandler(false);
    app.advance(10);
    EXPECT_EQ(app.made.size(), 7U);
    EXPECT_TRUE(app.log.contains("Ignoring connection request to host identified as "
                                 "'imac.local': Already connected."));
}

TEST(AppPower, ARemoteComputerGoingToSleepIsDroppedWithAWarningUnlessDisabled) {
    for (const bool disabled : {false, true}) {
        AppHarness app;
        app.writeDomain(std::string("<key>DisableSleepWarnings</key>") +
                        (disabled ? "<true/>" : "<false/>"));
        auto& controller = app.launchReady();
        app.connectRemote("imac.local", "C02XK1");
        app.made[1]->post(KTRMonitoringClientEnteredSleepMode);
        EXPECT_EQ(controller.monitorClients().size(), 1U);
        if (disabled) {
            EXPECT_TRUE(app.frontEnd.alerts.empty());
        } else {
            ASSERT_EQ(app.frontEnd.alerts.size(), 1U);
            EXPECT_TRUE(app.frontEnd.alerts[0].text.starts_with(
                "It is no longer possible to get readouts from computer 'Test Mac' because its "
                "sensors have been powered down."));
            // Here the preferences are ondara-settings'.
            EXPECT_TRUE(app.frontEnd.alerts[0].text.ends_with(
                "you can disable this warning with the command: ondara-settings --set "
                "DisableSleepWarnings YES"));
        }
        // Tried again until it is awake: a second later, then two seconds
        // after that try failed.
        app.advance(0.9);
        EXPECT_EQ(app.made.size(), 2U);
        app.advance(0.1);
        ASSERT_EQ(app.made.size(), 3U);
        EXPECT_EQ(app.made[2]->host, "imac.local");
        app.made[2]->post(KTRMonitoringClientFailed);
        app.advance(1.9);
        EXPECT_EQ(app.made.size(), 3U);
        app.advance(0.1);
        ASSERT_EQ(app.made.size(), 4U);
        app.made[3]->becomeReady("C02XK1");
        app.advance(120);
        EXPECT_EQ(app.made.size(), 4U);
        EXPECT_EQ(controller.monitorClients().size(), 2U);
        EXPECT_EQ(app.frontEnd.alerts.size(), disabled ? 0U : 1U) << "quiet tries";
    }
}

TEST(AppPower, ARemoteComputerGoneToSleepForAnHourIsTriedAtMostEveryMinute) {
    AppHarness app;
    app.writeDomain("<key>DisableSleepWarnings</key><true/>");
    app.launchReady();
    app.connectRemote("imac.local", "C02XK1");
    app.made[1]->post(KTRMonitoringClientEnteredSleepMode);
    for (int minute = 0; minute < 60; ++minute) {
        for (int second = 0; second < 60; ++second) {
            app.advance(1.0);
            if (app.made.back()->shutdowns == 0 && app.made.size() > 2) {
                app.made.back()->post(KTRMonitoringClientFailed);
            }
        }
    }
    // 1, 2, 4, ... 32 seconds apart, then a minute: 6 tries, then about 58.
    EXPECT_GE(app.made.size(), 2U + 6 + 57);
    EXPECT_LE(app.made.size(), 2U + 6 + 59);
}

TEST(AppPower, WithoutPowerEventsTheApplicationRunsOn) {
    AppHarness app;
    app.environment.registerForPowerEvents = nullptr;
    app.launchReady();
    EXPECT_TRUE(app.log.contains(
        "AppController: WARNING: could not register for power event notifications"));
    EXPECT_TRUE(app.controller->isUpdateTimerRunning());
}

// ---- Remote-connect panel --------------------------------------------------------------

TEST(AppRemoteConnect, ThePanelIsToldTheServiceAndConnectedHostsAndItsChoiceIsConnected) {
    AppHarness app;
    auto& controller = app.launchReady();
    controller.createClientConnectingToHostWithIdentifier("10.0.0.9", 37037, false);
    app.frontEnd.panelChoice = std::vector<HostPortPair>{{"a.local", 37037}, {"b.local", 4000}};
    controller.performMenuAction(MenuAction::openRemoteConnectPanel);
    ASSERT_TRUE(app.frontEnd.lastConnectRequest);
    EXPECT_EQ(app.frontEnd.lastConnectRequest->serviceType, "_ondaranet._tcp.");
    EXPECT_EQ(app.frontEnd.lastConnectRequest->defaultPort, 37037);
    EXPECT_EQ(app.frontEnd.lastConnectRequest->detailDelimiter, ":");
    EXPECT_EQ(app.frontEnd.lastConnectRequest->localizedDetailName, "Serial Number");
    ASSERT_EQ(app.frontEnd.lastConnectRequest->connectedHosts.size(), 1U);
    EXPECT_EQ(app.frontEnd.lastConnectRequest->connectedHosts[0].ipRepresentation(), "10.0.0.9");
    app.advance(1);
    ASSERT_EQ(app.made.size(), 3U);
    app.made[2]->post(KTRMonitoringClientFailed);
    EXPECT_EQ(app.frontEnd.alertTitles().back(), "Could not contact remote computer");
    app.advance(1);
    ASSERT_EQ(app.made.size(), 4U);
    EXPECT_EQ(app.made[3]->port, 4000);
}

// ---- Preference notice -----------------------------------------------------------------

TEST(AppPreferences, AChangeOfTheFullEditionsSettingsShowsTheNotice) {
    AppHarness app;
    app.writeDomain("");
    app.launchReady();
    app.writeDomain("<key>UpdateInterval</key><integer>9</integer>");
    EXPECT_TRUE(app.loop.serveUntil([&] { return app.frontEnd.preferenceNotices > 0; }));
    // The settings in memory are not reread.
    EXPECT_EQ(app.controller->monitorPreferences()->sensorUpdateInterval(), 2U);
    EXPECT_EQ(app.frontEnd.preferenceNotices, 1);
}

} // namespace
