#include "app/qt/ComputerListsSheet.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QVBoxLayout>

#include "app/qt/ServiceTable.h"
#include "qtsupport/QtText.h"
#include "sensors/Localization.h"

namespace ondara::app {

namespace {

enum Column { kNameColumn = 0, kPortColumn = 1 };

} // namespace

ComputerListsSheet::ComputerListsSheet(RemoteConnectPanelModel& model,
                                       const std::vector<KTRRemoteNetService>& found,
                                       QWidget* parent, std::function<void()> closed)
    : model_(model), found_(found), closed_(std::move(closed)), sheet_(parent) {
    sheet_.setObjectName("computerListsSheet");
    sheet_.setWindowTitle(qtText(localizedString("Edit Computer Lists")));
    sheet_.setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(&sheet_);
    auto* columns = new QHBoxLayout();
    layout->addLayout(columns);

    auto* listsColumn = new QVBoxLayout();
    columns->addLayout(listsColumn, 1);
    listsColumn->addWidget(new QLabel(qtText(localizedString("Computer Lists")), &sheet_));
    outline_ = new QTreeWidget(&sheet_);
    outline_->setObjectName("outline");
    outline_->setColumnCount(2);
    outline_->setHeaderLabels({qtText(localizedString("Name")), qtText(localizedString("Port"))});
    outline_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    outline_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                              QAbstractItemView::SelectedClicked);
    outline_->header()->setSectionResizeMode(kNameColumn, QHeaderView::Stretch);
    outline_->header()->setStretchLastSection(false);
    listsColumn->addWidget(outline_);
    auto* add = new QPushButton(qtText("+"), &sheet_);
    add->setObjectName("add");
    add->setToolTip(qtText(localizedString("Add a computer list or a computer")));
    listsColumn->addWidget(add, 0, Qt::AlignLeft);

    transfer_ = new QPushButton(qtText("<<"), &sheet_);
    transfer_->setObjectName("transfer");
    transfer_->setToolTip(qtText(localizedString("Add the selected computers to the list")));
    transfer_->setEnabled(false);
    columns->addWidget(transfer_, 0, Qt::AlignVCenter);

    auto* sourceColumn = new QVBoxLayout();
    columns->addLayout(sourceColumn, 1);
    sourceColumn->addWidget(new QLabel(qtText(localizedString("Computers Found")), &sheet_));
    sources_ = makeServiceTable(&sheet_, qtText(model_.localizedDetailName()),
                                QAbstractItemView::ExtendedSelection);
    sources_->setObjectName("sourceServices");
    sourceColumn->addWidget(sources_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &sheet_);
    buttons->button(QDialogButtonBox::Close)->setObjectName("done");
    layout->addWidget(buttons);

    QObject::connect(buttons, &QDialogButtonBox::rejected, &sheet_, &QDialog::reject);
    QObject::connect(&sheet_, &QDialog::finished, &sheet_, [this] {
        model_.computerLists().writeComputerListsToPreferences();
        if (closed_) {
            closed_();
        }
    });
    QObject::connect(
        outline_, &QTreeWidget::itemChanged, &sheet_,
        [this](QTreeWidgetItem* item, int column) { outlineItemChanged(item, column); });
    QObject::connect(outline_, &QTreeWidget::itemExpanded, &sheet_, [this](QTreeWidgetItem* item) {
        if (!reloading_ && nodes_.contains(item)) {
            expanded_.insert(nodes_.at(item).get());
        }
    });
    QObject::connect(outline_, &QTreeWidget::itemCollapsed, &sheet_, [this](QTreeWidgetItem* item) {
        if (!reloading_ && nodes_.contains(item)) {
            expanded_.erase(nodes_.at(item).get());
        }
    });
    QObject::connect(outline_, &QTreeWidget::itemSelectionChanged, &sheet_,
                     [this] { updateTransferButton(); });
    QObject::connect(sources_, &QTableWidget::itemSelectionChanged, &sheet_,
                     [this] { updateTransferButton(); });
    QObject::connect(add, &QPushButton::clicked, &sheet_, [this] { addListObject(); });
    QObject::connect(transfer_, &QPushButton::clicked, &sheet_,
                     [this] { transferSelectedServices(); });
    reloadOutline();
    reloadSources();
    sheet_.resize(780, 420);
}

void ComputerListsSheet::reloadSources() {
    fillServiceTable(*sources_, found_, model_.detailDelimiter(),
                     [this](const auto& service) { return model_.isAlreadyConnected(service); });
    updateTransferButton();
}

void ComputerListsSheet::reloadOutline(const ComputerListPresentationNode* selecting) {
    reloading_ = true;
    outline_->clear();
    nodes_.clear();
    for (const auto& list : model_.computerListNodes()) {
        auto* listItem = addOutlineItem(nullptr, list);
        for (const auto& computer : *list->members()) {
            addOutlineItem(listItem, computer);
        }
        listItem->setExpanded(expanded_.contains(list.get()));
    }
    for (const auto& [item, node] : nodes_) {
        if (node.get() == selecting) {
            outline_->setCurrentItem(const_cast<QTreeWidgetItem*>(item));
        }
    }
    reloading_ = false;
    updateTransferButton();
}

QTreeWidgetItem* ComputerListsSheet::addOutlineItem(QTreeWidgetItem* parent,
                                                    const RemoteConnectPanelModel::Node& node) {
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(outline_);
    item->setText(kNameColumn, qtText(node->name()));
    item->setText(kPortColumn, qtText(node->presentedPortNumber()));
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    nodes_[item] = node;
    return item;
}

void ComputerListsSheet::outlineItemChanged(QTreeWidgetItem* item, int column) {
    if (reloading_ || !nodes_.contains(item)) {
        return;
    }
    ComputerListPresentationNode& node = *nodes_.at(item);
    const std::string text = stdText(item->text(column));
    reloading_ = true; // the corrections below change the item again
    if (column == kNameColumn) {
        if (text != node.name()) {
            if (const auto refusal = model_.validateName(node, text)) {
                item->setText(kNameColumn, qtText(node.name()));
                reloading_ = false;
                refuse(*refusal);
                return;
            }
            node.setName(text);
        }
    } else if (column == kPortColumn && node.isLeaf()) {
        std::optional<std::string> port = text;
        ComputerListPresentationNode::validatePresentedPortNumber(port);
        node.setPresentedPortNumber(*port);
    }
    // A list has no port; a clamped port shows as stored.
    item->setText(kPortColumn, qtText(node.presentedPortNumber()));
    reloading_ = false;
}

void ComputerListsSheet::refuse(const ComputerListPresentationNode::ValidationError& error) {
    auto* alert = new QMessageBox(QMessageBox::Warning, sheet_.windowTitle(),
                                  qtText(error.description), QMessageBox::Ok, &sheet_);
    alert->setObjectName("validationAlert");
    alert->setInformativeText(qtText(error.recoverySuggestion));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->open();
}

void ComputerListsSheet::addListObject() {
    std::vector<RemoteConnectPanelModel::OutlineRow> selected;
    for (const QTreeWidgetItem* item : outline_->selectedItems()) {
        selected.push_back({nodes_.at(item), item->isExpanded()});
    }
    const auto added = model_.addListObject(selected);
    if (!added) {
        QApplication::beep();
        return;
    }
    if (added->parent()) {
        expanded_.insert(added->parent());
    }
    reloadOutline(added.get());
}

void ComputerListsSheet::transferSelectedServices() {
    const auto selected = outline_->selectedItems();
    if (selected.size() != 1) {
        return;
    }
    std::vector<const KTRRemoteNetService*> services;
    for (const size_t row : selectedRows(*sources_)) {
        if (row < found_.size()) {
            services.push_back(&found_[row]);
        }
    }
    const auto target = nodes_.at(selected.front());
    model_.transferSelectedServicesIntoComputerList(services, *target);
    expanded_.insert(target->isLeaf() ? target->parent() : target.get());
    reloadOutline(target.get());
}

void ComputerListsSheet::updateTransferButton() {
    transfer_->setEnabled(RemoteConnectPanelModel::transferEnabled(
        selectedRows(*sources_).size(), size_t(outline_->selectedItems().size())));
}

} // namespace ondara::app
