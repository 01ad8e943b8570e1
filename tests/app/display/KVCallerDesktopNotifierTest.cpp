// The desktop notification for calls against a notification service on a
// private D-Bus bus (a real dbus-daemon started by the test).

#include "GhostTestSupport.h"

#include "display/KVCallerDesktopNotifier.h"

#include "support/TestEnvironment.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// One Notify call as the fake server received it, keeping the arguments the tests check; actions
// and timeout are dropped.
struct Notification
{
    QString appName;
    uint replacesId;
    QString icon;
    QString summary;
    QString body;
    QVariantMap hints;
};

// Stands in for the desktop notification server. Exported with all its slots on the service
// connection under the standard name and path, it records every Notify and CloseNotification call
// so tests can inspect what the notifier sent over the bus.
class FakeNotificationService : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // Notify calls in arrival order; index 0 is the first notification the notifier posted.
    QList<Notification> received;

public Q_SLOTS:
    // The id comes from the count of received calls. The first new notification gets 101 and the
    // second 102. A call that names an id to replace gets that same id back, so a chain of
    // replacements keeps answering 101, which is what the replacement test expects.
    uint Notify(const QString& appName, uint replacesId, const QString& icon, const QString& summary,
                const QString& body, const QStringList&, const QVariantMap& hints, int)
    {
        received.append({appName, replacesId, icon, summary, body, hints});
        return replacesId ? replacesId : uint(100 + received.size());
    }
    // Only records the id; nothing is removed from received.
    void CloseNotification(uint id) { closed.append(id); }

public:
    // Ids passed to CloseNotification, in call order.
    QList<uint> closed;
};

// One dbus-daemon runs for the whole suite. Each test gets a fresh fake, defaults and notifier,
// while the two named bus connections are opened once and reused.
class KVCallerDesktopNotifierTest : public ::testing::Test
{
protected:
    // Starts a private session bus in the foreground. With --print-address=1 the daemon writes its
    // address as the first line on standard output, which becomes the address every connection
    // below uses.
    static void SetUpTestSuite()
    {
        s_daemon = new QProcess;
        s_daemon->start(QStringLiteral("dbus-daemon"),
                        {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        ASSERT_TRUE(s_daemon->waitForStarted());
        // The address line may arrive after the process has started, so the test waits for a
        // complete line before reading it.
        ASSERT_TRUE(OrvaneTest::waitFor([] { return s_daemon->canReadLine(); }));
        // trimmed() drops the newline, which would otherwise be part of the address.
        s_address = QString::fromUtf8(s_daemon->readLine().trimmed());
    }
    // The named connections are dropped before the daemon is stopped, so no connection outlives
    // the bus it points to.
    static void TearDownTestSuite()
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("notifier-service"));
        QDBusConnection::disconnectFromBus(QStringLiteral("notifier-client"));
        s_daemon->terminate();
        s_daemon->waitForFinished();
        delete s_daemon;
    }

    // Exports the fake at the standard object path and claims the standard service name on the
    // service connection. Calls that the notifier makes through the client connection then travel
    // through the daemon to the fake.
    void SetUp() override
    {
        ASSERT_TRUE(service.isConnected());
        ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &fake,
                                           QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.Notifications")));
    }
    // Undoes SetUp. The connections are shared between tests, so the next test can only register
    // its own fake once this test's path and name are released.
    void TearDown() override
    {
        service.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        service.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    }

    static QProcess* s_daemon;
    static QString s_address;

    // connectToBus returns the connection already open under this name, if there is one. Every
    // test therefore shares the connections opened by the first test, and TearDownTestSuite closes
    // them.
    QDBusConnection service = QDBusConnection::connectToBus(s_address, QStringLiteral("notifier-service"));
    // A separate connection for the notifier, so its calls go over the bus to the service rather
    // than staying inside one connection.
    QDBusConnection client = QDBusConnection::connectToBus(s_address, QStringLiteral("notifier-client"));
    FakeNotificationService fake;
    TestDefaults defaults;
    // Declared after defaults and client because it is built from both, and members are
    // initialised in declaration order.
    KVCallerDesktopNotifier notifier{*defaults, client};
};

QProcess* KVCallerDesktopNotifierTest::s_daemon = nullptr;
QString KVCallerDesktopNotifierTest::s_address;

// Caller information with a fixed number and connection name. The organisation is empty unless
// given, so the body has only the number line.
QVariantMap caller(const QString& uid, const QString& name, const QString& organization = {})
{
    return {{QStringLiteral("uid"), uid},
            {QStringLiteral("name"), name},
            {QStringLiteral("organization"), organization},
            {QStringLiteral("phoneNumber"), QStringLiteral("+49301234567")},
            {QStringLiteral("connectionName"), QStringLiteral("Office")}};
}

// Posting returns false both when the default is unset and when it is "NO".
TEST_F(KVCallerDesktopNotifierTest, postsNothingUnlessTheUserAskedForIt)
{
    EXPECT_FALSE(notifier.postNotificationForCallerInformation(caller(QStringLiteral("21"), QStringLiteral("Alice"))));
    defaults->setObject(QStringLiteral("NO"), QStringLiteral("PostDesktopNotificationForCalls"));
    EXPECT_FALSE(notifier.postNotificationForCallerInformation(caller(QStringLiteral("21"), QStringLiteral("Alice"))));
    // Gives any stray D-Bus call time to reach the fake before the test checks that nothing
    // arrived.
    QTest::qWait(200);
    EXPECT_TRUE(fake.received.isEmpty());
}

// The image key is added only for a real picture, so a post without a photo carries no image-data
// hint.
QVariantMap callerOfCall(const QString& uid, const QString& name, qint64 callID, const QImage& photo = {})
{
    QVariantMap info = caller(uid, name);
    info.insert(QStringLiteral("callID"), callID);
    if (!photo.isNull())
        info.insert(QStringLiteral("image"), photo);
    return info;
}

// Replacement is tracked per call on a line: the same line and callID reuse one id, an ended call
// stays closed, and a new callID or another line starts over.
TEST_F(KVCallerDesktopNotifierTest, oneNotificationPerCallReplacedWhenTheCallerIsFoundAndClosedAtTheEnd)
{
    defaults->setObject(QStringLiteral("YES"), QStringLiteral("PostDesktopNotificationForCalls"));
    // With two configured connections the number line names the connection, giving "Office:
    // +49301234567".
    notifier.setConfiguredConnectionCount([] { return 2; });
    // Counts finished signals, one for each notification the service has answered.
    QSignalSpy finished(&notifier, &KVCallerDesktopNotifier::notificationFinished);

    // The contact is found before the service has answered the first
    // notification: the second waits for the id and replaces it.
    QImage photo(256, 128, QImage::Format_RGB32);
    photo.fill(QColor(200, 40, 40));
    // Both posts go out before the fake has answered. The expected replacesId of 101 on the second
    // shows that it waited for the first one's id.
    ASSERT_TRUE(notifier.postNotificationForCallerInformation(
        callerOfCall(QStringLiteral("21"), QStringLiteral("unknown caller"), 1)));
    ASSERT_TRUE(notifier.postNotificationForCallerInformation(callerOfCall(
        QStringLiteral("21"), QStringLiteral("Alice <b>Anders</b>"), 1, photo)));
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return finished.size() == 2; }));
    ASSERT_EQ(fake.received.size(), 2);
    // Names and organisations are isolated text (FSI ... PDI): an override
    // in them cannot reorder the rest of the notification.
    EXPECT_EQ(fake.received[0].summary, QStringLiteral("\u2068unknown caller\u2069"));
    EXPECT_EQ(fake.received[0].body, QStringLiteral("Office:  +49301234567"));
    EXPECT_EQ(fake.received[0].replacesId, 0u);
    EXPECT_EQ(fake.received[0].icon, QStringLiteral("org.orvane.Orvane"));
    EXPECT_EQ(fake.received[0].hints.value(QStringLiteral("desktop-entry")).toString(),
              QStringLiteral("org.orvane.Orvane"));
    // The first post had no image key, so no image-data hint is sent with it.
    EXPECT_FALSE(fake.received[0].hints.contains(QStringLiteral("image-data")));
    EXPECT_EQ(fake.received[1].replacesId, 101u);
    EXPECT_EQ(fake.received[1].summary, QStringLiteral("\u2068Alice <b>Anders</b>\u2069"));
    // The contact's photo, scaled to fit 128 pixels.
    KVNotificationImage image;
    // Decodes the image-data hint through KVNotificationImage's D-Bus streaming operator.
    fake.received[1].hints.value(QStringLiteral("image-data")).value<QDBusArgument>() >> image;
    // A 256 x 128 photo scaled to fit 128 keeps its 2:1 shape, so it arrives as 128 x 64.
    EXPECT_EQ(QSize(image.width, image.height), QSize(128, 64));
    // The middle pixel of the 128 x 64 image keeps the fill colour after scaling.
    EXPECT_EQ(image.toImage().pixelColor(64, 32), QColor(200, 40, 40));

    // Later information of the same call replaces it as well.
    ASSERT_TRUE(notifier.postNotificationForCallerInformation(callerOfCall(
        QStringLiteral("21"), QStringLiteral("Alice"), 1)));
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return finished.size() == 3; }));
    EXPECT_EQ(fake.received[2].replacesId, 101u);

    // The end of the call withdraws it; nothing of that call shows again.
    notifier.callEndedOnLine(QStringLiteral("21"));
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return fake.closed == QList<uint>{101u}; }));
    // The same line and callID after the end is refused outright, even with new information.
    EXPECT_FALSE(notifier.postNotificationForCallerInformation(
        callerOfCall(QStringLiteral("21"), QStringLiteral("Alice (LDAP)"), 1)));

    // The next call on the line, and a call on another line, get their own.
    for (const QString& line : {QStringLiteral("21"), QStringLiteral("22")}) {
        // Each iteration waits for exactly one more Notify, counted from the size before the post.
        const qsizetype before = fake.received.size();
        ASSERT_TRUE(notifier.postNotificationForCallerInformation(callerOfCall(line, QStringLiteral("Bob"), 2)));
        ASSERT_TRUE(OrvaneTest::waitFor([&] { return fake.received.size() == before + 1; }));
        EXPECT_EQ(fake.received.last().replacesId, 0u);
    }
}

// Directory text is plain text: no markup reaches the server.
TEST_F(KVCallerDesktopNotifierTest, escapesTheBodyBecauseServersMayReadItAsMarkup)
{
    // With an organisation the body has two lines. The organisation is entity-escaped and wrapped
    // in isolates, a newline follows, and the connection-named number line comes last.
    EXPECT_EQ(KVCallerDesktopNotifier::bodyForCallerInformation(
                  caller(QStringLiteral("21"), QStringLiteral("Alice"), QStringLiteral("Smith & <i>Sons</i>")), 2),
              QStringLiteral("\u2068Smith &amp; &lt;i&gt;Sons&lt;/i&gt;\u2069\nOffice:  +49301234567"));
}

// Without a server the notifier still reports completion, with id 0.
TEST_F(KVCallerDesktopNotifierTest, aMissingNotificationServiceIsReportedNotFatal)
{
    // Releases the service name and path, so the notifier's call finds no server.
    TearDown(); // no service on the bus
    defaults->setObject(QStringLiteral("YES"), QStringLiteral("PostDesktopNotificationForCalls"));
    QSignalSpy finished(&notifier, &KVCallerDesktopNotifier::notificationFinished);
    ASSERT_TRUE(notifier.postNotificationForCallerInformation(caller(QStringLiteral("21"), QStringLiteral("Alice"))));
    // Waits up to five seconds for the failed call's finished signal.
    ASSERT_TRUE(finished.wait(5000));
    // The signal's second argument is the id, which is 0 when nothing was shown.
    EXPECT_EQ(finished.first().at(1).toUInt(), 0u);
    // Registers the fake again, because gtest still runs TearDown after the test and the next test
    // expects a clean start.
    SetUp();
}

} // namespace

#include "KVCallerDesktopNotifierTest.moc"
