#include "app/qt/TrayFrontEnd.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPixmap>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "app/ModelCodes.h"
#include "app/qt/AlertPanels.h"
#include "app/qt/DesktopEntry.h"
#include "client/KTRMonitoringClientNotifications.h"
#include "qtsupport/QtText.h"
#include "sensors/Localization.h"
#include "sensors/StringFormat.h"

namespace ondara::app {

TrayFrontEnd::TrayFrontEnd(KTRRunLoop& runLoop,
                           std::shared_ptr<ondara::PreferenceDomain> applicationDomain,
                           const QDBusConnection& bus, std::ostream* stateOut)
    : runLoop_(runLoop), applicationDomain_(std::move(applicationDomain)), stateOut_(stateOut),
      view_(menu_, bus, [this] { printState(); }), alerts_([this] {
          if (exitWhenPanelsClosed_) {
              quitNow(*terminationStatus_);
          }
      }) {
    menu_.setTitle("UNTITLED");
    QMetaObject::invokeMethod(
        &context_, [this] { loopRunning_ = true; }, Qt::QueuedConnection);
}

TrayFrontEnd::~TrayFrontEnd() = default;

void TrayFrontEnd::statusItemDidChange(const StatusItem* item) {
    if (!item) {
        view_.hide();
        return;
    }
    updateMenu(*item);
    view_.show(*item);
    printState();
}

void TrayFrontEnd::updateMenu(const StatusItem& item) {
    auto actions = menu_.actions();
    // A new menu from the controller whose items match the shown ones item by
    // item only retitles them, so that an open menu stays put. Any other is
    // built anew, whatever its number: a status item made afresh counts its
    // menus from the start again.
    bool sameShape = int(item.menu.size()) == actions.size();
    for (size_t index = 0; sameShape && index < item.menu.size(); ++index) {
        sameShape = actions[int(index)]->data().toInt() == int(item.menu[index].action);
    }
    if (!sameShape) {
        menu_.clear();
        for (const auto& entry : item.menu) {
            if (entry.action == MenuAction::separator) {
                menu_.addSeparator()->setData(int(entry.action));
                continue;
            }
            QAction* action = menu_.addAction(qtText(entry.title));
            action->setData(int(entry.action));
            if (entry.action == MenuAction::toggleLoginItem) {
                action->setCheckable(true);
            }
            if (entry.action == MenuAction::heading) {
                action->setEnabled(false); // a name, not a command
            }
            if (entry.action != MenuAction::none && entry.action != MenuAction::heading) {
                const MenuAction command = entry.action;
                QObject::connect(action, &QAction::triggered, &menu_, [this, command] {
                    if (controller_) {
                        controller_->performMenuAction(command);
                    }
                });
            }
        }
        actions = menu_.actions();
    }
    for (size_t index = 0; index < item.menu.size() && int(index) < actions.size(); ++index) {
        const auto& entry = item.menu[index];
        if (entry.action != MenuAction::separator) {
            actions[int(index)]->setText(qtText(entry.title));
            actions[int(index)]->setChecked(entry.checked);
        }
    }
}

void TrayFrontEnd::printState() {
    if (!stateOut_) {
        return;
    }
    view_.printState(*stateOut_);
    std::string line = "menu:";
    const char* separator = " ";
    for (const QAction* action : menu_.actions()) {
        line += separator;
        separator = " | ";
        if (action->isSeparator()) {
            line += "-";
            continue;
        }
        if (action->data().toInt() == int(MenuAction::heading)) {
            line += "[" + stdText(action->text()) + "]";
            continue;
        }
        if (action->isCheckable()) {
            line += action->isChecked() ? "[x] " : "[ ] ";
        }
        line += stdText(action->text());
    }
    *stateOut_ << line << '\n' << std::flush;
}

void TrayFrontEnd::showAlert(const Alert& alert) {
    if (stateOut_) {
        *stateOut_ << "alert: " << alert.title << '\n' << std::flush;
    }
    alerts_.show(alert);
}

QMessageBox* TrayFrontEnd::panel(QPointer<QMessageBox>& panel, const QString& title) {
    if (!panel) {
        panel = new QMessageBox(QMessageBox::Information, title, QString(), QMessageBox::Ok);
        panel->setModal(false);
        panel->setAttribute(Qt::WA_DeleteOnClose, false);
    }
    return panel;
}

void TrayFrontEnd::showAlertPanel(const std::string& message) {
    auto* box = panel(alertPanel_, qtText(localizedString("Alert")));
    box->setText(qtText(message));
    box->show();
    box->raise();
    box->activateWindow();
}

void TrayFrontEnd::setWarningPanelVisible(bool visible) {
    auto* box = panel(warningPanel_, qtText(localizedString("Ondara")));
    box->setText(qtText(localizedString(
        "The sensors of this computer did not answer in time. Reading them again in a few "
        "seconds...")));
    box->setVisible(visible);
}

void TrayFrontEnd::showPreferenceNotice() {
    if (!noticePanel_) {
        auto* box = panel(noticePanel_, qtText(localizedString("Ondara")));
        box->setText(qtText(localizedString("The settings of Ondara have changed. They take "
                                            "effect the next time OndaraLite starts.")));
        auto* button =
            box->addButton(qtText(localizedString("Restart OndaraLite Now")), QMessageBox::YesRole);
        button->setObjectName("restart");
        QObject::connect(button, &QPushButton::clicked, box, [this] { restart(); });
    }
    noticePanel_->show();
    noticePanel_->raise();
}

void TrayFrontEnd::restart() {
    restartRequested_ = true;
    quitNow(0);
}

void TrayFrontEnd::beep() {
    QApplication::beep();
}

bool TrayFrontEnd::openFile(const std::string& path) {
    return QFileInfo::exists(qtText(path)) &&
           QDesktopServices::openUrl(QUrl::fromLocalFile(qtText(path)));
}

// An application is its desktop entry, as the desktop's launcher finds it;
// the programs' own entries and programs are found beside this one too, so
// that an installation outside the desktop's folders and the build tree work.
bool TrayFrontEnd::launchApplication(const std::string& name) {
    const QString folder = QCoreApplication::applicationDirPath();
    std::optional<QStringList> command = desktopEntryCommand(qtText(name), folder);
    if (!command) {
        return false;
    }
    const QString program = locateProgram(command->takeFirst(), folder);
    return !program.isEmpty() && QProcess::startDetached(program, *command);
}

std::optional<std::vector<HostPortPair>>
TrayFrontEnd::runRemoteConnectPanel(const RemoteConnectRequest& request) {
    if (!remoteConnectPanel_) {
        remoteConnectPanel_ = std::make_unique<KTRRemoteConnectPanel>(runLoop_, applicationDomain_);
    }
    auto& panel = *remoteConnectPanel_;
    panel.setServiceName(request.serviceType, request.defaultPort);
    panel.setNameDetailDelimiter(request.detailDelimiter, request.localizedDetailName);
    panel.setConnectedMachineSpecifiers(request.connectedHosts);
    if (panel.runModal() == KTRRemoteConnectPanel::kCancelled ||
        panel.selectedHostIdentifierPortNumberPairs().empty()) {
        return std::nullopt;
    }
    return panel.selectedHostIdentifierPortNumberPairs();
}

void TrayFrontEnd::openConnectionWindow() {
    if (!connectionWindow_) {
        connectionWindow_ = new QDialog();
        connectionWindow_->setWindowTitle(qtText(localizedString("Remote Connections")));
        auto* layout = new QVBoxLayout(connectionWindow_);
        auto* table = new QTableWidget(0, 6, connectionWindow_);
        table->setObjectName("clients");
        table->setHorizontalHeaderLabels(
            {"Name", "Type", "Serial", "Address", "Hostname", "Sensors"});
        table->setSelectionBehavior(QAbstractItemView::SelectRows);
        table->setSelectionMode(QAbstractItemView::SingleSelection);
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        auto* summary = new QLabel(connectionWindow_);
        summary->setObjectName("summary");
        auto* disconnect =
            new QPushButton(qtText(localizedString("Disconnect")), connectionWindow_);
        disconnect->setEnabled(false);
        layout->addWidget(table);
        layout->addWidget(summary);
        layout->addWidget(disconnect);
        QObject::connect(table, &QTableWidget::itemSelectionChanged, disconnect,
                         [this, table, disconnect] {
                             const int row = table->currentRow();
                             const auto& clients = controller_->monitorClients();
                             disconnect->setEnabled(!table->selectedItems().isEmpty() && row >= 0 &&
                                                    row < int(clients.size()) &&
                                                    clients[size_t(row)]->isRemote());
                         });
        QObject::connect(disconnect, &QPushButton::clicked, table, [this, table] {
            const int row = table->currentRow();
            const auto& clients = controller_->monitorClients();
            if (row >= 0 && row < int(clients.size()) && notificationCenter_) {
                notificationCenter_->post(KTRMonitoringClientShouldDisconnect,
                                          clients[size_t(row)]->notificationSender());
            }
        });
    }
    refreshConnectionWindow();
    connectionWindow_->show();
    connectionWindow_->raise();
}

void TrayFrontEnd::updateConnectionWindow() {
    if (connectionWindow_ && connectionWindow_->isVisible()) {
        refreshConnectionWindow();
    }
}

void TrayFrontEnd::refreshConnectionWindow() {
    if (!connectionWindow_ || !controller_) {
        return;
    }
    auto* table = connectionWindow_->findChild<QTableWidget*>("clients");
    auto* summary = connectionWindow_->findChild<QLabel*>("summary");
    const auto& clients = controller_->monitorClients();
    table->setRowCount(int(clients.size()));
    uint32_t sensors = 0;
    for (size_t row = 0; row < clients.size(); ++row) {
        const auto& client = clients[row];
        const uint32_t count = client->numberOfAvailableSensors();
        sensors += count;
        const auto host = client->hostSpecifier();
        const std::string columns[] = {client->machineName().value_or(""),
                                       localizedModelName(client->machineModelCode().value_or("")),
                                       client->machineSerialNumber().value_or(""),
                                       host ? host->ipRepresentation() : std::string(),
                                       host ? host->nameRepresentation() : std::string(),
                                       formatString("%u", count)};
        for (int column = 0; column < 6; ++column) {
            table->setItem(int(row), column, new QTableWidgetItem(qtText(columns[column])));
        }
    }
    summary->setText(qtText(formatString("%u computers with %u sensors connected.",
                                         unsigned(clients.size()), sensors)));
}

void TrayFrontEnd::terminate(int status) {
    if (terminationStatus_) {
        return;
    }
    // Ending at launch, after a panel that says why: the panel stays until
    // it is closed (a signal or --quit-after still end the program at once).
    if (!loopRunning_ && alerts_.anyOpen()) {
        terminationStatus_ = status;
        exitWhenPanelsClosed_ = true;
        return;
    }
    quitNow(status);
}

void TrayFrontEnd::quitNow(int status) {
    if (exiting_) {
        return;
    }
    exiting_ = true;
    terminationStatus_ = terminationStatus_.value_or(status);
    // Queued: also asked before the loop runs, it ends the loop once it does.
    QMetaObject::invokeMethod(
        &context_, [code = *terminationStatus_] { QCoreApplication::exit(code); },
        Qt::QueuedConnection);
}

} // namespace ondara::app
