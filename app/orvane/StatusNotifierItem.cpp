/*
 * Puts an object on the session bus that answers the StatusNotifierItem interface with the item's
 * properties, slots and signals, and exports its menu through DBusMenuExporter. Each item has a
 * bus name unique to it. The constructor exports nothing. show() exports the object, the menu and
 * the name once, registers with the watcher, and watches the watcher's name to register again
 * later. Setters store their values but only emit the change signals once the item is exported,
 * and the destructor unregisters only when m_exported was set.
 */
#include "orvane/StatusNotifierItem.h"

#include "orvane/DBusMenuExporter.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusServiceWatcher>
#include <QImage>
#include <QMenu>
#include <QtEndian>

#include <atomic>

namespace {

void registerTypes()
{
    // The static initializer runs once even with several items; the types must be known to Qt
    // D-Bus before properties of these types are marshalled.
    static const bool registered = [] {
        qDBusRegisterMetaType<StatusNotifierPixmap>();
        qDBusRegisterMetaType<StatusNotifierPixmapList>();
        qDBusRegisterMetaType<StatusNotifierToolTip>();
        return true;
    }();
    Q_UNUSED(registered);
}

// Each item of the process has a bus name of its own, as the protocol asks:
// org.kde.StatusNotifierItem-<process>-<number>.
QString nextServiceName()
{
    static std::atomic<int> counter { 0 };
    // For process 4242 the first item gets org.kde.StatusNotifierItem-4242-1, the next one -2.
    return QStringLiteral("org.kde.StatusNotifierItem-%1-%2")
        .arg(QCoreApplication::applicationPid())
        .arg(++counter);
}

} // namespace

QDBusArgument& operator<<(QDBusArgument& argument, const StatusNotifierPixmap& pixmap)
{
    // Field order must match the (iiay) signature: width, height, then the bytes.
    argument.beginStructure();
    argument << pixmap.width << pixmap.height << pixmap.data;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, StatusNotifierPixmap& pixmap)
{
    argument.beginStructure();
    argument >> pixmap.width >> pixmap.height >> pixmap.data;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const StatusNotifierToolTip& toolTip)
{
    // Field order must match (sa(iiay)ss): icon name, pixmaps, title, text.
    argument.beginStructure();
    argument << toolTip.iconName << toolTip.iconPixmaps << toolTip.title << toolTip.text;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, StatusNotifierToolTip& toolTip)
{
    argument.beginStructure();
    argument >> toolTip.iconName >> toolTip.iconPixmaps >> toolTip.title >> toolTip.text;
    argument.endStructure();
    return argument;
}

StatusNotifierItem::StatusNotifierItem(
    const Identity& identity, QMenu* menu, QDBusConnection connection, QObject* parent)
    : QObject(parent)
    , m_identity(identity)
    , m_connection(connection)
    , m_serviceName(nextServiceName())
    , m_menuExporter(std::make_unique<DBusMenuExporter>(menu))
{
    // Called here so the types are registered before show() can export anything.
    registerTypes();
}

StatusNotifierItem::~StatusNotifierItem()
{
    if (m_exported) {
        m_connection.unregisterObject(QString::fromLatin1(kObjectPath));
        m_connection.unregisterObject(QString::fromLatin1(DBusMenuExporter::kObjectPath));
        m_connection.unregisterService(m_serviceName);
    }
}

bool StatusNotifierItem::show()
{
    // No connection, or no bus daemon interface to ask, means no item; the caller falls back.
    if (!m_connection.isConnected() || !m_connection.interface())
        return false;
    // Without a watcher, nothing in the session would list the item, so nothing is exported and
    // false tells the caller to use QSystemTrayIcon.
    if (!m_connection.interface()->isServiceRegistered(QString::fromLatin1(kWatcherService)))
        return false;
    if (!m_exported) {
        // ExportScriptableContents publishes the Q_SCRIPTABLE slots and signals, and
        // ExportAllProperties publishes the Q_PROPERTY values the panel reads.
        const auto exported = QDBusConnection::ExportScriptableContents | QDBusConnection::ExportAllProperties;
        if (!m_connection.registerObject(QString::fromLatin1(kObjectPath), this, exported)
            || !m_menuExporter->exportOn(m_connection) || !m_connection.registerService(m_serviceName))
            return false;
        m_exported = true;
        // A panel that restarts forgets the items: register again.
        m_watcher = new QDBusServiceWatcher(QString::fromLatin1(kWatcherService), m_connection,
            QDBusServiceWatcher::WatchForRegistration, this);
        // Created only inside the first successful export, so later show() calls add no second
        // watcher.
        connect(m_watcher, &QDBusServiceWatcher::serviceRegistered, this, [this] { registerWithWatcher(); });
    }
    // Runs on every show(), including repeated ones on an item that is already exported.
    return registerWithWatcher();
}

bool StatusNotifierItem::registerWithWatcher()
{
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kWatcherService),
        QStringLiteral("/StatusNotifierWatcher"), QString::fromLatin1(kWatcherService),
        QStringLiteral("RegisterStatusNotifierItem"));
    // The watcher is told the item's own bus name, which it uses to call back for properties.
    call << m_serviceName;
    // Without waiting for the answer: the watcher may be the panel, which
    // calls back into this item before it answers.
    return m_connection.send(call);
}

StatusNotifierPixmapList StatusNotifierItem::pixmapsOf(const QIcon& icon)
{
    StatusNotifierPixmapList pixmaps;
    // Sizes whose pixmap comes out null are skipped, so an empty icon gives an empty list.
    for (int size : { 16, 22, 24, 32, 48, 64 }) {
        const QImage image = icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
        if (image.isNull())
            continue;
        StatusNotifierPixmap pixmap { image.width(), image.height(), QByteArray() };
        // Four bytes per pixel, counted in qsizetype before multiplying: a 22×22 image needs
        // 22·22·4 = 1936 bytes.
        pixmap.data.resize(qsizetype(image.width()) * image.height() * 4);
        auto* out = reinterpret_cast<quint32*>(pixmap.data.data());
        for (int y = 0; y < image.height(); ++y) {
            const auto* line = reinterpret_cast<const quint32*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x)
                *out++ = qToBigEndian(line[x]);
        }
        pixmaps << pixmap;
    }
    return pixmaps;
}

void StatusNotifierItem::setIcon(const QIcon& icon, bool useThemeName)
{
    // The pixmaps are rebuilt at every size each time the icon changes.
    m_pixmaps = pixmapsOf(icon);
    m_useThemeName = useThemeName;
    // Before export no panel knows the item; it reads the current properties when it registers.
    if (m_exported)
        Q_EMIT NewIcon();
}

void StatusNotifierItem::setToolTip(const QString& title, const QString& text)
{
    m_toolTipTitle = title;
    m_toolTipText = text;
    if (m_exported)
        Q_EMIT NewToolTip();
}

StatusNotifierToolTip StatusNotifierItem::toolTip() const
{
    // The tool tip reuses the item's icon name, which is empty while useThemeName is off, and
    // sends no pixmaps.
    return StatusNotifierToolTip { iconName(), {}, m_toolTipTitle, m_toolTipText };
}

QDBusObjectPath StatusNotifierItem::menuPath() const
{
    return QDBusObjectPath(QString::fromLatin1(DBusMenuExporter::kObjectPath));
}

void StatusNotifierItem::Activate(int, int)
{
    // A primary and a secondary click both report activated().
    Q_EMIT activated();
}

void StatusNotifierItem::SecondaryActivate(int, int)
{
    Q_EMIT activated();
}

// The panel shows the exported menu itself; nothing to do here.
void StatusNotifierItem::ContextMenu(int, int)
{ }

// Scrolling over the item does nothing.
void StatusNotifierItem::Scroll(int, const QString&)
{ }
