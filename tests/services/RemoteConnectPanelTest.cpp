#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDBusConnection>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "app/AppController.h"
#include "app/MonitoringClientAdapter.h"
#include "app/qt/KTRRemoteConnectPanel.h"
#include "app/qt/QtRunLoop.h"
#include "app/qt/TrayFrontEnd.h"
#include "sensors/KTRSensor.h"
#include "tests/acquisition/AcquisitionTestSupport.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/RealClients.h"
#include "tests/client/MonitoringClientTestSupport.h"
#include "tests/services/ServicesTestSupport.h"
#include "tests/support/OffscreenApplication.h"

// The remote-connect panel on Qt's offscreen platform, finding ondarad
// through the test services' avahi-daemon.
namespace {

using namespace ondara::test;
using namespace ondara::test::services;
using ondara::app::KTRRemoteConnectPanel;

class RemoteConnectPanelTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        application_ = ondara::test::makeOffscreenApplication<QApplication>();
    }
    static void TearDownTestSuite() { application_.reset(); }

    // Runs `modal` (which runs a modal loop) while `step` is called every 20
    // ms inside that loop until it answers true; false when it did not in
    // ten seconds. Dialogs still open then are closed.
    static bool drive(const std::function<void()>& modal, const std::function<bool()>& step) {
        bool done = false;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, &timer, [&] {
            if (!done) {
                done = step();
            }
            if (std::chrono::steady_clock::now() > end) {
                timer.stop();
                for (QWidget* window : QApplication::topLevelWidgets()) {
                    if (auto* dialog = qobject_cast<QDialog*>(window);
                        dialog && dialog->isVisible()) {
                        dialog->done(KTRRemoteConnectPanel::kCancelled);
                    }
                }
            }
        });
        timer.start(20);
        modal();
        return done;
    }

    // The row of the service named `name` once it is resolved (its address
    // shows), else -1.
    static int resolvedRow(const KTRRemoteConnectPanel& panel, const QTableWidget& table,
                           const std::string& name) {
        const auto& found = panel.foundServices();
        for (size_t row = 0; row < found.size() && int(row) < table.rowCount(); ++row) {
            if (found[row].name == name && found[row].isResolved && table.item(int(row), 2) &&
                !table.item(int(row), 2)->text().isEmpty()) {
                return int(row);
            }
        }
        return -1;
    }

    static std::unique_ptr<QApplication> application_;
    QObject context_;
    QtRunLoop runLoop_{context_};
};

std::unique_ptr<QApplication> RemoteConnectPanelTest::application_;

TEST_F(RemoteConnectPanelTest, ListsTwoOndaradAndConnectsTheChosenOne) {
    REQUIRE_TEST_SERVICES();
    AdvertisedDaemon daemons[] = {AdvertisedDaemon("MacPro5,1"), AdvertisedDaemon("iMac13,2")};
    for (auto& daemon : daemons) {
        ASSERT_TRUE(daemon.advertises()) << daemon.process->errorOutput();
    }
    useTestServicesBus();
    PreferenceFolder folder;
    KTRRemoteConnectPanel panel(runLoop_, folder.store->domain(kApplicationDomain));
    panel.setServiceName("_ondaranet._tcp.", 37037);
    panel.setNameDetailDelimiter(":", "Serial Number");
    auto& table = *panel.panel().findChild<QTableWidget*>("services");
    auto& host = *panel.panel().findChild<QComboBox*>("host");
    auto& port = *panel.panel().findChild<QLineEdit*>("port");
    auto& connect = *panel.panel().findChild<QPushButton*>("connect");
    EXPECT_EQ(table.horizontalHeaderItem(1)->text(), "Serial Number");

    // Both are listed, serial number and computer name apart; choosing the
    // iMac fills in its host name and address and its port.
    int code = -1;
    std::string firstHost;
    ASSERT_TRUE(drive(
        [&] { code = panel.runModal(); },
        [&] {
            const int macPro = resolvedRow(panel, table, daemons[0].name);
            const int imac = resolvedRow(panel, table, daemons[1].name);
            if (macPro < 0 || imac < 0) {
                return false;
            }
            for (const auto& [row, daemon] :
                 {std::pair(macPro, &daemons[0]), std::pair(imac, &daemons[1])}) {
                const auto at = daemon->name.find(':');
                EXPECT_EQ(table.item(row, 0)->text().toStdString(), daemon->name.substr(at + 1));
                EXPECT_EQ(table.item(row, 1)->text().toStdString(), daemon->name.substr(0, at));
            }
            EXPECT_FALSE(connect.isEnabled());
            table.selectRow(imac);
            EXPECT_TRUE(connect.isEnabled());
            EXPECT_GE(host.count(), 2);
            EXPECT_EQ(host.itemText(host.count() - 1), "127.0.0.1");
            firstHost = host.itemText(0).toStdString();
            EXPECT_EQ(port.text().toStdString(), std::to_string(*daemons[1].port));
            connect.click();
            return true;
        }))
        << "the panel did not list both daemons";
    EXPECT_EQ(code, KTRRemoteConnectPanel::kConnect);
    const auto& found = panel.selectedHostIdentifierPortNumberPairs();
    ASSERT_EQ(found.size(), 1U);
    EXPECT_EQ(found[0].first, firstHost); // the host name comes first
    EXPECT_EQ(found[0].second, *daemons[1].port);

    // Run again: a double-click on the Mac Pro connects it at once, unless
    // it is monitored already (the panel stays open then), which its
    // connection-state image shows.
    const struct {
        std::vector<KTRHostSpecifier> connected;
        const char* image;
        int code;
    } doubleClicks[] = {
        {{KTRHostSpecifier("", "127.0.0.1")}, "RemoteOnline", KTRRemoteConnectPanel::kCancelled},
        {{}, "RemoteOffline", KTRRemoteConnectPanel::kConnect}};
    for (const auto& [connected, image, expected] : doubleClicks) {
        panel.setConnectedMachineSpecifiers(connected);
        ASSERT_TRUE(drive([&] { code = panel.runModal(); },
                          [&] {
                              const int macPro = resolvedRow(panel, table, daemons[0].name);
                              if (macPro < 0) {
                                  return false;
                              }
                              EXPECT_EQ(table.item(macPro, 0)->data(Qt::UserRole).toString(),
                                        image);
                              table.cellDoubleClicked(macPro, 0);
                              if (panel.panel().isVisible()) {
                                  EXPECT_FALSE(connect.isEnabled());
                                  panel.panel().done(KTRRemoteConnectPanel::kCancelled);
                              }
                              return true;
                          }));
        EXPECT_EQ(code, expected);
    }
    ASSERT_EQ(panel.selectedHostIdentifierPortNumberPairs().size(), 1U);
    EXPECT_EQ(panel.selectedHostIdentifierPortNumberPairs()[0].second, *daemons[0].port);

    // A typed host that is no host keeps the panel open and says why; one
    // with its port connects.
    auto& problem = *panel.panel().findChild<QLabel*>("problem");
    std::string refusal;
    ASSERT_TRUE(drive([&] { code = panel.runModal(); },
                      [&] {
                          host.setEditText("unix:/run/ondarad.socket");
                          port.setText("37037");
                          connect.setEnabled(true);
                          connect.click();
                          EXPECT_TRUE(panel.panel().isVisible());
                          EXPECT_TRUE(problem.isVisible());
                          refusal = problem.text().toStdString();
                          host.setEditText("127.0.0.1:" + QString::number(*daemons[1].port));
                          port.clear();
                          connect.click();
                          return true;
                      }));
    EXPECT_EQ(code, KTRRemoteConnectPanel::kConnect);
    EXPECT_TRUE(refusal.starts_with("Cannot connect: invalid port")) << refusal;
    EXPECT_EQ(panel.selectedHostIdentifierPortNumberPairs(),
              (std::vector<HostPortPair>{{"127.0.0.1", uint16_t(*daemons[1].port)}}));
    EXPECT_TRUE(panel.foundServices().empty()) << "browsing goes on after the panel closed";
}

// The whole way: the tray's menu item opens the panel, the user chooses the
// iMac and presses Connect, taking what the host box offers first, and the
// iMac's readings join the menu (the tray's QMenu, as it prints it).
TEST_F(RemoteConnectPanelTest, ConnectingAFoundComputerAddsItsReadingsToTheTrayMenu) {
    REQUIRE_TEST_SERVICES();
    AdvertisedDaemon imac("iMac13,2"); // with the iMac installed for the moment
    ASSERT_TRUE(imac.advertises()) << imac.process->errorOutput();
    registerMonitorFamiliesAfresh();
    const size_t remoteSensors = KTRSensor::allSensors().size();
    installShippedMachine("MacPro5,1");
    registerMonitorFamiliesAfresh();
    const size_t localSensors = KTRSensor::allSensors().size();
    useTestServicesBus();

    PreferenceFolder folder;
    auto loop = std::make_unique<TestLoop>();
    auto main = std::make_unique<MainThread>(*loop);
    // Only the icon in the tray: the menu lists every reading.
    AppEnvironment environment = environmentWithRealClients(
        folder, *main, "<key>MenuBarValueMode</key><integer>0</integer>");
    std::stringstream state;
    // No session bus: the status item shows as tray icons.
    ondara::app::TrayFrontEnd frontEnd(runLoop_, folder.store->domain(environment.bundleIdentifier),
                                       QDBusConnection(QString()), &state);
    auto controller = std::make_unique<AppController>(environment, main->runLoop,
                                                      main->notificationCenter, frontEnd);
    frontEnd.setController(controller.get(), &main->notificationCenter);
    controller->applicationDidFinishLaunching();
    const auto readingsInMenu = [&state] {
        std::string line;
        std::string menu;
        std::istringstream lines(state.str());
        while (std::getline(lines, line)) {
            if (line.starts_with("menu: ")) {
                menu = line;
            }
        }
        // The items the menu always has, the login item among them, and the
        // heading of the remote computer's readings.
        return size_t(std::count(menu.begin(), menu.end(), '|')) + 1 -
               (AppController::kFixedMenuItems + 1) -
               (menu.find("| [iMac] |") != std::string::npos ? 1 : 0);
    };
    ASSERT_TRUE(main->advanceUntil([&] { return readingsInMenu() == localSensors; }))
        << state.str();

    std::string chosenHost;
    ASSERT_TRUE(drive(
        [&] { controller->performMenuAction(MenuAction::openRemoteConnectPanel); },
        [&] {
            for (QWidget* window : QApplication::topLevelWidgets()) {
                auto* table = window->findChild<QTableWidget*>("services");
                if (!window->isVisible() || !table) {
                    continue;
                }
                for (int row = 0; row < table->rowCount(); ++row) {
                    if (table->item(row, 0) &&
                        imac.name.ends_with(":" + table->item(row, 0)->text().toStdString()) &&
                        table->item(row, 2)->text() == "127.0.0.1") {
                        table->selectRow(row);
                        chosenHost =
                            window->findChild<QComboBox*>("host")->currentText().toStdString();
                        window->findChild<QPushButton*>("connect")->click();
                        return true;
                    }
                }
            }
            return false;
        }))
        << "the panel did not show the iMac";

    // Connections are made a second after the panel closed.
    EXPECT_TRUE(main->advanceUntil([&] {
        return readingsInMenu() == localSensors + remoteSensors;
    })) << state.str()
        << imac.process->errorOutput();
    const auto& clients = controller->monitorClients();
    const auto remote = std::find_if(clients.begin(), clients.end(),
                                     [](const auto& client) { return client->isRemote(); });
    ASSERT_NE(remote, clients.end());
    // A name that leads back to the address ("localhost"), or the address.
    EXPECT_EQ((*remote)->remoteHostIdentification(), chosenHost);
    EXPECT_TRUE(chosenHost == "127.0.0.1" || chosenHost == "localhost") << chosenHost;
    EXPECT_EQ((*remote)->remotePortNumber(), *imac.port);
    EXPECT_EQ(state.str().find("alert:"), std::string::npos) << state.str();

    controller->applicationWillTerminate();
    frontEnd.setController(nullptr, nullptr);
    controller.reset();
    EXPECT_TRUE(detachedThreadsEnd());
}

} // namespace
