#pragma once

#include <QDialog>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>

#include <functional>
#include <map>
#include <set>
#include <vector>

#include "app/RemoteConnectPanelModel.h"

namespace ondara::app {

// The sheet that edits the computer lists, over the remote-connect panel:
// an outline of the lists and their computers (names and ports edited in
// place, refused edits explained), an add button, a table of the found
// services and a button that copies the selected ones into the selected
// list. Closing it stores every list and runs `closed`.
class ComputerListsSheet {
  public:
    ComputerListsSheet(RemoteConnectPanelModel& model,
                       const std::vector<KTRRemoteNetService>& found, QWidget* parent,
                       std::function<void()> closed);
    ComputerListsSheet(const ComputerListsSheet&) = delete;
    ComputerListsSheet& operator=(const ComputerListsSheet&) = delete;

    QDialog& sheet() { return sheet_; }
    // The found services changed.
    void reloadSources();

  private:
    void reloadOutline(const ComputerListPresentationNode* selecting = nullptr);
    QTreeWidgetItem* addOutlineItem(QTreeWidgetItem* parent,
                                    const RemoteConnectPanelModel::Node& node);
    void outlineItemChanged(QTreeWidgetItem* item, int column);
    void addListObject();
    void transferSelectedServices();
    void updateTransferButton();
    void refuse(const ComputerListPresentationNode::ValidationError& error);

    RemoteConnectPanelModel& model_;
    const std::vector<KTRRemoteNetService>& found_;
    std::function<void()> closed_;
    QDialog sheet_;
    QTreeWidget* outline_;
    QTableWidget* sources_;
    QPushButton* transfer_;
    std::map<const QTreeWidgetItem*, RemoteConnectPanelModel::Node> nodes_;
    std::set<const ComputerListPresentationNode*> expanded_;
    bool reloading_ = false;
};

} // namespace ondara::app
