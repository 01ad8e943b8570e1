// The connection manager with real STLI connections to orvane-pbx-sim: start-up
// from the settings store, session and monitor after a connect, one report
// per outage to the caller display, and the status text.
#include "ConnectionsTestSupport.h"

#include "connections/DialRequestQueue.h"

#include "connections/KVPreferencesConnectionStore.h"
#include "support/PbxSimProcess.h"
#include "core/PreferencesManager.h"
#include "support/TestEnvironment.h"

#include "KVTelephony/KVTelephonyConnection.h"

#include "KVFoundation/KVValues.h"
#include "KVFoundation/NotificationCenter.h"

#include <QUuid>

#include <iostream>
#include <optional>

using namespace ConnectionsTest;
using namespace std::chrono_literals;

namespace {

// A complete line named "Office" pointing at the local simulator on the given port. Each call
// creates a new upper-case UUID as connectionID, so several lines built from it stay distinct.
// Device code 201 is the device the simulator output is checked for ("MonitorStart 201", "MakeCall
// 201 …").
QVariantMap lineConfiguration(quint16 port)
{
    return QVariantMap {
        { QStringLiteral("name"), QStringLiteral("Office") },
        { QStringLiteral("isActive"), QStringLiteral("YES") },
        { QStringLiteral("server"), QStringLiteral("127.0.0.1") },
        { QStringLiteral("port"), QString::number(port) },
        { QStringLiteral("countryCode"), QStringLiteral("49") },
        { QStringLiteral("areaCode"), QStringLiteral("30") },
        { QStringLiteral("companyCode"), QStringLiteral("1234") },
        { QStringLiteral("deviceCode"), QStringLiteral("201") },
        { QStringLiteral("localCallPrefix"), QStringLiteral("0") },
        { QStringLiteral("longDistanceCallPrefix"), QStringLiteral("00") },
        { QStringLiteral("internationalCallPrefix"), QStringLiteral("000") },
        { QStringLiteral("connectionID"), QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() },
    };
}

// Counts one notification name for one object.
class NotificationCounter
{
public:
    // Observes only notifications of this name posted by this object. m_context is the context
    // object of the registration and lives as long as the counter does.
    NotificationCounter(QLatin1StringView name, QObject* object)
    {
        NotificationCenter::defaultCenter().addObserver(
            &m_context, QString(name), object, [this](const KVNotification&) { ++count; });
    }
    int count = 0;

private:
    QObject m_context;
};

} // namespace

TEST(ConnectionManagerWithStli, reportsRepeatedFailuresOnceUntilTheLineHasConnectedAgain)
{
    // The forwarder passes outage reports on to the PlainValueDisplay. The display records each
    // report as "<kind> <line name>" in calls and the line's ID in connectionIDs.
    KVConnectionManager manager;
    PlainValueDisplay reporter;
    KVConnectionOutageForwarder<PlainValueDisplay> forwarder(&reporter);
    manager.setOutageReporter(&forwarder);
    manager.registerPluginsAtPath(OrvaneTest::buildDir() + QStringLiteral("/plugins"));
    // Without the STLI plugin no line could be created, so the test stops here.
    ASSERT_NE(manager.pluginWithBundleIdentifier(kTelbrixID), nullptr);

    // Nothing listens on this port yet, so every connect attempt fails until the simulator is
    // started on it below.
    const quint16 port = OrvaneTest::freeTcpPort();
    KVTelephonyConnection* office
        = manager.addConnectionForDescription(description(kTelbrixID, lineConfiguration(port)));
    ASSERT_NE(office, nullptr);
    NotificationCounter failures(KVTelephonyConnectionConnectFailedNotification, office);
    // Three failed attempts still produce a single "failed Office" report, which shows that
    // retries within one outage are not reported again.
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return failures.count >= 3; }));
    EXPECT_EQ(reporter.calls, QStringList { QStringLiteral("failed Office") });
    EXPECT_EQ(reporter.connectionIDs, QStringList { office->connectionID() });
    // While the line keeps failing, its bookkeeping carries a non-empty lastConnectionError.
    EXPECT_FALSE(manager.connectionBookkeeping(office->connectionID())
                     .value(QStringLiteral("lastConnectionError"))
                     .toString()
                     .isEmpty());

    PbxSimProcess sim;
    // Started on the same port, so one of the line's own retries succeeds; the line is not added
    // again.
    ASSERT_TRUE(sim.start(port));
    ASSERT_GE(sim.waitForOutput(QStringLiteral("recv 1 MonitorStart 201")), 0)
        << "session and monitor after the connect";
    // The recovery is reported once as "succeeded", and it clears the stored error.
    EXPECT_EQ(
        reporter.calls, QStringList({ QStringLiteral("failed Office"), QStringLiteral("succeeded Office") }));
    EXPECT_FALSE(manager.connectionBookkeeping(office->connectionID())
                     .contains(QStringLiteral("lastConnectionError")));

    // The PBX goes away: one report for the outage, none for the retries.
    sim.kill();
    const int failuresBefore = failures.count;
    // Three more failures after the kill must add exactly one report. The last entry may be
    // "closed" or "failed" depending on which event reports the outage first.
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return failures.count >= failuresBefore + 3; }));
    ASSERT_EQ(reporter.calls.size(), 3) << reporter.calls.join(u',').toStdString();
    EXPECT_TRUE(reporter.calls.last() == QStringLiteral("closed Office")
        || reporter.calls.last() == QStringLiteral("failed Office"));
    // Connections are closed before the manager and simulator go out of scope.
    manager.disconnectAllConnections();
}

TEST(ConnectionManagerWithStli, startUpConnectsTheStoredLinesAndDescribesThem)
{
    PbxSimProcess first, second;
    ASSERT_TRUE(first.start());
    ASSERT_TRUE(second.start());
    // A free port that no simulator uses, so the third stored line never connects.
    const quint16 closedPort = OrvaneTest::freeTcpPort();

    QTemporaryDir root;
    // The preferences live in a temporary directory. All three stored descriptions are named
    // "Office", and only the second carries isDefault.
    UserDefaults defaults(root.filePath(QStringLiteral("org.orvane.Orvane.plist")));
    PreferencesManager preferences(
        defaults, QStringLiteral("org.orvane.Orvane"), root.filePath(QStringLiteral("data")));
    QVariantMap flagged = lineConfiguration(second.port());
    flagged.insert(QStringLiteral("isDefault"), QStringLiteral("YES"));
    for (const QVariantMap& configuration :
        { lineConfiguration(first.port()), flagged, lineConfiguration(closedPort) })
        preferences.addConnectionDescription(description(kTelbrixID, configuration));
    // The manager reads its stored descriptions through this store, which wraps the preferences
    // above.
    KVPreferencesConnectionStore store(&preferences);

    KVConnectionManager manager(&defaults);
    manager.setDescriptionStore(&store);
    QString status;
    manager.setStatusHandler([&](bool, const QString& text) { status = text; });
    QObject* announced = nullptr;
    QObject context;
    NotificationCenter::defaultCenter().addObserver(
        &context, QString(kKVDefaultConnectionChangedNotification), &manager, [&](const KVNotification& n) {
            announced = n.userInfo.value(QStringLiteral("defaultConnection")).value<QObject*>();
        });
    // Plugins are registered before the stored lines are created, because a description whose
    // plugin is unknown creates no line.
    manager.registerPlugins();
    manager.initiateConfiguredConnections();

    const QList<KVTelephonyConnection*> lines = manager.connectionList().connections();
    ASSERT_EQ(lines.size(), 3);
    QStringList names, numbers;
    for (KVTelephonyConnection* line : lines) {
        names << line->name();
        numbers << line->connectionNumber();
    }
    // The duplicate names become "Office", "Office 1" and "Office 2", and the numbers count up
    // from 0000 in the order of creation.
    EXPECT_EQ(names,
        QStringList({ QStringLiteral("Office"), QStringLiteral("Office 1"), QStringLiteral("Office 2") }));
    EXPECT_EQ(
        numbers, QStringList({ QStringLiteral("0000"), QStringLiteral("0001"), QStringLiteral("0002") }));
    // The line flagged isDefault is both announced and returned as the default.
    EXPECT_EQ(announced, lines.at(1));
    EXPECT_EQ(manager.defaultConnection(), lines.at(1));

    for (PbxSimProcess* sim : { &first, &second })
        EXPECT_GE(sim->waitForOutput(QStringLiteral("recv 1 MonitorStart 201")), 0);
    const QString expected
        = QStringLiteral("Office: is connected.\nOffice 1: is connected.\n\nOffice 2: is not connected.");
    // The status text follows the connects asynchronously, so the test waits up to 5 s for it. The
    // third line sits in its own group after a blank line.
    EXPECT_TRUE(OrvaneTest::waitFor([&] { return status == expected; }, 5s)) << status.toStdString();

    // The unique names went back to the settings store.
    QStringList stored;
    // Reads back the name inside each stored configuration. It must equal the unique names, so the
    // renaming was saved to the preferences.
    for (const QVariant& d : preferences.connectionDescriptions())
        stored << d.toMap()
                      .value(QStringLiteral("configuration"))
                      .toMap()
                      .value(QStringLiteral("name"))
                      .toString();
    EXPECT_EQ(stored, names);
    manager.disconnectAllConnections();
}

TEST(ConnectionManagerWithStli, aPbxThatAcceptsAndClosesEveryLinkIsRetriedWithTheDelaysForTenSeconds)
{
    PbxSimProcess sim;
    ASSERT_TRUE(sim.start());
    // In this mode the simulator accepts every link and closes it at once, so each attempt fails
    // right after its connect.
    ASSERT_TRUE(sim.command(QStringLiteral("accept-close on")).startsWith(QLatin1String("ok")));
    KVConnectionManager manager;
    PlainValueDisplay reporter;
    KVConnectionOutageForwarder<PlainValueDisplay> forwarder(&reporter);
    manager.setOutageReporter(&forwarder);
    manager.registerPluginsAtPath(OrvaneTest::buildDir() + QStringLiteral("/plugins"));
    // Captures the log output so its size over the run can be checked.
    LogCapture log;
    KVTelephonyConnection* office
        = manager.addConnectionForDescription(description(kTelbrixID, lineConfiguration(sim.port())));
    ASSERT_NE(office, nullptr);
    // The predicate is never true, so this simply runs the event loop for 10 s while the line
    // retries.
    OrvaneTest::waitFor([] { return false; }, 10s);
    // Each attempt shows up as one " closed at once" line in the simulator output.
    const int attempts = int(sim.output().filter(QStringLiteral(" closed at once")).size());
    const qint64 logBytes = log.bytes().size();
    const qint64 failures = office->unsuccessfulConnectionAttempts();
    // All counts are taken before the line is deactivated and disconnected.
    office->setIsActive(false);
    manager.disconnectAllConnections();
    std::cout << "accept-and-close for 10 s: " << attempts << " attempts, " << logBytes << " log bytes\n";

    // The delays 0.25, 0.25, 0.5, 0.5, 0.5, 2, 2, 2, 2 s leave room for ten
    // attempts at most; the counter advanced once per attempt.
    EXPECT_GE(attempts, 3);
    EXPECT_LE(attempts, 10);
    // The connection's own failure counter may differ from the simulator's count by at most one.
    EXPECT_NEAR(double(failures), double(attempts), 1.0);
    // Ten seconds of retries must write less than 1,000,000 bytes of log.
    EXPECT_LT(logBytes, 1000000);
    // Never connected, so one report for the whole outage.
    EXPECT_EQ(reporter.calls, QStringList { QStringLiteral("failed Office") });
}

TEST(ConnectionManagerWithStli, aLineMadeFromTheBundleDefaultsDialsAndShowsOutsideNumbersRight)
{
    PbxSimProcess sim;
    ASSERT_TRUE(sim.start());
    KVConnectionManager manager;
    manager.registerPluginsAtPath(OrvaneTest::buildDir() + QStringLiteral("/plugins"));
    // What a user fills in for a new Telbrix line in Munich; the dial
    // prefixes stay as the bundle gives them.
    QVariantMap description = manager.newConnectionDescriptionForPluginIdentifier(kTelbrixID);
    QVariantMap configuration = description.value(QStringLiteral("configuration")).toMap();
    const QVariantMap filledIn { { QStringLiteral("server"), QStringLiteral("127.0.0.1") },
        { QStringLiteral("port"), QString::number(sim.port()) }, { QStringLiteral("countryCode"), QStringLiteral("49") },
        { QStringLiteral("areaCode"), QStringLiteral("89") }, { QStringLiteral("companyCode"), QStringLiteral("4711") },
        { QStringLiteral("deviceCode"), QStringLiteral("201") } };
    for (auto it = filledIn.cbegin(); it != filledIn.cend(); ++it)
        configuration.insert(it.key(), it.value());
    // QVariantMap::value returns a copy, so the changed configuration has to be written back into
    // the description.
    description.insert(QStringLiteral("configuration"), configuration);
    KVTelephonyConnection* munich = manager.addConnectionForDescription(description);
    ASSERT_NE(munich, nullptr);
    // The line must be connected before makeCallTo is called.
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return munich->isConnected(); }));

    // Outside line 0, then the national form.
    EXPECT_TRUE(munich->makeCallTo(QStringLiteral("+49 30 1234567")));
    EXPECT_GE(sim.waitForOutput(QStringLiteral("recv 1 MakeCall 201 00301234567\\n")), 0) << sim.output().join(u'\n').toStdString();

    QString caller;
    QObject context;
    NotificationCenter::defaultCenter().addObserver(&context, QString(KVDeliveredEventNotification), munich,
        [&](const KVNotification& n) { caller = n.userInfo.value(QStringLiteral("callingDevice")).toString(); });
    ASSERT_TRUE(sim.command(QStringLiteral("incoming 00301234567 201")).startsWith(QLatin1String("ok")));
    EXPECT_TRUE(OrvaneTest::waitFor([&] { return !caller.isEmpty(); }));
    EXPECT_EQ(caller, QStringLiteral("+49301234567"));
    // The observer is removed before the manager disconnects.
    NotificationCenter::defaultCenter().removeObserver(&context);
    manager.disconnectAllConnections();
}

TEST(ConnectionManagerWithStli, aCallWaitsForTheLoginOfItsLineOrIsDroppedAndNeverDialledLater)
{
    PbxSimProcess sim;
    // The simulator answers the session 1.5 s late, so the line is not logged in yet when the
    // first call is made.
    ASSERT_TRUE(sim.start(0, { QStringLiteral("--session-delay"), QStringLiteral("1500") }));
    KVConnectionManager manager;
    manager.registerPluginsAtPath(OrvaneTest::buildDir() + QStringLiteral("/plugins"));
    KVTelephonyConnection* office
        = manager.addConnectionForDescription(description(kTelbrixID, lineConfiguration(sim.port())));
    ASSERT_NE(office, nullptr);
    // The queue asks this callback for the line to dial on; here it is always the office line.
    DialRequestQueue queue([office] { return office; });
    queue.setWaitForLoginMs(5000);
    QStringList dropped;
    // The handler receives the dropped number and the name of its line, joined here with one
    // space.
    queue.setDropHandler([&](const QString& number, const QString& line) { dropped << number + u' ' + line; });

    // While the session answer is late the call waits, then goes out after
    // the monitor start.
    std::optional<bool> first;
    queue.dial(QStringLiteral("+49891234567"), [&](bool dialled) { first = dialled; });
    // The call is held in the queue, not sent, while the session answer is pending.
    EXPECT_EQ(queue.pendingCount(), 1);
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return first.has_value(); }));
    EXPECT_TRUE(*first);
    ASSERT_GE(sim.waitForOutput(QStringLiteral("recv 1 MakeCall")), 0);
    // Client 1's requests show that MakeCall was sent only after STLI and MonitorStart.
    EXPECT_EQ(sim.requestsOfClient(1),
        QStringList({ QStringLiteral("STLI\\n"), QStringLiteral("MonitorStart 201\\n"),
            QStringLiteral("MakeCall 201 00891234567\\n") }));

    // A connected line dials at once.
    std::optional<bool> second;
    queue.dial(QStringLiteral("+49891234568"), [&](bool dialled) { second = dialled; });
    // On a connected line the result callback has already run when dial returns.
    EXPECT_EQ(second, std::optional<bool>(true));

    // During an outage the call is dropped after the wait, with a message,
    // and not dialled when the line returns.
    ASSERT_TRUE(sim.command(QStringLiteral("refuse on")).startsWith(QLatin1String("ok")));
    ASSERT_TRUE(sim.command(QStringLiteral("drop")).startsWith(QLatin1String("ok")));
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return !office->isConnected(); }));
    // A shorter wait of 1 s keeps the drop quick.
    queue.setWaitForLoginMs(1000);
    std::optional<bool> third;
    queue.dial(QStringLiteral("+49301111111"), [&](bool dialled) { third = dialled; });
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return third.has_value(); }));
    EXPECT_FALSE(*third);
    EXPECT_EQ(dropped, QStringList { QStringLiteral("+49301111111 Office") });
    ASSERT_TRUE(sim.command(QStringLiteral("refuse off")).startsWith(QLatin1String("ok")));
    // After refusals stop, "monitor 2 201" shows that a second client has reconnected and started
    // the monitor.
    ASSERT_GE(sim.waitForOutput(QStringLiteral("monitor 2 201")), 0);
    // Runs the event loop for 500 ms so a late dial of the dropped number would show up in the
    // output.
    OrvaneTest::waitFor([] { return false; }, 500ms);
    // The national digits of the dropped number never reach the simulator, and nothing is left
    // waiting in the queue.
    EXPECT_TRUE(sim.output().filter(QStringLiteral("0301111111")).isEmpty());
    EXPECT_EQ(queue.pendingCount(), 0);
    manager.disconnectAllConnections();
}
