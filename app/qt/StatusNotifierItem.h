#pragma once

#include <QImage>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>

#include "app/qt/DBusExportedObject.h"
#include "app/qt/PanelDBusTypes.h"

class QMenu;
class QDBusServiceWatcher;

namespace ondara::app {

class DBusMenuExporter;

// An org.kde.StatusNotifierItem of our own on the session bus, with the
// label of Ayatana's extension (XAyatanaLabel): panels with an indicator
// host (xfce4-panel's indicator plugin, MATE's indicator applet, GNOME
// Shell's AppIndicator extension) show the label as text beside the icon.
// Its menu is a QMenu exported as com.canonical.dbusmenu.
//
// The item registers with the StatusNotifierWatcher by its object path,
// again whenever a watcher appears, and reports through `hostChanged`
// whether a host shows it: once the first answer is in, then on every change.
class StatusNotifierItem final : public DBusExportedObject {
  public:
    static constexpr const char* kInterface = "org.kde.StatusNotifierItem";
    static constexpr const char* kPath = "/StatusNotifierItem";
    static constexpr const char* kMenuPath = "/MenuBar";

    StatusNotifierItem(QDBusConnection bus, const QString& id, const QString& title,
                       std::function<void(bool)> hostChanged);
    ~StatusNotifierItem() override;

    bool isHostAvailable() const { return hostAvailable_.value_or(false); }
    // The bus name the item owns ("org.kde.StatusNotifierItem-PID-1").
    const QString& serviceName() const { return service_; }

    // Each set* sends its change signal only when something changed.
    void setLabel(const QString& label, const QString& guide);
    // As IconPixmap, and as a PNG file named by IconName in IconThemePath for
    // hosts that only read names (under a new name each time: hosts cache
    // icons by name).
    void setIcon(const QImage& icon);
    void setToolTip(const QString& title, const QString& text);
    void setMenu(QMenu* menu);
    // Active items are shown, passive ones hidden by their host.
    void setActive(bool active);

  protected:
    QString interfaceXml() const override;
    QVariantMap properties() const override;
    bool handleCall(const QDBusMessage& message) override;

  private:
    void registerWithWatcher();
    void setHostAvailable(bool available);

    QString service_;
    std::function<void(bool)> hostChanged_;
    QDBusServiceWatcher* watcherWatch_ = nullptr;
    std::unique_ptr<DBusMenuExporter> menuExporter_;
    QMenu* menu_ = nullptr;
    // Below XDG_RUNTIME_DIR, which is cleared at logout even if we are killed.
    QTemporaryDir iconFolder_;
    int iconSerial_ = 0;
    std::optional<bool> hostAvailable_;
    bool active_ = true;

    QString id_;
    QString title_;
    QString iconName_;
    QList<SniImage> iconPixmap_;
    SniToolTip toolTip_;
    QString label_;
    QString labelGuide_;
};

} // namespace ondara::app
