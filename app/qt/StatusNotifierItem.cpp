#include "app/qt/StatusNotifierItem.h"

#include <QCoreApplication>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QFile>
#include <QMenu>
#include <QStandardPaths>
#include <QtEndian>

#include "app/qt/DBusMenuExporter.h"

namespace ondara::app {

namespace {

const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
// A watcher that does not answer in time counts as none: the tray shows icons.
constexpr int kWatcherTimeoutMilliseconds = 5000;

SniImage sniImage(const QImage& image) {
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    SniImage out{argb.width(), argb.height(),
                 QByteArray(qsizetype(argb.width()) * argb.height() * 4, Qt::Uninitialized)};
    auto* pixel = reinterpret_cast<quint32*>(out.argb.data());
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const quint32*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            *pixel++ = qToBigEndian(line[x]);
        }
    }
    return out;
}

QString iconFolderTemplate(const QString& id) {
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + "/" + id +
           "-icons-XXXXXX";
}

} // namespace

StatusNotifierItem::StatusNotifierItem(QDBusConnection bus, const QString& id, const QString& title,
                                       std::function<void(bool)> hostChanged)
    : DBusExportedObject(std::move(bus), QString::fromLatin1(kPath),
                         QString::fromLatin1(kInterface)),
      hostChanged_(std::move(hostChanged)), iconFolder_(iconFolderTemplate(id)), id_(id),
      title_(title) {
    registerPanelDBusTypes();
    if (!isRegistered()) {
        return;
    }
    static int instance = 0;
    service_ = QStringLiteral("org.kde.StatusNotifierItem-%1-%2")
                   .arg(QCoreApplication::applicationPid())
                   .arg(++instance);
    QDBusConnection connection = DBusExportedObject::bus();
    connection.registerService(service_);
    // A watcher that appears (a panel started or restarted) learns of us again.
    watcherWatch_ = new QDBusServiceWatcher(kWatcher, connection,
                                            QDBusServiceWatcher::WatchForOwnerChange, this);
    QObject::connect(watcherWatch_, &QDBusServiceWatcher::serviceOwnerChanged, this,
                     [this](const QString&, const QString&, const QString& owner) {
                         if (owner.isEmpty()) {
                             setHostAvailable(false);
                         } else {
                             registerWithWatcher();
                         }
                     });
    registerWithWatcher();
}

StatusNotifierItem::~StatusNotifierItem() {
    menuExporter_.reset();
    if (!service_.isEmpty()) {
        QDBusConnection connection = DBusExportedObject::bus();
        connection.unregisterService(service_);
    }
}

void StatusNotifierItem::registerWithWatcher() {
    QDBusMessage call = QDBusMessage::createMethodCall(kWatcher, kWatcherPath, kWatcher,
                                                       "RegisterStatusNotifierItem");
    // By object path, as libayatana-appindicator does: the watcher pairs it
    // with our unique name. GNOME's AppIndicator extension may drop an item
    // registered by its well-known name while the shell starts.
    call << QString::fromLatin1(kPath);
    auto* registration =
        new QDBusPendingCallWatcher(bus().asyncCall(call, kWatcherTimeoutMilliseconds), this);
    QObject::connect(registration, &QDBusPendingCallWatcher::finished, this,
                     [this](QDBusPendingCallWatcher* answer) {
                         answer->deleteLater();
                         if (answer->isError()) {
                             setHostAvailable(false);
                             return;
                         }
                         QDBusMessage get = QDBusMessage::createMethodCall(
                             kWatcher, kWatcherPath, "org.freedesktop.DBus.Properties", "Get");
                         get << kWatcher << QStringLiteral("IsStatusNotifierHostRegistered");
                         auto* hostQuery = new QDBusPendingCallWatcher(
                             bus().asyncCall(get, kWatcherTimeoutMilliseconds), this);
                         QObject::connect(hostQuery, &QDBusPendingCallWatcher::finished, this,
                                          [this](QDBusPendingCallWatcher* hostAnswer) {
                                              hostAnswer->deleteLater();
                                              const QDBusPendingReply<QDBusVariant> reply =
                                                  *hostAnswer;
                                              setHostAvailable(!reply.isError() &&
                                                               reply.value().variant().toBool());
                                          });
                     });
}

void StatusNotifierItem::setHostAvailable(bool available) {
    if (available == hostAvailable_) {
        return;
    }
    hostAvailable_ = available;
    if (hostChanged_) {
        hostChanged_(available);
    }
}

void StatusNotifierItem::setActive(bool active) {
    if (active == active_) {
        return;
    }
    active_ = active;
    emitSignal(QStringLiteral("NewStatus"),
               {active ? QStringLiteral("Active") : QStringLiteral("Passive")});
}

void StatusNotifierItem::setLabel(const QString& label, const QString& guide) {
    if (label == label_ && guide == labelGuide_) {
        return;
    }
    label_ = label;
    labelGuide_ = guide;
    emitSignal(QStringLiteral("XAyatanaNewLabel"), {label, guide});
}

void StatusNotifierItem::setIcon(const QImage& icon) {
    iconPixmap_ = {sniImage(icon)};
    if (iconFolder_.isValid()) {
        if (!iconName_.isEmpty()) {
            QFile::remove(iconFolder_.filePath(iconName_ + ".png"));
        }
        iconName_ = QStringLiteral("%1-%2").arg(id_).arg(++iconSerial_);
        if (!icon.save(iconFolder_.filePath(iconName_ + ".png"))) {
            iconName_.clear();
        }
    }
    emitSignal(QStringLiteral("NewIcon"));
}

void StatusNotifierItem::setToolTip(const QString& title, const QString& text) {
    if (title == toolTip_.title && text == toolTip_.text) {
        return;
    }
    toolTip_.title = title;
    toolTip_.text = text;
    emitSignal(QStringLiteral("NewToolTip"));
}

void StatusNotifierItem::setMenu(QMenu* menu) {
    menuExporter_.reset();
    menu_ = menu;
    if (menu && isRegistered()) {
        menuExporter_ =
            std::make_unique<DBusMenuExporter>(*menu, bus(), QString::fromLatin1(kMenuPath));
    }
}

QString StatusNotifierItem::interfaceXml() const {
    return QStringLiteral(
        "<property name=\"Category\" type=\"s\" access=\"read\"/>"
        "<property name=\"Id\" type=\"s\" access=\"read\"/>"
        "<property name=\"Title\" type=\"s\" access=\"read\"/>"
        "<property name=\"Status\" type=\"s\" access=\"read\"/>"
        "<property name=\"WindowId\" type=\"i\" access=\"read\"/>"
        "<property name=\"IconThemePath\" type=\"s\" access=\"read\"/>"
        "<property name=\"IconName\" type=\"s\" access=\"read\"/>"
        "<property name=\"IconPixmap\" type=\"a(iiay)\" access=\"read\"/>"
        "<property name=\"OverlayIconName\" type=\"s\" access=\"read\"/>"
        "<property name=\"OverlayIconPixmap\" type=\"a(iiay)\" access=\"read\"/>"
        "<property name=\"AttentionIconName\" type=\"s\" access=\"read\"/>"
        "<property name=\"AttentionIconPixmap\" type=\"a(iiay)\" access=\"read\"/>"
        "<property name=\"AttentionMovieName\" type=\"s\" access=\"read\"/>"
        "<property name=\"ToolTip\" type=\"(sa(iiay)ss)\" access=\"read\"/>"
        "<property name=\"ItemIsMenu\" type=\"b\" access=\"read\"/>"
        "<property name=\"Menu\" type=\"o\" access=\"read\"/>"
        "<property name=\"XAyatanaLabel\" type=\"s\" access=\"read\"/>"
        "<property name=\"XAyatanaLabelGuide\" type=\"s\" access=\"read\"/>"
        "<method name=\"ContextMenu\"><arg name=\"x\" type=\"i\" direction=\"in\"/>"
        "<arg name=\"y\" type=\"i\" direction=\"in\"/></method>"
        "<method name=\"Activate\"><arg name=\"x\" type=\"i\" direction=\"in\"/>"
        "<arg name=\"y\" type=\"i\" direction=\"in\"/></method>"
        "<method name=\"SecondaryActivate\"><arg name=\"x\" type=\"i\" direction=\"in\"/>"
        "<arg name=\"y\" type=\"i\" direction=\"in\"/></method>"
        "<method name=\"Scroll\"><arg name=\"delta\" type=\"i\" direction=\"in\"/>"
        "<arg name=\"orientation\" type=\"s\" direction=\"in\"/></method>"
        "<signal name=\"NewTitle\"/><signal name=\"NewIcon\"/>"
        "<signal name=\"NewAttentionIcon\"/><signal name=\"NewOverlayIcon\"/>"
        "<signal name=\"NewToolTip\"/>"
        "<signal name=\"NewStatus\"><arg name=\"status\" type=\"s\"/></signal>"
        "<signal name=\"XAyatanaNewLabel\"><arg name=\"label\" type=\"s\"/>"
        "<arg name=\"guide\" type=\"s\"/></signal>");
}

QVariantMap StatusNotifierItem::properties() const {
    const QVariant noImages = QVariant::fromValue(QList<SniImage>());
    return {
        {"Category", QStringLiteral("Hardware")},
        {"Id", id_},
        {"Title", title_},
        {"Status", active_ ? QStringLiteral("Active") : QStringLiteral("Passive")},
        {"WindowId", 0},
        {"IconThemePath", iconFolder_.isValid() ? iconFolder_.path() : QString()},
        {"IconName", iconName_},
        {"IconPixmap", QVariant::fromValue(iconPixmap_)},
        {"OverlayIconName", QString()},
        {"OverlayIconPixmap", noImages},
        {"AttentionIconName", QString()},
        {"AttentionIconPixmap", noImages},
        {"AttentionMovieName", QString()},
        {"ToolTip", QVariant::fromValue(toolTip_)},
        {"ItemIsMenu", true},
        // Without a menu the path is "/", which hosts take for none.
        {"Menu", QVariant::fromValue(QDBusObjectPath(menuExporter_ ? QString::fromLatin1(kMenuPath)
                                                                   : QStringLiteral("/")))},
        {"XAyatanaLabel", label_},
        {"XAyatanaLabelGuide", labelGuide_},
    };
}

bool StatusNotifierItem::handleCall(const QDBusMessage& message) {
    const QString member = message.member();
    const QVariantList arguments = message.arguments();
    if ((member == QLatin1String("ContextMenu") || member == QLatin1String("Activate")) &&
        message.signature() == "ii") {
        // Hosts without dbusmenu ask us to show the menu; the item is its menu.
        reply(message);
        if (menu_) {
            menu_->popup(QPoint(arguments[0].toInt(), arguments[1].toInt()));
        }
        return true;
    }
    if ((member == QLatin1String("SecondaryActivate") && message.signature() == "ii") ||
        (member == QLatin1String("Scroll") && message.signature() == "is")) {
        reply(message);
        return true;
    }
    return false;
}

} // namespace ondara::app
