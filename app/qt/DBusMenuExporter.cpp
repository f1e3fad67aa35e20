/*
 * Publishes the actions of one QMenu over D-Bus. A panel's calls arrive in handleCall, which reads
 * the menu through ids: 0 is the menu itself, and its actions get numbers from 1 when a layout
 * first lists them. In the other direction, eventFilter watches the menu's action events, notes
 * what changed and has sendSignals report it on a later turn of the event loop. The two hashes
 * ids_ and actions_ mirror each other and must gain and lose entries together.
 */
#include "app/qt/DBusMenuExporter.h"

#include <QAction>
#include <QActionEvent>
#include <QDBusMetaType>
#include <QGuiApplication>
#include <QMenu>
#include <QTimer>

namespace ondara::app {

namespace {

// Qt marks a mnemonic with '&', dbusmenu with '_'.
QString dbusMenuLabel(const QString& text) {
    // "Save && &Quit_now" becomes "Save & _Quit__now": the pair turns into a plain '&', the single
    // '&' into the mark before Q, and the literal '_' is doubled so that it is not taken for a
    // mark.
    QString label;
    for (qsizetype index = 0; index < text.size(); ++index) {
        const QChar c = text.at(index);
        if (c == '_') {
            label += QStringLiteral("__");
        } else if (c == '&' && index + 1 < text.size() && text.at(index + 1) == '&') {
            // The pair has to be tested before the single '&', and the extra step skips its second
            // half, which would otherwise count as a mnemonic.
            label += '&';
            ++index;
        } else if (c == '&') {
            label += '_';
        } else {
            label += c;
        }
    }
    return label;
}

// QtDBus hands over an "ai" argument as a QDBusArgument still to be decoded, so it needs
// qdbus_cast; plain integers, strings and string lists arrive ready to use.
QList<int> intList(const QVariant& value) {
    return qdbus_cast<QList<int>>(value);
}

} // namespace

DBusMenuExporter::DBusMenuExporter(QMenu& menu, QDBusConnection bus, const QString& path,
                                   QObject* parent)
    : DBusExportedObject(std::move(bus), path, QString::fromLatin1(kInterface), parent),
      menu_(&menu) {
    // The types must be known to QtDBus before the first reply or signal wraps one of them in a
    // QVariant.
    registerPanelDBusTypes();
    menu.installEventFilter(this);
}

DBusMenuExporter::~DBusMenuExporter() {
    // The QPointer is null when the menu was destroyed first, and then there is no filter left to
    // remove.
    if (menu_) {
        menu_->removeEventFilter(this);
    }
}

// The "in" types listed here have to agree with the signatures handleCall compares, and the
// property types with the values properties() returns.
QString DBusMenuExporter::interfaceXml() const {
    return QStringLiteral(
        "<property name=\"Version\" type=\"u\" access=\"read\"/>"
        "<property name=\"TextDirection\" type=\"s\" access=\"read\"/>"
        "<property name=\"Status\" type=\"s\" access=\"read\"/>"
        "<property name=\"IconThemePath\" type=\"as\" access=\"read\"/>"
        "<method name=\"GetLayout\"><arg type=\"i\" name=\"parentId\" direction=\"in\"/>"
        "<arg type=\"i\" name=\"recursionDepth\" direction=\"in\"/>"
        "<arg type=\"as\" name=\"propertyNames\" direction=\"in\"/>"
        "<arg type=\"u\" name=\"revision\" direction=\"out\"/>"
        "<arg type=\"(ia{sv}av)\" name=\"layout\" direction=\"out\"/></method>"
        "<method name=\"GetGroupProperties\"><arg type=\"ai\" name=\"ids\" direction=\"in\"/>"
        "<arg type=\"as\" name=\"propertyNames\" direction=\"in\"/>"
        "<arg type=\"a(ia{sv})\" name=\"properties\" direction=\"out\"/></method>"
        "<method name=\"GetProperty\"><arg type=\"i\" name=\"id\" direction=\"in\"/>"
        "<arg type=\"s\" name=\"name\" direction=\"in\"/>"
        "<arg type=\"v\" name=\"value\" direction=\"out\"/></method>"
        "<method name=\"Event\"><arg type=\"i\" name=\"id\" direction=\"in\"/>"
        "<arg type=\"s\" name=\"eventId\" direction=\"in\"/>"
        "<arg type=\"v\" name=\"data\" direction=\"in\"/>"
        "<arg type=\"u\" name=\"timestamp\" direction=\"in\"/></method>"
        "<method name=\"EventGroup\"><arg type=\"a(isvu)\" name=\"events\" direction=\"in\"/>"
        "<arg type=\"ai\" name=\"idErrors\" direction=\"out\"/></method>"
        "<method name=\"AboutToShow\"><arg type=\"i\" name=\"id\" direction=\"in\"/>"
        "<arg type=\"b\" name=\"needUpdate\" direction=\"out\"/></method>"
        "<method name=\"AboutToShowGroup\"><arg type=\"ai\" name=\"ids\" direction=\"in\"/>"
        "<arg type=\"ai\" name=\"updatesNeeded\" direction=\"out\"/>"
        "<arg type=\"ai\" name=\"idErrors\" direction=\"out\"/></method>"
        "<signal name=\"ItemsPropertiesUpdated\">"
        "<arg type=\"a(ia{sv})\" name=\"updatedProps\"/>"
        "<arg type=\"a(ias)\" name=\"removedProps\"/></signal>"
        "<signal name=\"LayoutUpdated\"><arg type=\"u\" name=\"revision\"/>"
        "<arg type=\"i\" name=\"parent\"/></signal>"
        "<signal name=\"ItemActivationRequested\"><arg type=\"i\" name=\"id\"/>"
        "<arg type=\"u\" name=\"timestamp\"/></signal>");
}

QVariantMap DBusMenuExporter::properties() const {
    // The explicit uint gives the value the D-Bus type "u" declared above; a plain 3 would be sent
    // as "i".
    return {{"Version", uint(3)},
            {"TextDirection",
             QGuiApplication::isRightToLeft() ? QStringLiteral("rtl") : QStringLiteral("ltr")},
            {"Status", QStringLiteral("normal")},
            {"IconThemePath", QStringList()}};
}

// Each branch tests the signature along with the name, which is what makes indexing `arguments`
// valid: "iias" guarantees three arguments of those types. A call that matches no branch gets no
// reply here and returns false.
bool DBusMenuExporter::handleCall(const QDBusMessage& message) {
    const QString member = message.member();
    const QString signature = message.signature();
    const QVariantList arguments = message.arguments();
    if (member == QLatin1String("GetLayout") && signature == "iias") {
        const DBusMenuLayout tree =
            layout(arguments[0].toInt(), arguments[1].toInt(), arguments[2].toStringList());
        reply(message, {revision_, QVariant::fromValue(tree)});
    } else if (member == QLatin1String("GetGroupProperties") && signature == "aias") {
        QList<DBusMenuItemProperties> found;
        for (const int id : intList(arguments[0])) {
            // Ids that no longer name an item are left out of the answer instead of failing the
            // whole call.
            if (hasItem(id)) {
                found.append({id, itemProperties(id, arguments[1].toStringList())});
            }
        }
        reply(message, {QVariant::fromValue(found)});
    } else if (member == QLatin1String("GetProperty") && signature == "is") {
        const QString name = arguments[1].toString();
        // A D-Bus variant cannot be empty, so an unknown id or property name is answered with an
        // empty string.
        reply(message, {QVariant::fromValue(QDBusVariant(
                           itemProperties(arguments[0].toInt(), {name}).value(name, QString())))});
    } else if (member == QLatin1String("Event") && signature == "isvu") {
        handleEvent(arguments[0].toInt(), arguments[1].toString());
        reply(message);
    } else if (member == QLatin1String("EventGroup") && signature == "a(isvu)") {
        QList<int> errors;
        for (const DBusMenuEvent& event : qdbus_cast<QList<DBusMenuEvent>>(arguments[0])) {
            if (hasItem(event.id)) {
                handleEvent(event.id, event.eventId);
            } else {
                errors.append(event.id);
            }
        }
        reply(message, {QVariant::fromValue(errors)});
    } else if (member == QLatin1String("AboutToShow") && signature == "i") {
        // Handlers of aboutToShow run before the reply. What they change in the menu is announced
        // by the signals that follow, so the answer itself asks for no update.
        handleEvent(arguments[0].toInt(), QStringLiteral("opened"));
        reply(message, {false});
    } else if (member == QLatin1String("AboutToShowGroup") && signature == "ai") {
        QList<int> errors;
        for (const int id : intList(arguments[0])) {
            if (hasItem(id)) {
                handleEvent(id, QStringLiteral("opened"));
            } else {
                errors.append(id);
            }
        }
        reply(message, {QVariant::fromValue(QList<int>()), QVariant::fromValue(errors)});
    } else {
        return false;
    }
    return true;
}

// The root always counts as present. For other ids the QPointer is tested too, so an entry whose
// action was destroyed counts as missing.
bool DBusMenuExporter::hasItem(int id) const {
    return id == 0 || actions_.value(id);
}

// Ids only count upwards, so a number a panel still remembers never comes to mean another action.
// An action removed and added again gets a new one.
int DBusMenuExporter::idFor(QAction* action) {
    if (const auto found = ids_.constFind(action); found != ids_.constEnd()) {
        return *found;
    }
    const int id = nextId_++;
    ids_.insert(action, id);
    actions_.insert(id, action);
    return id;
}

// An unknown id gives an empty map. An empty `names` means all properties; otherwise the full map
// is built first and then reduced to the names asked for.
QVariantMap DBusMenuExporter::itemProperties(int id, const QStringList& names) const {
    QVariantMap item;
    if (id == 0) {
        item["children-display"] = QStringLiteral("submenu");
    } else if (const QAction* action = actions_.value(id)) {
        if (action->isSeparator()) {
            item["type"] = QStringLiteral("separator");
        } else {
            item["label"] = dbusMenuLabel(action->text());
            if (action->isCheckable()) {
                item["toggle-type"] = QStringLiteral("checkmark");
                item["toggle-state"] = action->isChecked() ? 1 : 0;
            }
        }
        // Set for separators as well, which carry no label or toggle state.
        item["enabled"] = action->isEnabled();
        item["visible"] = action->isVisible();
    }
    if (!names.isEmpty()) {
        for (auto entry = item.begin(); entry != item.end();) {
            // erase() already returns the following entry, so the iterator is advanced by hand
            // only past entries that are kept.
            entry = names.contains(entry.key()) ? std::next(entry) : item.erase(entry);
        }
    }
    return item;
}

// Not const, because listing an action may give it its id. A depth of 0 asks for the item alone;
// as the children have none of their own, 1 and -1 (no limit) give the same tree.
DBusMenuLayout DBusMenuExporter::layout(int parent, int depth, const QStringList& names) {
    DBusMenuLayout tree{parent, itemProperties(parent, names), {}};
    if (parent == 0 && depth != 0 && menu_) {
        for (QAction* action : menu_->actions()) {
            const int id = idFor(action);
            tree.children.append({id, itemProperties(id, names), {}});
        }
    }
    return tree;
}

// The QMenu is not itself shown when a panel draws it, so its aboutToShow and aboutToHide are
// emitted by hand for the root. Event names not handled here are ignored.
void DBusMenuExporter::handleEvent(int id, const QString& eventId) {
    if (!menu_) {
        return;
    }
    if (id == 0 && eventId == QLatin1String("opened")) {
        Q_EMIT menu_->aboutToShow();
    } else if (id == 0 && eventId == QLatin1String("closed")) {
        Q_EMIT menu_->aboutToHide();
    } else if (eventId == QLatin1String("clicked")) {
        // The panel may act on an outdated picture of the menu, so the action is looked up and its
        // enabled state tested at the time of the click. The queued call is dropped if the action
        // is destroyed before it runs.
        if (QAction* action = actions_.value(id); action && action->isEnabled()) {
            // After the answer: the action may run a dialog of its own.
            QMetaObject::invokeMethod(action, &QAction::trigger, Qt::QueuedConnection);
        }
    }
}

bool DBusMenuExporter::eventFilter(QObject* watched, QEvent* event) {
    if (watched == menu_) {
        switch (event->type()) {
        case QEvent::ActionChanged:
            // An action without an id has not been in any layout, so no panel holds properties of
            // it that could be outdated.
            if (const auto found = ids_.constFind(static_cast<QActionEvent*>(event)->action());
                found != ids_.constEnd()) {
                changedItems_.insert(*found);
                scheduleSignals();
            }
            break;
        case QEvent::ActionRemoved:
            // Both hashes drop the action. Without that, a new action allocated at the same
            // address would inherit the old id. For an action that never had an id, take() yields
            // 0, which actions_ does not contain.
            actions_.remove(ids_.take(static_cast<QActionEvent*>(event)->action()));
            layoutChanged_ = true;
            scheduleSignals();
            break;
        case QEvent::ActionAdded:
            // The new action gets its id when a panel next asks for the layout.
            layoutChanged_ = true;
            scheduleSignals();
            break;
        default:
            break;
        }
    }
    return DBusExportedObject::eventFilter(watched, event);
}

// The first change starts a zero timer and later ones find the flag set, so adding five actions in
// a row sends one LayoutUpdated.
void DBusMenuExporter::scheduleSignals() {
    if (signalsPending_) {
        return;
    }
    signalsPending_ = true;
    QTimer::singleShot(0, this, [this] { sendSignals(); });
}

void DBusMenuExporter::sendSignals() {
    // Cleared before anything is sent, so that a change made from here on schedules a further
    // round.
    signalsPending_ = false;
    if (layoutChanged_) {
        // A new layout carries every item's properties.
        layoutChanged_ = false;
        changedItems_.clear();
        // Incremented before sending, so the signal carries the number GetLayout will then report:
        // 2 for the first change. The 0 names the root as the parent whose children changed.
        emitSignal(QStringLiteral("LayoutUpdated"), {++revision_, 0});
        return;
    }
    QList<DBusMenuItemProperties> updated;
    for (const int id : std::as_const(changedItems_)) {
        if (hasItem(id)) {
            updated.append({id, itemProperties(id, {})});
        }
    }
    changedItems_.clear();
    if (!updated.isEmpty()) {
        emitSignal(QStringLiteral("ItemsPropertiesUpdated"),
                   {QVariant::fromValue(updated), QVariant::fromValue(QList<DBusMenuItemKeys>())});
    }
}

} // namespace ondara::app
