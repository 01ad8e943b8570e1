// The tray item as a panel sees it: on a D-Bus session bus of the test's own,
// a StatusNotifierWatcher played by the test takes the item's registration,
// and the item's properties and menu are read over a second connection, the
// way a panel reads them.

#include "orvane/DBusMenuExporter.h"
#include "orvane/StatusNotifierItem.h"

#include "support/TestService.h"

#include <QAction>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Stands in for the panel's watcher; it is registered on the panel connection, and every
// RegisterStatusNotifierItem call appends the caller's service name, so two entries mean the item
// registered twice.
class PanelWatcher : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
public:
    QStringList items;
public Q_SLOTS:
    // Q_SCRIPTABLE together with ExportScriptableSlots in startPanel is what makes this slot
    // callable over the bus.
    Q_SCRIPTABLE void RegisterStatusNotifierItem(const QString& service) { items << service; }
};

// Receives the menu's LayoutUpdated signal through a string-based connection and keeps each
// revision in arrival order.
class LayoutListener : public QObject
{
    Q_OBJECT
public:
    QList<uint> revisions;
public Q_SLOTS:
    // The (uint, int) parameters must match the signal's arguments, or the SLOT connection in the
    // layout test fails.
    void layoutUpdated(uint revision, int parent)
    {
        Q_UNUSED(parent);
        revisions << revision;
    }
};

// Each test gets its own bus, an application connection that carries the item and a panel
// connection that reads it, plus a menu of disabled status, separator, submenu with a checked
// entry, and Quit; the item is created but never shown here.
class StatusNotifierItemTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_bus.start()) << m_bus.errorText().toStdString();
        // The bus address comes from the started helper, so both connections reach this private
        // bus and not the user's session.
        const QString address = m_bus.value("DBUS_SESSION_BUS_ADDRESS");
        // The connection names are reused in TearDown to disconnect; they must stay distinct so
        // both connections exist side by side.
        m_app = QDBusConnection::connectToBus(address, QStringLiteral("application"));
        m_panel = QDBusConnection::connectToBus(address, QStringLiteral("panel"));
        ASSERT_TRUE(m_app.isConnected() && m_panel.isConnected());

        m_status = m_menu.addAction(QStringLiteral("Connected"));
        m_status->setEnabled(false);
        m_menu.addSeparator();
        // The ampersand mnemonic is expected to reach the panel as "_Lines".
        m_lines = m_menu.addMenu(QStringLiteral("&Lines"));
        // The literal underscore is expected to reach the panel doubled, as "Office__1".
        m_office = m_lines->addAction(QStringLiteral("Office_1"));
        m_office->setCheckable(true);
        m_office->setChecked(true);
        m_quit = m_menu.addAction(QStringLiteral("&Quit"));
        m_item = std::make_unique<StatusNotifierItem>(
            StatusNotifierItem::Identity { QStringLiteral("orvane"), QStringLiteral("Orvane"),
                QStringLiteral("Communications"), QStringLiteral("org.orvane.Orvane") },
            &m_menu, m_app);
    }

    void TearDown() override
    {
        // The item is destroyed before the connections it uses are closed.
        m_item.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("application"));
        QDBusConnection::disconnectFromBus(QStringLiteral("panel"));
    }

    // The object is exported before the watcher name is claimed, so the watcher method already
    // exists once the name appears on the bus.
    void startPanel()
    {
        ASSERT_TRUE(m_panel.registerObject(QStringLiteral("/StatusNotifierWatcher"), &m_watcher,
            QDBusConnection::ExportScriptableSlots));
        ASSERT_TRUE(m_panel.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));
    }

    // A call from the panel; the item answers from this thread meanwhile.
    QDBusMessage call(const QString& path, const QString& interface, const QString& method,
        const QVariantList& arguments = {})
    {
        QDBusMessage message = QDBusMessage::createMethodCall(m_item->serviceName(), path, interface, method);
        message.setArguments(arguments);
        // BlockWithGui keeps this thread's event loop running while waiting, which lets the item
        // on the same thread answer; without it the call would only time out after 5000 ms.
        return m_panel.call(message, QDBus::BlockWithGui, 5000);
    }

    QVariant itemProperty(const char* name)
    {
        const QDBusMessage reply = call(QStringLiteral("/StatusNotifierItem"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
            { QStringLiteral("org.kde.StatusNotifierItem"), QString::fromLatin1(name) });
        // Get wraps the value in a QDBusVariant; an error reply has no arguments, so value(0)
        // yields an invalid QVariant and the test sees an empty value.
        return reply.arguments().value(0).value<QDBusVariant>().variant();
    }

    DBusMenuLayoutItem layout(QString* signature = nullptr)
    {
        // Root id 0, depth -1 for every level, and an empty name list to ask for all properties.
        const QDBusMessage reply = call(QStringLiteral("/MenuBar"), QStringLiteral("com.canonical.dbusmenu"),
            QStringLiteral("GetLayout"), { 0, -1, QStringList() });
        if (signature)
            *signature = reply.signature();
        DBusMenuLayoutItem root;
        // A good reply carries the revision and the root item; anything else leaves a default,
        // childless root.
        if (reply.arguments().size() == 2)
            qvariant_cast<QDBusArgument>(reply.arguments().at(1)) >> root;
        return root;
    }

    TestService m_bus { QStringLiteral("session-bus.sh") };
    QDBusConnection m_app { QString() };
    QDBusConnection m_panel { QString() };
    PanelWatcher m_watcher;
    QMenu m_menu;
    QAction* m_status = nullptr;
    QMenu* m_lines = nullptr;
    QAction* m_office = nullptr;
    QAction* m_quit = nullptr;
    std::unique_ptr<StatusNotifierItem> m_item;
};

TEST_F(StatusNotifierItemTest, WithoutAPanelTheItemStepsBackForTheSystemTray)
{
    // With no watcher on the bus, show reports false.
    EXPECT_FALSE(m_item->show());
}

TEST_F(StatusNotifierItemTest, RegistersWithThePanelAndTellsWhatItIs)
{
    startPanel();
    ASSERT_TRUE(m_item->show());
    // Registration reaches the watcher asynchronously, so the test waits up to 5 seconds.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !m_watcher.items.isEmpty(); }, 5000));
    EXPECT_EQ(m_watcher.items, QStringList { m_item->serviceName() });
    EXPECT_TRUE(m_item->serviceName().startsWith(QStringLiteral("org.kde.StatusNotifierItem-")));

    // Passing true keeps the themed IconName; with false it is expected to be empty.
    m_item->setIcon(QIcon(QPixmap(32, 32)), true);
    m_item->setToolTip(QStringLiteral("Orvane"), QStringLiteral("Office is connected."));
    EXPECT_EQ(itemProperty("Category").toString(), QStringLiteral("Communications"));
    EXPECT_EQ(itemProperty("Title").toString(), QStringLiteral("Orvane"));
    EXPECT_EQ(itemProperty("Id").toString(), QStringLiteral("orvane"));
    EXPECT_EQ(itemProperty("Status").toString(), QStringLiteral("Active"));
    EXPECT_EQ(itemProperty("IconName").toString(), QStringLiteral("org.orvane.Orvane"));
    EXPECT_EQ(itemProperty("Menu").value<QDBusObjectPath>().path(), QStringLiteral("/MenuBar"));

    StatusNotifierPixmapList pixmaps;
    qvariant_cast<QDBusArgument>(itemProperty("IconPixmap")) >> pixmaps;
    ASSERT_FALSE(pixmaps.isEmpty());
    for (const StatusNotifierPixmap& pixmap : pixmaps)
        EXPECT_EQ(pixmap.data.size(), pixmap.width * pixmap.height * 4);
    StatusNotifierToolTip toolTip;
    qvariant_cast<QDBusArgument>(itemProperty("ToolTip")) >> toolTip;
    EXPECT_EQ(toolTip.text, QStringLiteral("Office is connected."));

    // Grey (inactive): only the drawn pixmaps, no themed name.
    m_item->setIcon(QIcon(QPixmap(32, 32)), false);
    EXPECT_EQ(itemProperty("IconName").toString(), QString());

    QSignalSpy activated(m_item.get(), &StatusNotifierItem::activated);
    // Activate is given x and y of 10; the signal count is checked right after the blocking call,
    // so it must fire before the reply arrives.
    call(QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.kde.StatusNotifierItem"),
        QStringLiteral("Activate"), { 10, 10 });
    EXPECT_EQ(activated.count(), 1);
}

TEST_F(StatusNotifierItemTest, APanelThatRestartsGetsTheItemAgain)
{
    startPanel();
    ASSERT_TRUE(m_item->show());
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_watcher.items.size() == 1; }, 5000));
    m_panel.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    // Gives the item time to see the watcher's name vanish before it reappears.
    QTest::qWait(100);
    ASSERT_TRUE(m_panel.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));
    // The item registers again once the name returns, so a second entry appears.
    EXPECT_TRUE(QTest::qWaitFor([this] { return m_watcher.items.size() == 2; }, 5000));
}

TEST_F(StatusNotifierItemTest, ThePanelShowsAndTriggersTheMenu)
{
    startPanel();
    ASSERT_TRUE(m_item->show());
    QString signature;
    const DBusMenuLayoutItem root = layout(&signature);
    EXPECT_EQ(signature, QStringLiteral("u(ia{sv}av)"));
    // Status, separator, the submenu and Quit, in menu order.
    ASSERT_EQ(root.children.size(), 4);
    const DBusMenuLayoutItem& status = root.children[0];
    EXPECT_EQ(status.properties.value(QStringLiteral("label")).toString(), QStringLiteral("Connected"));
    EXPECT_EQ(status.properties.value(QStringLiteral("enabled")), QVariant(false));
    EXPECT_EQ(root.children[1].properties.value(QStringLiteral("type")).toString(), QStringLiteral("separator"));
    const DBusMenuLayoutItem& lines = root.children[2];
    EXPECT_EQ(lines.properties.value(QStringLiteral("label")).toString(), QStringLiteral("_Lines"));
    EXPECT_EQ(lines.properties.value(QStringLiteral("children-display")).toString(), QStringLiteral("submenu"));
    ASSERT_EQ(lines.children.size(), 1);
    const QVariantMap office = lines.children[0].properties;
    EXPECT_EQ(office.value(QStringLiteral("label")).toString(), QStringLiteral("Office__1"));
    EXPECT_EQ(office.value(QStringLiteral("toggle-type")).toString(), QStringLiteral("checkmark"));
    EXPECT_EQ(office.value(QStringLiteral("toggle-state")).toInt(), 1);

    // A click on "Quit" triggers it, after the reply went back.
    QSignalSpy quit(m_quit, &QAction::triggered);
    // The Event arguments are item id, event name, an empty data variant and a timestamp.
    call(QStringLiteral("/MenuBar"), QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("Event"),
        { root.children[3].id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u });
    // The action fires only after the reply, so the test waits instead of counting at once.
    EXPECT_TRUE(QTest::qWaitFor([&quit] { return quit.count() == 1; }, 2000));
    // A disabled item is not triggered.
    QSignalSpy statusTriggered(m_status, &QAction::triggered);
    call(QStringLiteral("/MenuBar"), QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("Event"),
        { status.id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u });
    // Leaves time for any trigger that might have been queued before counting.
    QTest::qWait(50);
    EXPECT_EQ(statusTriggered.count(), 0);
}

TEST_F(StatusNotifierItemTest, AChangedMenuAnnouncesANewLayout)
{
    startPanel();
    ASSERT_TRUE(m_item->show());
    LayoutListener listener;
    ASSERT_TRUE(m_panel.connect(m_item->serviceName(), QStringLiteral("/MenuBar"),
        QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("LayoutUpdated"), &listener,
        SLOT(layoutUpdated(uint, int))));
    // The ids come from this first layout, so the submenu's id can be sent to AboutToShow.
    const DBusMenuLayoutItem before = layout();

    // A submenu filled when it opens: the panel asks before it shows it and
    // is told to read the layout again.
    QObject::connect(m_lines, &QMenu::aboutToShow, m_lines, [this] {
        // Adds "Home" only once, however often the panel asks.
        if (m_lines->actions().size() == 1)
            m_lines->addAction(QStringLiteral("Home"));
    });
    const QDBusMessage reply = call(QStringLiteral("/MenuBar"), QStringLiteral("com.canonical.dbusmenu"),
        QStringLiteral("AboutToShow"), { before.children[2].id });
    // True means the panel must read the layout again, because the submenu changed while it was
    // opening.
    EXPECT_EQ(reply.arguments().value(0), QVariant(true)) << reply.errorMessage().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&listener] { return listener.revisions.size() == 1; }, 2000));

    // Several changes in a row: one new revision, higher than the last.
    m_status->setText(QStringLiteral("Not connected"));
    // Two changes in a row; the test expects them announced as a single new revision.
    m_quit->setVisible(false);
    ASSERT_TRUE(QTest::qWaitFor([&listener] { return listener.revisions.size() == 2; }, 2000));
    // Waits a little longer to make sure no third revision follows.
    QTest::qWait(100);
    EXPECT_EQ(listener.revisions.size(), 2);
    EXPECT_GT(listener.revisions[1], listener.revisions[0]);

    const DBusMenuLayoutItem now = layout();
    ASSERT_EQ(now.children.size(), 4);
    EXPECT_EQ(now.children[0].properties.value(QStringLiteral("label")).toString(), QStringLiteral("Not connected"));
    EXPECT_EQ(now.children[2].children.size(), 2);
    // The hidden Quit stays in the layout, marked as not visible.
    EXPECT_EQ(now.children[3].properties.value(QStringLiteral("visible")), QVariant(false));
}

} // namespace

#include "StatusNotifierItemTest.moc"
