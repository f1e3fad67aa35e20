#pragma once

#include <QMenu>
#include <QMessageBox>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>

#include "app/AppController.h"
#include "app/AppFrontEnd.h"
#include "app/qt/AlertPanels.h"
#include "app/qt/KTRRemoteConnectPanel.h"
#include "app/qt/TrayStatusView.h"
#include "presentation/PreferenceDomain.h"

namespace ondara::app {

// OndaraLite on the desktop: the status item is shown by a TrayStatusView
// (a panel's text label, or one tray icon per reading), its menu is a QMenu,
// alerts and panels are message boxes.
// With `stateOut`, every update also prints how the item is shown (the icons'
// places, the label) and the menu as the QMenu holds it (for scripts and tests).
class TrayFrontEnd final : public AppFrontEnd {
  public:
    // `runLoop` serves the remote-connect panel's service browser; the
    // computer lists live in `applicationDomain`.
    // `bus` is the session bus, where panels host status items.
    TrayFrontEnd(KTRRunLoop& runLoop, std::shared_ptr<ondara::PreferenceDomain> applicationDomain,
                 const QDBusConnection& bus, std::ostream* stateOut = nullptr);
    ~TrayFrontEnd() override;

    // The controller the menu's commands go to; set once it exists.
    void setController(AppController* controller, KTRNotificationCenter* center) {
        controller_ = controller;
        notificationCenter_ = center;
    }
    std::optional<int> terminationStatus() const { return terminationStatus_; }
    // Ends the program at once (signals, --quit-after), panels open or not.
    void quitNow(int status);
    // Ends the program so that it starts again with the same arguments.
    void restart();
    bool restartRequested() const { return restartRequested_; }
    const AlertPanels& alertPanels() const { return alerts_; }

    void statusItemDidChange(const StatusItem* item) override;
    void showAlert(const Alert& alert) override;
    void showAlertPanel(const std::string& message) override;
    void setWarningPanelVisible(bool visible) override;
    void showPreferenceNotice() override;
    void beep() override;
    bool openFile(const std::string& path) override;
    bool launchApplication(const std::string& name) override;
    std::optional<std::vector<HostPortPair>>
    runRemoteConnectPanel(const RemoteConnectRequest& request) override;
    void openConnectionWindow() override;
    void updateConnectionWindow() override;
    void terminate(int status) override;

  private:
    void updateMenu(const StatusItem& item);
    void printState();
    QMessageBox* panel(QPointer<QMessageBox>& panel, const QString& title);

    KTRRunLoop& runLoop_;
    std::shared_ptr<ondara::PreferenceDomain> applicationDomain_;
    std::ostream* stateOut_;
    void refreshConnectionWindow();

    AppController* controller_ = nullptr;
    KTRNotificationCenter* notificationCenter_ = nullptr;
    QMenu menu_;
    TrayStatusView view_;
    AlertPanels alerts_;
    QPointer<QMessageBox> alertPanel_;
    QPointer<QMessageBox> warningPanel_;
    QPointer<QMessageBox> noticePanel_;
    QPointer<QDialog> connectionWindow_;
    // Made on first use, kept for the program's life.
    std::unique_ptr<KTRRemoteConnectPanel> remoteConnectPanel_;
    std::optional<int> terminationStatus_;
    bool loopRunning_ = false;
    bool exitWhenPanelsClosed_ = false;
    bool exiting_ = false;
    bool restartRequested_ = false;
    // Owns the work queued for later.
    QObject context_;
};

} // namespace ondara::app
