#include "app/qt/ServiceTable.h"

#include <QHeaderView>
#include <QPainter>
#include <QPixmap>
#include <QSet>
#include <QSignalBlocker>

#include <algorithm>

#include "qtsupport/QtText.h"
#include "sensors/Localization.h"

namespace ondara::app {

QTableWidget* makeServiceTable(QWidget* parent, const QString& detailTitle,
                               QAbstractItemView::SelectionMode selectionMode) {
    auto* table = new QTableWidget(0, 3, parent);
    table->setHorizontalHeaderLabels(
        {qtText(localizedString("Computer")), detailTitle, qtText(localizedString("Address"))});
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(selectionMode);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    return table;
}

namespace {

// A dot in the colour of the state: green for a monitored computer.
QIcon connectionStateIcon(bool online) {
    QPixmap dot(12, 12);
    dot.fill(Qt::transparent);
    QPainter painter(&dot);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(online ? QColor(40, 170, 60) : QColor(150, 150, 150));
    painter.drawEllipse(QRectF(1, 1, 10, 10));
    return QIcon(dot);
}

} // namespace

namespace {

// What names a service in its row: its instance name and domain.
constexpr int kServiceKeyRole = Qt::UserRole + 1;

QString serviceKey(const KTRRemoteNetService& service) {
    return qtText(service.name) + QChar('\n') + qtText(service.domain);
}

} // namespace

void fillServiceTable(QTableWidget& table, const std::vector<KTRRemoteNetService>& found,
                      const std::string& delimiter,
                      const std::function<bool(const KTRRemoteNetService&)>& isMonitored) {
    // The selection stays with its services, not with row numbers: a service
    // that went takes its selection along, and that is told.
    QSet<QString> selected;
    for (const size_t row : selectedRows(table)) {
        if (const auto* item = table.item(int(row), 0)) {
            selected.insert(item->data(kServiceKeyRole).toString());
        }
    }
    const QIcon online = connectionStateIcon(true);
    const QIcon offline = connectionStateIcon(false);
    QSet<QString> stillSelected;
    {
        const QSignalBlocker quiet(table.selectionModel());
        table.clearSelection();
        table.setRowCount(int(found.size()));
        for (size_t row = 0; row < found.size(); ++row) {
            const auto& service = found[row];
            const std::string columns[] = {service.computerName(delimiter),
                                           service.detailString(delimiter),
                                           service.addressPresentation()};
            for (int column = 0; column < 3; ++column) {
                const QString text = qtText(columns[column]);
                if (auto* item = table.item(int(row), column)) {
                    item->setText(text);
                } else {
                    table.setItem(int(row), column, new QTableWidgetItem(text));
                }
            }
            auto* name = table.item(int(row), 0);
            const QString key = serviceKey(service);
            name->setData(kServiceKeyRole, key);
            if (!service.isResolved) {
                name->setIcon(QIcon());
                name->setData(Qt::UserRole, QVariant());
            } else {
                const bool monitored = isMonitored(service);
                name->setIcon(monitored ? online : offline);
                name->setData(Qt::UserRole, monitored ? "RemoteOnline" : "RemoteOffline");
            }
            if (selected.contains(key)) {
                table.selectionModel()->select(table.model()->index(int(row), 0),
                                               QItemSelectionModel::Select |
                                                   QItemSelectionModel::Rows);
                stillSelected.insert(key);
            }
        }
    }
    if (stillSelected != selected) {
        Q_EMIT table.itemSelectionChanged();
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
