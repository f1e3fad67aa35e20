#include "app/qt/ServiceTable.h"

#include <QHeaderView>

#include <algorithm>

#include "sensors/Localization.h"

namespace ondara::app {

QTableWidget* makeServiceTable(QWidget* parent, const QString& detailTitle,
                               QAbstractItemView::SelectionMode selectionMode) {
    auto* table = new QTableWidget(0, 3, parent);
    table->setHorizontalHeaderLabels({QString::fromStdString(localizedString("Computer")),
                                      detailTitle,
                                      QString::fromStdString(localizedString("Address"))});
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(selectionMode);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    return table;
}

void fillServiceTable(QTableWidget& table, const std::vector<KTRRemoteNetService>& found,
                      const std::string& delimiter) {
    table.setRowCount(int(found.size()));
    for (size_t row = 0; row < found.size(); ++row) {
        const auto& service = found[row];
        const std::string columns[] = {service.computerName(delimiter),
                                       service.detailString(delimiter),
                                       service.addressPresentation()};
        for (int column = 0; column < 3; ++column) {
            const QString text = QString::fromStdString(columns[column]);
            if (auto* item = table.item(int(row), column)) {
                item->setText(text); // keeps the selection
            } else {
                table.setItem(int(row), column, new QTableWidgetItem(text));
            }
        }
    }
}

std::vector<size_t> selectedRows(const QAbstractItemView& view) {
    std::vector<size_t> rows;
    if (const auto* selection = view.selectionModel()) {
        for (const QModelIndex& index : selection->selectedRows()) {
            rows.push_back(size_t(index.row()));
        }
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

} // namespace ondara::app
