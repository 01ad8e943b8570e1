#pragma once

// A QMenu offered over D-Bus as com.canonical.dbusmenu, the way a panel
// shows the menu of a StatusNotifierItem: the panel reads the layout (every
// action with its label, enabled, visible, checked state and submenu), asks
// before it opens a submenu (so that menus filled on aboutToShow() work) and
// sends "clicked" events, which trigger the action. Any change of the menu's
// actions announces a new layout revision.

#include "orvane/DBusMenuTypes.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QHash>
#include <QObject>
#include <QPointer>

class QAction;
class QMenu;

class DBusMenuExporter : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ textDirection)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath)
public:
    static constexpr const char* kObjectPath = "/MenuBar";

    DBusMenuExporter(QMenu* menu, QObject* parent = nullptr);
    // Exports the menu at kObjectPath on the connection.
    bool exportOn(QDBusConnection connection);

    uint version() const { return 3; }
    QString textDirection() const;
    QString status() const { return QStringLiteral("normal"); }
    QStringList iconThemePath() const { return {}; }

    // The D-Bus properties of one action, as a panel reads them.
    static QVariantMap propertiesOf(const QAction* action);

public Q_SLOTS:
    Q_SCRIPTABLE uint GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames,
        DBusMenuLayoutItem& layout);
    Q_SCRIPTABLE DBusMenuItemList GetGroupProperties(const QList<int>& ids, const QStringList& propertyNames);
    Q_SCRIPTABLE QDBusVariant GetProperty(int id, const QString& name);
    Q_SCRIPTABLE void Event(int id, const QString& eventId, const QDBusVariant& data, uint timestamp);
    Q_SCRIPTABLE QList<int> EventGroup(const DBusMenuEventList& events);
    Q_SCRIPTABLE bool AboutToShow(int id);
    Q_SCRIPTABLE QList<int> AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors);

Q_SIGNALS:
    Q_SCRIPTABLE void LayoutUpdated(uint revision, int parent);
    Q_SCRIPTABLE void ItemActivationRequested(int id, uint timestamp);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int idOf(QAction* action);
    QAction* actionOf(int id) const;
    QMenu* menuOf(int id) const;
    void watch(QMenu* menu);
    DBusMenuLayoutItem layoutOf(int id, QMenu* menu, int depth, const QStringList& propertyNames);
    void scheduleLayoutUpdate();

    QPointer<QMenu> m_menu;
    QHash<QAction*, int> m_ids;
    QHash<int, QAction*> m_actions;
    int m_nextId = 1;
    uint m_revision = 1;
    bool m_updateScheduled = false;
};
