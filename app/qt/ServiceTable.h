#pragma once

#include <QString>
#include <QTableWidget>

#include <functional>
#include <string>
#include <vector>

#include "system/RemoteServiceBrowser.h"

namespace ondara::app {

// A table of found acquisition services, one row each: the computer's name,
// the detail (its serial number, titled `detailTitle`) and its address. Rows
// are chosen whole.
QTableWidget* makeServiceTable(QWidget* parent, const QString& detailTitle,
                               QAbstractItemView::SelectionMode selectionMode);
// Shows `found` in order. A resolved service's name carries the image of
// its connection state, "RemoteOnline" when `isMonitored` says so, else
// "RemoteOffline" (the image's name is the item's Qt::UserRole data). The
// selected services stay selected in their new rows; when a selected one
// is gone, the table tells of the changed selection.
void fillServiceTable(QTableWidget& table, const std::vector<KTRRemoteNetService>& found,
                      const std::string& delimiter,
                      const std::function<bool(const KTRRemoteNetService&)>& isMonitored);
// The selected rows, top to bottom.
std::vector<size_t> selectedRows(const QAbstractItemView& view);

} // namespace ondara::app
