// The Local Users window with colleagues published on host B and a real
// Telbrix line of the user to orvane-pbx-sim: what the window shows (on
// the X display when the test script provides one, as a screenshot kept
// under <build>/test-artifacts/presence), and what a double click does.
// The program runs in host A's network namespace.

#include "presence/BJHash.h"
#include "presence/BonjourCell.h"
#include "presence/BonjourServer.h"
#include "presence/BonjourWindowController.h"
#include "connections/KVConnectionManager.h"
#include "support/PbxSimProcess.h"
#include "PresenceTestSupport.h"
#include "support/TestEnvironment.h"

#include "KVTelephony/KVRecordingAlertPresenter.h"
#include "KVTelephony/KVTelephonyConnection.h"

#include "KVFoundation/UserDefaults.h"

#include <QApplication>
#include <QDir>
#include <QListView>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace PresenceTest;
using namespace std::chrono_literals;

namespace {

// Before the application object exists: the X display of the test script
// when there is one.
const bool kOnXDisplay = [] {
    // Runs during static initialisation, before main creates the application object, so the
    // variables set here are in place when Qt chooses its platform plugin. An unset or empty
    // ORVANE_TEST_DISPLAY leaves the platform as the environment already has it and makes the
    // value false.
    const QByteArray display = qgetenv("ORVANE_TEST_DISPLAY");
    if (display.isEmpty())
        return false;
    // The platform is picked once, when the application object is built, so setting these
    // afterwards would have no effect; xcb is Qt's X11 platform plugin.
    qputenv("DISPLAY", display);
    qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}();


// Registering at static-initialisation time makes gtest run EnterHostA's set-up before every test
// here, and gtest takes ownership of the object; the constant exists only to force that call.
const auto* const kHostA = ::testing::AddGlobalTestEnvironment(new EnterHostA);
// Each colleague record is published under this type, and each colleague line names kTelbrix as
// its plugin, the same plugin as the user's own line.
const QString kType = QStringLiteral("_orvane_2._tcp");
const QString kTelbrix = QStringLiteral("org.orvane.plugin.telbrix");

QString artifactPath(const QString& name)
{
    // ORVANE_TEST_ARTIFACTS_DIR, when set, replaces <build>/test-artifacts; "/presence" is
    // appended in both cases.
    const QString dir = qEnvironmentVariable("ORVANE_TEST_ARTIFACTS_DIR",
                            OrvaneTest::buildDir() + QStringLiteral("/test-artifacts"))
        + QStringLiteral("/presence");
    // mkpath also creates missing parents and does nothing when the folder exists; its result is
    // not checked, so a failure only shows later as a failed save.
    QDir().mkpath(dir);
    return dir + u'/' + name;
}

QImage screenshot(QWidget* window, const QString& path)
{
    // On a real X display the whole root window is captured with ImageMagick's import tool, which
    // includes the window decorations. If import fails or runs past 20 s, a null image is returned
    // and the test's non-null assertion fails.
    if (kOnXDisplay) {
        QProcess import;
        import.start(QStringLiteral("/usr/bin/import"), { QStringLiteral("-window"), QStringLiteral("root"), path });
        if (import.waitForFinished(20000) && import.exitCode() == 0)
            return QImage(path);
        return QImage();
    }
    // Without a display the widget renders itself offscreen. The result of save is ignored, so the
    // image in memory is returned even if writing the file failed.
    const QImage image = window->grab().toImage();
    image.save(path);
    return image;
}

// Each test gets a fresh PBX simulator, one Telbrix line of extension 201 connected to it, a
// running presence server and the window controller, all sharing one defaults file in a temporary
// folder.
class LocalUsersWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The simulator must be running first, because its port goes into the line's
        // configuration.
        ASSERT_TRUE(m_sim.start());
        // The plugins must be registered before the connection is added, otherwise the
        // pluginIdentifier in the description cannot be resolved.
        m_manager.registerPluginsAtPath(OrvaneTest::buildDir() + QStringLiteral("/plugins"));
        // Every configuration value is a string, including the port and the "YES" flag. Device 201
        // is the user's own extension, which later shows up in the simulator's MonitorStart,
        // DeflectCall and MakeCall lines.
        m_line = m_manager.addConnectionForDescription(QVariantMap { { QStringLiteral("pluginIdentifier"), kTelbrix },
            { QStringLiteral("configuration"),
                QVariantMap { { QStringLiteral("name"), QStringLiteral("Office") },
                    { QStringLiteral("isActive"), QStringLiteral("YES") },
                    { QStringLiteral("server"), QStringLiteral("127.0.0.1") },
                    { QStringLiteral("port"), QString::number(m_sim.port()) },
                    { QStringLiteral("countryCode"), QStringLiteral("49") },
                    { QStringLiteral("areaCode"), QStringLiteral("30") },
                    { QStringLiteral("companyCode"), QStringLiteral("1234") },
                    { QStringLiteral("deviceCode"), QStringLiteral("201") },
                    { QStringLiteral("localCallPrefix"), QStringLiteral("0") },
                    { QStringLiteral("connectionID"), QStringLiteral("B0000000-0000-4000-8000-000000000201") } } } });
        ASSERT_NE(m_line, nullptr);
        // Blocks until the simulator logs that it started monitoring 201, so the line is live
        // before any colleague state is published or any call is placed.
        ASSERT_GE(m_sim.waitForOutput(QStringLiteral("MonitorStart 201")), 0);
        m_serviceID = m_line->serviceID();
        // Colleague records copy this serviceID into conn0001_serviceID, so their lines name the
        // same server as the user's own line.
        ASSERT_EQ(m_serviceID, QStringLiteral("127.0.0.1:%1").arg(m_sim.port()));

        BonjourServer::Parts parts;
        parts.defaults = &m_defaults;
        // The lambda reads the manager's list each time it is called, not a copy taken at set-up,
        // so connections added later are seen.
        parts.connections = [this] { return m_manager.connectionList().connections(); };
        parts.myContact = [] {
            return Contact::contactWithNameNumber(
                QStringLiteral("Anna Berg"), QString(), QStringLiteral("me"), ContactSourceAddressBook);
        };
        parts.alerts = &m_alerts;
        parts.loginName = uniqueName(QStringLiteral("anna"));
        parts.cacheFolder = m_folder.filePath(QStringLiteral("userpictures"));
        // Both the server and its environment point at the same defaults object, the one the
        // window controller also writes its state to.
        parts.environment.defaults = &m_defaults;
        parts.environment.recorderFolder = m_folder.filePath(QStringLiteral("Bonjour"));
        m_server = std::make_unique<BonjourServer>(parts);
        m_server->startBonjourServer();
        // The window receives a raw pointer to the server, which is why TearDown destroys the
        // window first. The callback records who was called and dials the contact's selected
        // number on the user's line. The second test relies on this being the only way a name gets
        // into m_called.
        m_window = std::make_unique<BonjourWindowController>(
            m_server.get(), &m_defaults, [this](const ContactPtr& contact) {
                m_called << contact->name();
                m_line->makeCallTo(contact->selectedNumberString());
            });
    }

    void TearDown() override
    {
        // The window goes before the server it points to. Both go before the connections are
        // dropped, and the simulator is only destroyed later with the members.
        m_window.reset();
        m_server.reset();
        m_manager.disconnectAllConnections();
    }

    // A colleague on host B with one line (0001) in the state.
    std::unique_ptr<Published> publishColleague(const QString& instance, const QString& name, const QString& number,
        const QString& state, const QString& party, quint16 port, const QString& pictureID = {})
    {
        // All TXT entries describe one line, 0001, marked as the default. number, state and party
        // become the number, state and name keys, and the serviceID ties the line to the user's
        // own server.
        QStringList txt { QStringLiteral("name=") + name, QStringLiteral("conn0001_number=") + number,
            QStringLiteral("conn0001_pluginID=") + kTelbrix, QStringLiteral("conn0001_serviceID=") + m_serviceID,
            QStringLiteral("conn0001_default=YES"), QStringLiteral("conn0001_state=") + state,
            QStringLiteral("conn0001_name=") + party };
        // Without a picture identifier the record has no hash_pic, so that colleague's row never
        // gets a photo; the first test relies on this for Dora.
        if (!pictureID.isEmpty())
            txt << QStringLiteral("hash_pic=") + pictureID;
        // The record is published from host B on the given port, which is where a picture is
        // fetched from. It stays published as long as the caller holds the returned pointer.
        return std::make_unique<Published>(host('B'), instance, kType, port, txt);
    }

    int rowOf(const QString& name) const
    {
        // A linear scan by exact name over the model's current contacts; it returns -1 when no
        // contact has that name.
        const ContactList& contacts = m_window->model()->contacts();
        for (int row = 0; row < contacts.size(); ++row)
            if (contacts.at(row)->name() == name)
                return row;
        return -1;
    }

    // Through the window system's event path, as a user's double click comes.
    void doubleClick(int row)
    {
        QListView* view = m_window->tableView();
        // The centre of the row's rectangle is in viewport coordinates. It is mapped up to the
        // top-level window because mouseDClick on a QWindow expects window-relative positions.
        const QPoint inView = view->visualRect(view->model()->index(row, 0)).center();
        const QPoint inWindow = view->viewport()->mapTo(m_window.get(), inView);
        QTest::mouseDClick(m_window->windowHandle(), Qt::LeftButton, Qt::NoModifier, inWindow);
        // Gives the event loop time to deliver the press, release and double-click events before
        // the caller checks the results.
        QTest::qWait(50);
    }

    // Members are built in declaration order: the defaults use the folder's path, and the manager
    // uses the defaults, so these three must stay in this order.
    QTemporaryDir m_folder;
    UserDefaults m_defaults { m_folder.filePath(QStringLiteral("defaults.plist")) };
    KVRecordingAlertPresenter m_alerts;
    PbxSimProcess m_sim;
    KVConnectionManager m_manager { &m_defaults };
    // A raw pointer returned by the manager; the fixture never deletes it.
    KVTelephonyConnection* m_line = nullptr;
    QString m_serviceID;
    std::unique_ptr<BonjourServer> m_server;
    std::unique_ptr<BonjourWindowController> m_window;
    QStringList m_called;
};

} // namespace

TEST_F(LocalUsersWindow, showsTwoColleaguesWithPicturesLineStatesAndThePickUpBadge)
{
    const QByteArray bobPicture = portraitPng(QColor(0x2b, 0x6c, 0x8f), QColor(0xf1, 0xd3, 0xb3));
    // PicturePeer serves Bob's PNG bytes on its own port, which Bob's record then advertises.
    PicturePeer bobPort(serving(bobPicture));
    const QString bob = uniqueName(QStringLiteral("bob")) + QStringLiteral("@hostb/1");
    const QString dora = uniqueName(QStringLiteral("dora")) + QStringLiteral("@hostb/1");
    // The advertised identifier is the BJHash of the exact bytes being served, so the fetched
    // picture matches its identifier. Dora advertises no picture.
    const auto bobRecord = publishColleague(bob, QStringLiteral("Bob Stein"), QStringLiteral("+49301234202"),
        QStringLiteral("ringing"), QStringLiteral("Carla Diaz"), bobPort.port(),
        BJHash(bobPicture, QString()).fullHash());
    // The markup in Dora's name checks that a colleague's name is shown as literal text and not
    // rendered as rich text.
    const auto doraRecord = publishColleague(dora, QStringLiteral("Dora <b>Lind</b>"), QStringLiteral("+49301234203"),
        QStringLiteral("connected"), QStringLiteral("Erik Ohm"), 9);
    // Both records must be visible on the network before the window opens.
    ASSERT_TRUE(bobRecord->isEstablished() && doraRecord->isEstablished());

    // A fixed position and size make the screenshot comparable between runs.
    m_window->move(80, 80);
    m_window->resize(320, 140);
    m_window->showWindow();
    // Showing the window stores true under BonjourWindowState; closing it at the end is expected
    // to store false and save the frame under BonjourWindow.
    EXPECT_TRUE(m_defaults.boolForKey(QStringLiteral("BonjourWindowState")));
    // Bob sorts first, so this waits until both rows are present and Bob's picture has been
    // fetched from host B and attached, with up to 20 s allowed.
    ASSERT_TRUE(OrvaneTest::waitFor([&] {
        return m_window->model()->rowCount() == 2 && !m_window->model()->contacts().first()->photo().isNull();
    }, 20s));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
    // Gives the view time to repaint after the photo arrives and before the screenshot is taken.
    QTest::qWait(300);

    EXPECT_EQ(rowOf(QStringLiteral("Bob Stein")), 0) << "sorted by name";
    EXPECT_EQ(m_window->model()->index(1, 0).data().toString(), QStringLiteral("Dora <b>Lind</b>"))
        << "a colleague's name is plain text";
    // A ringing line with a party name reads "Called by <party>", and a connected line reads
    // "Talking with <party>".
    EXPECT_EQ(BonjourCell::entries(*m_window->model()->contacts().at(0)).first().text,
        QStringLiteral("Called by Carla Diaz"));
    EXPECT_EQ(BonjourCell::entries(*m_window->model()->contacts().at(1)).first().text,
        QStringLiteral("Talking with Erik Ohm"));
    // The cell's markers are keyed by the published instance name; only Bob's ringing line gets
    // the pick-up badge.
    EXPECT_TRUE(m_window->cell()->markers().contains(bob)) << "the ringing call can be picked up: badge drawn";
    EXPECT_FALSE(m_window->cell()->markers().contains(dora));

    const QImage shot = screenshot(m_window.get(), artifactPath(QStringLiteral("local-users-window.png")));
    ASSERT_FALSE(shot.isNull());

    m_window->close();
    EXPECT_FALSE(m_defaults.boolForKey(QStringLiteral("BonjourWindowState")));
    EXPECT_FALSE(m_defaults.stringForKey(QStringLiteral("BonjourWindow")).isEmpty()) << "frame saved";
}

TEST_F(LocalUsersWindow, doubleClickPicksUpARingingCallLeavesATalkingColleagueAndCallsAnIdleOne)
{
    const QString bob = uniqueName(QStringLiteral("bob")) + QStringLiteral("@hostb/1");
    const QString dora = uniqueName(QStringLiteral("dora")) + QStringLiteral("@hostb/1");
    const QString finn = uniqueName(QStringLiteral("finn")) + QStringLiteral("@hostb/1");
    // Makes extension 202 ring in the simulator, so Bob's published ringing state is backed by a
    // real call that can be redirected. A reply starting with "error" fails the test.
    ASSERT_FALSE(m_sim.command(QStringLiteral("incoming 0301234567 202")).startsWith(QLatin1String("error")));
    const auto bobRecord = publishColleague(bob, QStringLiteral("Bob Stein"), QStringLiteral("+49301234202"),
        QStringLiteral("ringing"), QString(), 9);
    const auto doraRecord = publishColleague(dora, QStringLiteral("Dora Lind"), QStringLiteral("+49301234203"),
        QStringLiteral("connected"), QString(), 9);
    const auto finnRecord = publishColleague(finn, QStringLiteral("Finn Holt"), QStringLiteral("+49301234204"),
        QStringLiteral("idle"), QString(), 9);
    m_window->showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return m_window->model()->rowCount() == 3; }, 20s));

    // Records where the simulator output currently ends, so the waits below only match lines
    // written after the clicks.
    const int before = int(m_sim.output().size());
    // Dora is clicked first: if talking colleagues triggered a call or pickup, an extra command
    // would show up in the output or in m_called.
    doubleClick(rowOf(QStringLiteral("Dora Lind")));
    doubleClick(rowOf(QStringLiteral("Bob Stein")));
    // The ringing call at Bob's 202 is redirected to the user's own 201 rather than dialled
    // through the call callback.
    ASSERT_GE(m_sim.waitForOutput(QStringLiteral("DeflectCall 202 201"), before), 0);
    EXPECT_GE(m_sim.waitForOutput(QStringLiteral("Delivered 201"), before), 0)
        << "the call rings at the user's own telephone now";
    EXPECT_TRUE(m_called.isEmpty()) << "a talking colleague is not called, a ringing one is picked up";
    // Ends the picked-up call before Finn is called; the reply is not checked.
    m_sim.command(QStringLiteral("hangup"));

    // Finn is idle, so the double click goes through the call callback, and the line dials from
    // 201 to his extension 204.
    doubleClick(rowOf(QStringLiteral("Finn Holt")));
    EXPECT_GE(m_sim.waitForOutput(QStringLiteral("MakeCall 201 204"), before), 0);
    EXPECT_EQ(m_called, QStringList { QStringLiteral("Finn Holt") });
    // No simulator line since the clicks mentions 203, Dora's extension, so the double click on
    // her produced no PBX command.
    for (const QString& line : m_sim.output().mid(before))
        EXPECT_FALSE(line.contains(QLatin1String("203"))) << line.toStdString();
}
