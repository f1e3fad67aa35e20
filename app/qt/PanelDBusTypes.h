#pragma once

#include <QByteArray>
#include <QDBusArgument>
#include <QDBusVariant>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace ondara::app {

// The structures that org.kde.StatusNotifierItem and com.canonical.dbusmenu
// carry, with their D-Bus signatures.

// (iiay): ARGB32 pixels in network byte order.
struct SniImage {
    int width = 0;
    int height = 0;
    QByteArray argb;
};

// (sa(iiay)ss)
struct SniToolTip {
    QString iconName;
    QList<SniImage> images;
    QString title;
    QString text;
};

// (ia{sv}av): an item, its properties and its children, each a variant
// holding the same structure.
struct DBusMenuLayout {
    int id = 0;
    QVariantMap properties;
    QList<DBusMenuLayout> children;
};

// (ia{sv})
struct DBusMenuItemProperties {
    int id = 0;
    QVariantMap properties;
};

// (ias)
struct DBusMenuItemKeys {
    int id = 0;
    QStringList keys;
};

// (isvu)
struct DBusMenuEvent {
    int id = 0;
    QString eventId;
    QDBusVariant data;
    uint timestamp = 0;
};

QDBusArgument& operator<<(QDBusArgument& argument, const SniImage& image);
const QDBusArgument& operator>>(const QDBusArgument& argument, SniImage& image);
QDBusArgument& operator<<(QDBusArgument& argument, const SniToolTip& toolTip);
const QDBusArgument& operator>>(const QDBusArgument& argument, SniToolTip& toolTip);
QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuLayout& layout);
const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuLayout& layout);
QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuItemProperties& item);
const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuItemProperties& item);
QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuItemKeys& item);
const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuItemKeys& item);
QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuEvent& event);
const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuEvent& event);

// Makes the structures known to QtDBus; safe to call more than once.
void registerPanelDBusTypes();

} // namespace ondara::app

Q_DECLARE_METATYPE(ondara::app::SniImage)
Q_DECLARE_METATYPE(ondara::app::SniToolTip)
Q_DECLARE_METATYPE(ondara::app::DBusMenuLayout)
Q_DECLARE_METATYPE(ondara::app::DBusMenuItemProperties)
Q_DECLARE_METATYPE(ondara::app::DBusMenuItemKeys)
Q_DECLARE_METATYPE(ondara::app::DBusMenuEvent)
