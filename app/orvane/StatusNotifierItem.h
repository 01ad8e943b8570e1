#pragma once

// The application's item in the status area of the desktop's panel, spoken
// over D-Bus as an org.kde.StatusNotifierItem (KDE Plasma, GNOME with the
// AppIndicator extension, Xfce, LXQt, Cinnamon). Unlike QSystemTrayIcon it
// tells the panel what the item is: its category, its title and the name of
// its icon in the icon theme (the pixmaps go along for panels without the
// theme). Its menu is exported with DBusMenuExporter.
//
// The item registers with the panel's org.kde.StatusNotifierWatcher, and
// again whenever the panel restarts; without a watcher show() answers false
// and the caller falls back to QSystemTrayIcon.

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QIcon>
#include <QObject>

#include <memory>

class DBusMenuExporter;
class QDBusServiceWatcher;
class QMenu;

// One pixmap of an icon: (iiay) width, height, ARGB32 in network byte order.
struct StatusNotifierPixmap
{
    int width = 0;
    int height = 0;
    QByteArray data;
};
using StatusNotifierPixmapList = QList<StatusNotifierPixmap>;

// The tool tip: (sa(iiay)ss) icon name, icon pixmaps, title, text.
struct StatusNotifierToolTip
{
    QString iconName;
    StatusNotifierPixmapList iconPixmaps;
    QString title;
    QString text;
};

class StatusNotifierItem : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconName READ iconName)
    Q_PROPERTY(StatusNotifierPixmapList IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ emptyName)
    Q_PROPERTY(StatusNotifierPixmapList OverlayIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionIconName READ emptyName)
    Q_PROPERTY(StatusNotifierPixmapList AttentionIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionMovieName READ emptyName)
    Q_PROPERTY(StatusNotifierToolTip ToolTip READ toolTip)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ menuPath)
public:
    static constexpr const char* kObjectPath = "/StatusNotifierItem";
    static constexpr const char* kWatcherService = "org.kde.StatusNotifierWatcher";

    // What the panel shows of the item: Id names it among the application's
    // items, Category sorts it (ApplicationStatus, Communications,
    // SystemServices, Hardware), Title names it for people.
    struct Identity
    {
        QString id;
        QString title;
        QString category;
        QString iconName;
    };

    StatusNotifierItem(const Identity& identity, QMenu* menu, QDBusConnection connection, QObject* parent = nullptr);
    ~StatusNotifierItem() override;

    // Exports the item and its menu and registers with the panel's watcher;
    // false when the session has no watcher (or no bus).
    bool show();
    // The icon: the themed icon name is offered only while useThemeName is
    // set (a grey, inactive state has no themed counterpart), the pixmaps always.
    void setIcon(const QIcon& icon, bool useThemeName);
    void setToolTip(const QString& title, const QString& text);
    QString serviceName() const { return m_serviceName; }

    QString category() const { return m_identity.category; }
    QString id() const { return m_identity.id; }
    QString title() const { return m_identity.title; }
    QString status() const { return QStringLiteral("Active"); }
    int windowId() const { return 0; }
    QString iconName() const { return m_useThemeName ? m_identity.iconName : QString(); }
    StatusNotifierPixmapList iconPixmap() const { return m_pixmaps; }
    QString emptyName() const { return QString(); }
    StatusNotifierPixmapList noPixmaps() const { return {}; }
    StatusNotifierToolTip toolTip() const;
    bool itemIsMenu() const { return false; }
    QDBusObjectPath menuPath() const;

    static StatusNotifierPixmapList pixmapsOf(const QIcon& icon);

public Q_SLOTS:
    Q_SCRIPTABLE void Activate(int x, int y);
    Q_SCRIPTABLE void SecondaryActivate(int x, int y);
    Q_SCRIPTABLE void ContextMenu(int x, int y);
    Q_SCRIPTABLE void Scroll(int delta, const QString& orientation);

Q_SIGNALS:
    // The item was clicked (the menu opens by itself on the panel).
    void activated();
    Q_SCRIPTABLE void NewTitle();
    Q_SCRIPTABLE void NewIcon();
    Q_SCRIPTABLE void NewAttentionIcon();
    Q_SCRIPTABLE void NewOverlayIcon();
    Q_SCRIPTABLE void NewToolTip();
    Q_SCRIPTABLE void NewStatus(const QString& status);

private:
    bool registerWithWatcher();

    Identity m_identity;
    QDBusConnection m_connection;
    QString m_serviceName;
    std::unique_ptr<DBusMenuExporter> m_menuExporter;
    QDBusServiceWatcher* m_watcher = nullptr;
    StatusNotifierPixmapList m_pixmaps;
    bool m_useThemeName = true;
    QString m_toolTipTitle;
    QString m_toolTipText;
    bool m_exported = false;
};

QDBusArgument& operator<<(QDBusArgument& argument, const StatusNotifierPixmap& pixmap);
const QDBusArgument& operator>>(const QDBusArgument& argument, StatusNotifierPixmap& pixmap);
QDBusArgument& operator<<(QDBusArgument& argument, const StatusNotifierToolTip& toolTip);
const QDBusArgument& operator>>(const QDBusArgument& argument, StatusNotifierToolTip& toolTip);

Q_DECLARE_METATYPE(StatusNotifierPixmap)
Q_DECLARE_METATYPE(StatusNotifierToolTip)
