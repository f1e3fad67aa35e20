#pragma once

#include <QString>
#include <QTableWidget>

#include <string>
#include <vector>

#include "app/RemoteServiceBrowser.h"

namespace ondara::app {

// A table of found acquisition services, one row each: the computer's name,
// the detail (its serial number, titled `detailTitle`) and its address. Rows
// are chosen whole.
QTableWidget* makeServiceTable(QWidget* parent, const QString& detailTitle,
                               QAbstractItemView::SelectionMode selectionMode);
// Shows `found` in order.
void fillServiceTable(QTableWidget& table, const std::vector<KTRRemoteNetService>& found,
                      const std::string& delimiter);
// The selected rows, top to bottom.
std::vector<size_t> selectedRows(const QAbstractItemView& view);

} // namespace ondara::app
