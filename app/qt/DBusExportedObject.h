#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

namespace ondara::app {

// One object on the session bus with one interface of its own, answered by
// hand (no meta-object compiler): the interface's methods go to
// handleCall(), org.freedesktop.DBus.Properties is answered from
// properties(), and signals are sent with emitSignal().
class DBusExportedObject : public QDBusVirtualObject {
  public:
    DBusExportedObject(QDBusConnection bus, QString path, QString interface,
                       QObject* parent = nullptr);
    ~DBusExportedObject() override;
    DBusExportedObject(const DBusExportedObject&) = delete;
    DBusExportedObject& operator=(const DBusExportedObject&) = delete;

    // False when the bus refused the path (another object holds it).
    bool isRegistered() const { return registered_; }
    const QString& path() const { return path_; }
    const QDBusConnection& bus() const { return bus_; }

    QString introspect(const QString& path) const final;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) final;

  protected:
    // The <method>, <signal> and <property> elements of the interface.
    virtual QString interfaceXml() const = 0;
    // Every property of the interface, by name, as the bus carries it.
    virtual QVariantMap properties() const = 0;
    // A call of one of the interface's methods; false when unknown.
    virtual bool handleCall(const QDBusMessage& message) = 0;

    void emitSignal(const QString& name, const QVariantList& arguments = {}) const;
    // Answers `message` (nothing when the caller wants no reply).
    void reply(const QDBusMessage& message, const QVariantList& arguments = {}) const;
    void replyError(const QDBusMessage& message, const QString& name, const QString& text) const;

  private:
    bool handleProperties(const QDBusMessage& message);

    QDBusConnection bus_;
    QString path_;
    QString interface_;
    bool registered_ = false;
};

} // namespace ondara::app
