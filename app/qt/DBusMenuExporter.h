#pragma once

#include <QHash>
#include <QPointer>
#include <QSet>

#include "app/qt/DBusExportedObject.h"
#include "app/qt/PanelDBusTypes.h"

class QAction;
class QMenu;

namespace ondara::app {

// A flat QMenu (no submenus) as com.canonical.dbusmenu, the menu that panels
// showing StatusNotifierItems open for an item. Items added or removed send
// LayoutUpdated, changed items one ItemsPropertiesUpdated for all changes
// since the loop last ran; a click triggers the action once the caller has
// its answer.
class DBusMenuExporter final : public DBusExportedObject {
  public:
    static constexpr const char* kInterface = "com.canonical.dbusmenu";

    DBusMenuExporter(QMenu& menu, QDBusConnection bus, const QString& path,
                     QObject* parent = nullptr);
    ~DBusMenuExporter() override;

    uint revision() const { return revision_; }

  protected:
    QString interfaceXml() const override;
    QVariantMap properties() const override;
    bool handleCall(const QDBusMessage& message) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    DBusMenuLayout layout(int parent, int depth, const QStringList& names);
    QVariantMap itemProperties(int id, const QStringList& names) const;
    bool hasItem(int id) const;
    void handleEvent(int id, const QString& eventId);
    int idFor(QAction* action);
    void scheduleSignals();
    void sendSignals();

    QPointer<QMenu> menu_;
    QHash<QAction*, int> ids_;
    QHash<int, QPointer<QAction>> actions_;
    int nextId_ = 1;
    uint revision_ = 1;
    bool signalsPending_ = false;
    bool layoutChanged_ = false;
    QSet<int> changedItems_;
};

} // namespace ondara::app
