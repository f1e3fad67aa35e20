#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <memory>

#include "app/qt/AlertPanels.h"
#include "app/qt/QtRunLoop.h"
#include "app/qt/TrayFrontEnd.h"
#include "tests/support/OffscreenApplication.h"

// The tray's message panels on Qt's offscreen platform: they never block
// their caller, and what would stack up is shown as one panel.
namespace {

using ondara::app::AlertPanels;
using ondara::app::TrayFrontEnd;

class TrayAlertsTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        application_ = ondara::test::makeOffscreenApplication<QApplication>();
    }
    static void TearDownTestSuite() { application_.reset(); }
    void TearDown() override {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            window->close();
        }
        QApplication::processEvents();
    }

    static std::unique_ptr<QApplication> application_;
};

std::unique_ptr<QApplication> TrayAlertsTest::application_;

TEST_F(TrayAlertsTest, AnAlertIsShownWithoutWaitingForItToBeClosed) {
    QObject context;
    QtRunLoop runLoop(context);
    // No session bus: tray icons, of which offscreen shows none.
    TrayFrontEnd frontEnd(runLoop, nullptr, QDBusConnection(QString()));
    // Had the panel run a loop of its own, this would run inside it, and
    // close the panel so that the test ends all the same.
    bool ranWhileShowing = false;
    QTimer::singleShot(0, [&] {
        ranWhileShowing = true;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            window->close();
        }
    });
    frontEnd.showAlert({"Could not open alert object", "You have configured to open ..."});
    EXPECT_FALSE(ranWhileShowing) << "the panel ran a loop of its own";
    const auto panels = frontEnd.alertPanels().openPanels();
    ASSERT_EQ(panels.size(), 1U);
    EXPECT_FALSE(panels[0]->isModal());
    EXPECT_EQ(panels[0]->windowModality(), Qt::NonModal);
    EXPECT_EQ(panels[0]->text(), "Could not open alert object");
    EXPECT_EQ(panels[0]->windowTitle(), "OndaraLite") << "the window's title stays short";
}

TEST_F(TrayAlertsTest, PanelsThatWouldStackUpAreShownAsOne) {
    AlertPanels panels;
    const auto lost = [](const std::string& name) {
        return ::Alert("Lost connection to monitored computer",
                       "There was a communication problem affecting the system '" + name + "'.",
                       name);
    };
    panels.show(lost("iMac"));
    panels.show(lost("MacBook Pro"));
    panels.show(lost("iMac"));
    panels.show(lost("Mac mini"));
    // The same panel about no computer twice; another title beside them.
    panels.show({"Incompatible remote agent", "Please upgrade the remote application."});
    panels.show({"Incompatible remote agent", "Please upgrade the remote application."});
    panels.show({"No preferences set", "You have not used Ondara on this computer before."});
    const auto open = panels.openPanels();
    ASSERT_EQ(open.size(), 3U);
    EXPECT_EQ(open[0]->informativeText(),
              "There was a communication problem affecting the system 'iMac'.\n\n"
              "The same holds for 'MacBook Pro' and 'Mac mini'.");
    EXPECT_EQ(open[1]->text(), "Incompatible remote agent");
    EXPECT_EQ(open[2]->text(), "No preferences set");

    // Once closed, the next one is a panel of its own again.
    open[0]->close();
    QApplication::processEvents();
    panels.show(lost("MacBook Pro"));
    ASSERT_EQ(panels.openPanels().size(), 3U);
    EXPECT_EQ(panels.openPanels().back()->informativeText(),
              "There was a communication problem affecting the system 'MacBook Pro'.");
}

TEST_F(TrayAlertsTest, APanelsSecondButtonRunsItsActionOnceThePanelIsClosed) {
    AlertPanels panels;
    int actions = 0;
    ::Alert alert("No preferences set", "You have not used Ondara ...");
    alert.actionTitle = "Open the Settings";
    alert.action = [&] { ++actions; };
    panels.show(alert);
    QMessageBox* box = panels.openPanels().at(0);
    QPushButton* button = nullptr;
    for (QAbstractButton* each : box->buttons()) {
        if (each->text() == "Open the Settings") {
            button = qobject_cast<QPushButton*>(each);
        }
    }
    ASSERT_TRUE(button);
    button->click();
    EXPECT_EQ(actions, 0) << "not while the panel is still at work";
    QApplication::processEvents();
    EXPECT_EQ(actions, 1);
    EXPECT_FALSE(panels.anyOpen());
}

TEST_F(TrayAlertsTest, TheSettingsNoticeOffersToStartTheTrayAgain) {
    QObject context;
    QtRunLoop runLoop(context);
    TrayFrontEnd frontEnd(runLoop, nullptr, QDBusConnection(QString()));
    frontEnd.showPreferenceNotice();
    frontEnd.showPreferenceNotice(); // one notice, however often
    QPushButton* restart = nullptr;
    int notices = 0;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->findChild<QPushButton*>("restart")) {
            restart = window->findChild<QPushButton*>("restart");
            ++notices;
        }
    }
    ASSERT_EQ(notices, 1);
    EXPECT_FALSE(frontEnd.restartRequested());
    restart->click();
    EXPECT_TRUE(frontEnd.restartRequested());
    EXPECT_EQ(frontEnd.terminationStatus(), 0);
}

TEST(AlertPanelsText, OtherComputersAreNamedAfterTheFirstOnesText) {
    EXPECT_EQ(AlertPanels::mergedText("A.", {}), "A.");
    EXPECT_EQ(AlertPanels::mergedText("A.", {"B"}), "A.\n\nThe same holds for 'B'.");
    EXPECT_EQ(AlertPanels::mergedText("A.", {"B", "C", "D"}),
              "A.\n\nThe same holds for 'B', 'C' and 'D'.");
}

} // namespace
