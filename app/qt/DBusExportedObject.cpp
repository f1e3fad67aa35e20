#include "app/qt/DBusExportedObject.h"

#include <QDBusVariant>

namespace ondara::app {

namespace {

const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

} // namespace

DBusExportedObject::DBusExportedObject(QDBusConnection bus, QString path, QString interface,
                                       QObject* parent)
    : QDBusVirtualObject(parent), bus_(std::move(bus)), path_(std::move(path)),
      interface_(std::move(interface)) {
    registered_ = bus_.isConnected() && bus_.registerVirtualObject(path_, this);
}

DBusExportedObject::~DBusExportedObject() {
    if (registered_) {
        bus_.unregisterObject(path_);
    }
}

QString DBusExportedObject::introspect(const QString&) const {
    return QStringLiteral("<interface name=\"%1\">%2</interface>"
                          "<interface name=\"org.freedesktop.DBus.Properties\">"
                          "<method name=\"Get\"><arg name=\"interface_name\" type=\"s\" "
                          "direction=\"in\"/><arg name=\"property_name\" type=\"s\" "
                          "direction=\"in\"/><arg name=\"value\" type=\"v\" "
                          "direction=\"out\"/></method>"
                          "<method name=\"GetAll\"><arg name=\"interface_name\" type=\"s\" "
                          "direction=\"in\"/><arg name=\"values\" type=\"a{sv}\" "
                          "direction=\"out\"/></method>"
                          "</interface>")
        .arg(interface_, interfaceXml());
}

bool DBusExportedObject::handleMessage(const QDBusMessage& message, const QDBusConnection&) {
    if (message.type() != QDBusMessage::MethodCallMessage || message.path() != path_) {
        return false;
    }
    if (message.interface() == kProperties) {
        return handleProperties(message);
    }
    // A call without an interface names a method of ours.
    if (!message.interface().isEmpty() && message.interface() != interface_) {
        return false;
    }
    return handleCall(message);
}

bool DBusExportedObject::handleProperties(const QDBusMessage& message) {
    const QVariantList arguments = message.arguments();
    const QString interface = arguments.value(0).toString();
    if (message.member() == QLatin1String("GetAll") && message.signature() == "s") {
        reply(message, {interface == interface_ ? properties() : QVariantMap()});
        return true;
    }
    if (message.member() == QLatin1String("Get") && message.signature() == "ss") {
        const QVariantMap all = interface == interface_ ? properties() : QVariantMap();
        const auto found = all.constFind(arguments.value(1).toString());
        if (found == all.constEnd()) {
            replyError(message, QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty"),
                       QStringLiteral("No such property"));
        } else {
            reply(message, {QVariant::fromValue(QDBusVariant(*found))});
        }
        return true;
    }
    if (message.member() == QLatin1String("Set")) {
        replyError(message, QStringLiteral("org.freedesktop.DBus.Error.PropertyReadOnly"),
                   QStringLiteral("The properties are read-only"));
        return true;
    }
    return false;
}

void DBusExportedObject::emitSignal(const QString& name, const QVariantList& arguments) const {
    if (!registered_) {
        return;
    }
    QDBusMessage signal = QDBusMessage::createSignal(path_, interface_, name);
    signal.setArguments(arguments);
    bus_.send(signal);
}

void DBusExportedObject::reply(const QDBusMessage& message, const QVariantList& arguments) const {
    if (message.isReplyRequired()) {
        bus_.send(message.createReply(arguments));
    }
}

void DBusExportedObject::replyError(const QDBusMessage& message, const QString& name,
                                    const QString& text) const {
    if (message.isReplyRequired()) {
        bus_.send(message.createErrorReply(name, text));
    }
}

} // namespace ondara::app
