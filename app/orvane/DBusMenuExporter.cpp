/*
 * Serves a QMenu tree to a D-Bus menu client. Each action gets an integer id the first time a
 * layout walk reaches it, and id 0 stands for the root menu. Both hash maps are pruned when an
 * action is destroyed. Event filters on the root and on each submenu that has an id turn action
 * changes into one coalesced LayoutUpdated with a new revision. Clicks are deferred to the event
 * loop, and AboutToShow lets menus that fill themselves rebuild before the client fetches the
 * layout.
 */
#include "orvane/DBusMenuExporter.h"

#include <QAction>
#include <QActionGroup>
#include <QDBusMessage>
#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QTimer>

namespace {

// Qt marks the mnemonic with "&", dbusmenu with "_" (a literal "_" doubled).
QString dbusMenuLabel(QString text)
{
    // Underscores are doubled before '&' is converted, so a literal "_" is never read as a
    // mnemonic: "Save_&As" becomes "Save__&As" and then "Save___As". "&&" yields "&", and a
    // trailing "&" is kept.
    text.replace(u'_', QStringLiteral("__"));
    QString label;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size()) {
            label += text[i + 1] == u'&' ? QStringLiteral("&") : QStringLiteral("_") + text[i + 1];
            ++i;
        } else {
            label += text[i];
        }
    }
    return label;
}

QVariantMap filtered(const QVariantMap& properties, const QStringList& names)
{
    // An empty name list means every property, so the full map goes back unchanged.
    if (names.isEmpty())
        return properties;
    QVariantMap result;
    for (const QString& name : names)
        if (properties.contains(name))
            result.insert(name, properties.value(name));
    return result;
}

} // namespace

DBusMenuExporter::DBusMenuExporter(QMenu* menu, QObject* parent) : QObject(parent), m_menu(menu)
{
    registerDBusMenuTypes();
    watch(menu);
}

bool DBusMenuExporter::exportOn(QDBusConnection connection)
{
    return connection.registerObject(QString::fromLatin1(kObjectPath), this,
        QDBusConnection::ExportScriptableContents | QDBusConnection::ExportAllProperties);
}

QString DBusMenuExporter::textDirection() const
{
    return QGuiApplication::layoutDirection() == Qt::RightToLeft ? QStringLiteral("rtl") : QStringLiteral("ltr");
}

QVariantMap DBusMenuExporter::propertiesOf(const QAction* action)
{
    QVariantMap properties;
    if (action->isSeparator()) {
        properties.insert(QStringLiteral("type"), QStringLiteral("separator"));
    } else {
        properties.insert(QStringLiteral("label"), dbusMenuLabel(action->text()));
        if (action->menu())
            properties.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
        if (!action->icon().name().isEmpty())
            properties.insert(QStringLiteral("icon-name"), action->icon().name());
        if (action->isCheckable()) {
            const bool radio = action->actionGroup() && action->actionGroup()->isExclusive();
            properties.insert(QStringLiteral("toggle-type"), radio ? QStringLiteral("radio") : QStringLiteral("checkmark"));
            properties.insert(QStringLiteral("toggle-state"), action->isChecked() ? 1 : 0);
        }
    }
    // Enabled and visible are written only when false; a true value is left out of the map.
    if (!action->isEnabled())
        properties.insert(QStringLiteral("enabled"), false);
    if (!action->isVisible())
        properties.insert(QStringLiteral("visible"), false);
    return properties;
}

int DBusMenuExporter::idOf(QAction* action)
{
    const auto found = m_ids.constFind(action);
    if (found != m_ids.constEnd())
        return *found;
    // Ids only grow and are never reused, so a client that still holds the id of a destroyed
    // action finds nothing, not a different action.
    const int id = m_nextId++;
    m_ids.insert(action, id);
    m_actions.insert(id, action);
    connect(action, &QObject::destroyed, this, [this, action, id] {
        m_ids.remove(action);
        m_actions.remove(id);
    });
    // A submenu is watched only from the moment it first gets an id, so its changes are seen only
    // after a layout walk has reached it.
    if (action->menu())
        watch(action->menu());
    return id;
}

QAction* DBusMenuExporter::actionOf(int id) const
{
    return m_actions.value(id);
}

QMenu* DBusMenuExporter::menuOf(int id) const
{
    if (id == 0)
        return m_menu;
    QAction* action = actionOf(id);
    return action ? action->menu() : nullptr;
}

void DBusMenuExporter::watch(QMenu* menu)
{
    if (menu)
        menu->installEventFilter(this);
}

bool DBusMenuExporter::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::ActionAdded:
    case QEvent::ActionRemoved:
    case QEvent::ActionChanged:
        scheduleLayoutUpdate();
        break;
    default:
        break;
    }
    // The filter only watches; passing the event on keeps the menus working as usual.
    return QObject::eventFilter(watched, event);
}

// Several changes in a row (a menu rebuilt) become one new revision.
void DBusMenuExporter::scheduleLayoutUpdate()
{
    if (m_updateScheduled)
        return;
    m_updateScheduled = true;
    // The zero-delay timer fires after the current burst of changes. Its context object drops the
    // call if the exporter is destroyed first.
    QTimer::singleShot(0, this, [this] {
        m_updateScheduled = false;
        ++m_revision;
        Q_EMIT LayoutUpdated(m_revision, 0);
    });
}

DBusMenuLayoutItem DBusMenuExporter::layoutOf(int id, QMenu* menu, int depth, const QStringList& propertyNames)
{
    DBusMenuLayoutItem item;
    item.id = id;
    if (id == 0)
        item.properties.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
    else if (QAction* action = actionOf(id))
        item.properties = filtered(propertiesOf(action), propertyNames);
    if (!menu || depth == 0)
        return item;
    const QList<QAction*> actions = menu->actions();
    for (QAction* action : actions) {
        const int childId = idOf(action);
        // A negative depth is passed down unchanged and so means no limit. A positive depth counts
        // down: depth 1 gives the direct children at depth 0 and no grandchildren.
        item.children << layoutOf(childId, action->menu(), depth < 0 ? depth : depth - 1, propertyNames);
    }
    return item;
}

uint DBusMenuExporter::GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames,
    DBusMenuLayoutItem& layout)
{
    if (parentId != 0 && !actionOf(parentId)) {
        // Only a D-Bus caller gets the error reply; in both cases the layout argument is left
        // untouched.
        if (calledFromDBus())
            sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("no menu item %1").arg(parentId));
        return m_revision;
    }
    layout = layoutOf(parentId, menuOf(parentId), recursionDepth, propertyNames);
    return m_revision;
}

DBusMenuItemList DBusMenuExporter::GetGroupProperties(const QList<int>& ids, const QStringList& propertyNames)
{
    DBusMenuItemList items;
    for (int id : ids) {
        if (QAction* action = actionOf(id))
            items << DBusMenuItem { id, filtered(propertiesOf(action), propertyNames) };
    }
    return items;
}

QDBusVariant DBusMenuExporter::GetProperty(int id, const QString& name)
{
    QAction* action = actionOf(id);
    return QDBusVariant(action ? propertiesOf(action).value(name) : QVariant());
}

void DBusMenuExporter::Event(int id, const QString& eventId, const QDBusVariant& data, uint timestamp)
{
    Q_UNUSED(data);
    Q_UNUSED(timestamp);
    QAction* action = actionOf(id);
    // Only "clicked" on an action without a submenu triggers anything; other events, and clicks on
    // submenu entries, are dropped.
    if (!action || action->menu() || eventId != QLatin1String("clicked"))
        return;
    // Triggered after the reply: a command that opens a modal window must
    // not keep the panel waiting for it.
    QTimer::singleShot(0, action, [action] {
        // Enabled is checked again when the timer fires, because the action may have changed since
        // the click arrived.
        if (action->isEnabled())
            action->trigger();
    });
}

QList<int> DBusMenuExporter::EventGroup(const DBusMenuEventList& events)
{
    QList<int> unknown;
    for (const DBusMenuEvent& event : events) {
        if (actionOf(event.id))
            Event(event.id, event.eventId, event.data, event.timestamp);
        else
            unknown << event.id;
    }
    return unknown;
}

bool DBusMenuExporter::AboutToShow(int id)
{
    QMenu* menu = menuOf(id);
    if (!menu)
        return false;
    // Menus that fill themselves when they open do so now; the panel reads
    // the new layout when the revision changes.
    const uint before = m_revision;
    Q_EMIT menu->aboutToShow();
    // Slots on aboutToShow that add or change actions set m_updateScheduled through the event
    // filter, so true tells the client to fetch the layout again.
    return m_updateScheduled || m_revision != before;
}

QList<int> DBusMenuExporter::AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors)
{
    QList<int> updatesNeeded;
    for (int id : ids) {
        // Ids with no menu behind them, whether unknown or plain actions, are reported in idErrors
        // instead.
        if (!menuOf(id))
            idErrors << id;
        else if (AboutToShow(id))
            updatesNeeded << id;
    }
    return updatesNeeded;
}
