#pragma once

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>

#include <memory>
#include <string>
#include <vector>

#include "app/RemoteConnectPanelModel.h"
#include "app/qt/ComputerListsSheet.h"
#include "system/RemoteServiceBrowser.h"

namespace ondara::app {

// The modal panel that chooses remote computers: the acquisition services
// found by DNS-SD in a table, a host and a port to type, and the computer
// lists in a pull-down (connect a whole list, or edit the lists in a sheet).
// The rules are RemoteConnectPanelModel's; this class shows them with Qt.
class KTRRemoteConnectPanel {
  public:
    // The closing codes of runModal().
    static constexpr int kCancelled = 0;
    static constexpr int kConnect = 1;

    // Browses on `runLoop`'s thread while running; the computer lists live
    // in `applicationDomain`.
    KTRRemoteConnectPanel(KTRRunLoop& runLoop,
                          std::shared_ptr<ondara::PreferenceDomain> applicationDomain);
    ~KTRRemoteConnectPanel();
    KTRRemoteConnectPanel(const KTRRemoteConnectPanel&) = delete;
    KTRRemoteConnectPanel& operator=(const KTRRemoteConnectPanel&) = delete;

    void setServiceName(const std::string& type, uint16_t defaultPort) {
        model_.setServiceName(type, defaultPort);
    }
    void setNameDetailDelimiter(const std::string& delimiter, const std::string& detailName);
    void setConnectedMachineSpecifiers(std::vector<KTRHostSpecifier> hosts) {
        model_.setConnectedMachineSpecifiers(std::move(hosts));
    }

    // Browses and runs the panel until it closes: the closing button's code,
    // kConnect after a double-click or a computer list.
    int runModal();
    const std::vector<HostPortPair>& selectedHostIdentifierPortNumberPairs() const {
        return model_.selectedHostIdentifierPortNumberPairs();
    }
    const std::vector<KTRRemoteNetService>& foundServices() const;
    // The panel's window, whose widgets are named: "services", "host",
    // "port", "connect", "cancel", "computerLists", and "problem" (why a
    // typed host cannot be connected, shown while it is so).
    QDialog& panel() { return panel_; }
    // The editing sheet while it is open.
    ComputerListsSheet* computerListsSheet() { return sheet_.get(); }

  private:
    void reloadServices();
    void clearInputFields();
    void selectComputer();
    // A double-click on `row`: chosen, and connected unless Connect is off.
    void connectComputer(int row);
    void updateComputerListsPullDown();
    void openComputerListsSheet();
    void typingChanged();

    KTRRunLoop& runLoop_;
    RemoteConnectPanelModel model_;
    QDialog panel_;
    QTableWidget* services_;
    QComboBox* host_;
    QLineEdit* port_;
    QLabel* problem_; // why a typed host cannot be connected
    QPushButton* connect_;
    QToolButton* listsButton_;
    QMenu listsMenu_;
    std::unique_ptr<RemoteServiceBrowser> browser_;
    std::unique_ptr<ComputerListsSheet> sheet_;
};

} // namespace ondara::app
