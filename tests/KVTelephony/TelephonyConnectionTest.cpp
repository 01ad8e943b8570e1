// The connection base class: settings rules, states, reconnect policy, events.
#include "support/TestEnvironment.h"
#include "support/StderrCapture.h"

#include "KVTelephony/KVBundle.h"
#include "KVTelephony/KVClassRegistry.h"
#include "KVTelephony/KVOrvanePlugin.h"
#include "KVTelephony/KVRecordingAlertPresenter.h"
#include "KVTelephony/KVRecordingTimerSource.h"
#include "KVTelephony/KVTelephonyConnection.h"
#include "KVTelephony/KVTelephonyConnectionDelegate.h"
#include "KVTelephony/KVTelephonyConnectionManager.h"
#include "KVTelephony/KVTelephonyConnectionState.h"

#include "KVFoundation/KVLog.h"
#include "KVFoundation/NotificationCenter.h"
#include "KVFoundation/UserDefaults.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <optional>

namespace {

// Shorthand that turns a UTF-8 literal into a QString.
QString q(const char* text)
{
    return QString::fromUtf8(text);
}

// A connection whose link is simulated: counts the attempts it is asked for.
class TestConnection : public KVTelephonyConnection
{
public:
    using KVTelephonyConnection::KVTelephonyConnection;
    // Counts the attempt and moves to Connecting. A second buildConnection then sees a connecting
    // connection, and a fired retry can be observed through isConnecting.
    void connectTelephonyConnection() override
    {
        ++attempts;
        setConnectionStateToStateWithName(q("KVTelephonyConnectionStateConnecting"));
    }
    // Always true, so the only things that can stop a connection here are its active flag, its
    // settings and its current state.
    bool shouldAutoConnect() override { return true; }
    // Returns what the test set: an empty list means nothing is missing, nullopt means the
    // settings cannot be judged, and a non-empty list names the missing settings.
    std::optional<QStringList> missingMandatoryConnectionSettings() override { return missing; }

    int attempts = 0;
    // Empty by default, so every setting counts as present unless a test says otherwise.
    std::optional<QStringList> missing = QStringList();
};

// Manager that only counts updateConnectionsState calls. The state test uses it to show that every
// state request reports to the manager.
class CountingManager : public KVTelephonyConnectionManager
{
public:
    void updateConnectionsState() override { ++updates; }
    int updates = 0;
};

// Records the notification name of every event in order, so an observer of the matching post can
// check that the delegate ran first. It also records the ID, map and thread of the last
// description update.
class RecordingDelegate : public KVTelephonyConnectionDelegate
{
public:
    void connectionCallStateChanged(const KVNotification& n) override { calls << n.name; }
    void connectionDidClose(const KVNotification& n) override { calls << n.name; }
    void connectionReceivedError(const KVNotification& n) override { calls << n.name; }
    void connectionLoginFailed(const KVNotification& n) override { calls << n.name; }
    void connectionDidLogin(const KVNotification& n) override { calls << n.name; }
    void connectionReceivedConnectionClearedEvent(const KVNotification& n) override { calls << n.name; }
    void connectionReceivedDeliveredEvent(const KVNotification& n) override { calls << n.name; }
    void connectionReceivedDivertedEvent(const KVNotification& n) override { calls << n.name; }
    void connectionReceivedEstablishedEvent(const KVNotification& n) override { calls << n.name; }
    void connectionReceivedInitiatedEvent(const KVNotification& n) override { calls << n.name; }
    void connectionReceivedOriginatedEvent(const KVNotification& n) override { calls << n.name; }
    void connectionReceivedQueuedEvent(const KVNotification& n) override { calls << n.name; }
    void connectionReceivedTransferredEvent(const KVNotification& n) override { calls << n.name; }
    void updateDescriptionOfConnectionWithID(const QString& id, const QVariantMap& with) override
    {
        updatedID = id;
        updatedWith = with;
        // True only when the delegate runs on the application's main thread.
        updatedOnMainThread = QThread::currentThread() == qApp->thread();
    }
    QStringList calls;
    QString updatedID;
    QVariantMap updatedWith;
    bool updatedOnMainThread = false;
};

class ConnectionTest : public ::testing::Test
{
protected:
    // With ActiveConnections removed, isActive comes from each description. Reloading the trace
    // dictionary drops any tracing switched on by an earlier test.
    void SetUp() override
    {
        UserDefaults::standard().removeObjectForKey(q("ActiveConnections"));
        KVLog::initializeTraceDefaultsDict();
    }
    // Removes every key the tests may have set, then reloads the trace dictionary so tracing is
    // off again for the next test.
    void TearDown() override
    {
        UserDefaults::standard().removeObjectForKey(q("ActiveConnections"));
        UserDefaults::standard().removeObjectForKey(q("TraceTelephonyConnections"));
        UserDefaults::standard().removeObjectForKey(q("TraceCallState"));
        KVLog::initializeTraceDefaultsDict();
    }
    // Active description with connectionID id-1; the update test expects that ID back from the
    // delegate.
    static QVariantMap activeLine(const char* name = "Office")
    {
        return {{q("name"), q(name)}, {q("isActive"), true}, {q("connectionID"), q("id-1")}};
    }
    // Stores YES under the given trace key and reloads the dictionary so the trace output, which
    // goes to stderr, starts at once.
    static void traceOn(const char* key)
    {
        UserDefaults::standard().setObject(q("YES"), q(key));
        KVLog::initializeTraceDefaultsDict();
    }
};

} // namespace

// An inactive description arrives with isDefault true. The constructor keeps the key but stores
// false, so the value is valid and false.
TEST_F(ConnectionTest, CreationClearsDefaultOfAnInactiveDescriptionAndStartsIdle)
{
    KVTelephonyConnection inactive({{q("name"), q("A")}, {q("isDefault"), true}, {q("isActive"), false}}, nullptr);
    EXPECT_FALSE(inactive.configurationValue(q("isDefault")).toBool());
    EXPECT_TRUE(inactive.configurationValue(q("isDefault")).isValid());

    KVTelephonyConnection active({{q("name"), q("B")}, {q("isDefault"), true}, {q("isActive"), true}}, nullptr);
    EXPECT_TRUE(active.isDefault());
    // New connections start in the Idle state with no call.
    EXPECT_EQ(active.connectionState()->stateName(), q("KVTelephonyConnectionStateIdle"));
    EXPECT_EQ(active.callState(), KVCallStateNone);
    // With no number in the description the connection number is 9999, and a second read returns
    // the same value.
    EXPECT_EQ(active.connectionNumber(), q("9999"));
    EXPECT_EQ(active.connectionNumber(), q("9999"));
}

// Without the ActiveConnections default, isActive reads the description. Once the default exists,
// only names listed in it are active; an empty list makes every connection inactive.
TEST_F(ConnectionTest, ActiveConnectionsDefaultOverridesTheConfiguration)
{
    KVTelephonyConnection office(activeLine("Office"), nullptr);
    KVTelephonyConnection home({{q("name"), q("Home")}, {q("isActive"), false}}, nullptr);
    EXPECT_TRUE(office.isActive());
    EXPECT_FALSE(home.isActive());

    UserDefaults::standard().setObject(QVariantList(), q("ActiveConnections"));
    EXPECT_FALSE(office.isActive());
    EXPECT_FALSE(home.isActive());

    UserDefaults::standard().setObject(QVariantList{q("Home")}, q("ActiveConnections"));
    EXPECT_FALSE(office.isActive());
    EXPECT_TRUE(home.isActive());
}

TEST_F(ConnectionTest, DefaultFollowsTheActiveRule)
{
    TestConnection connection(activeLine(), nullptr);
    // The display configuration is filled first, so the test can see setIsDefault mirrored there
    // too.
    connection.updateDisplayConfiguration();
    connection.setIsDefault(true);
    EXPECT_TRUE(connection.isDefault());
    EXPECT_TRUE(connection.displayConfiguration().value(q("isDefault")).toBool());

    // Deactivating clears isDefault in both the stored configuration and the display
    // configuration.
    connection.setIsActive(false);
    EXPECT_FALSE(connection.isDefault());
    EXPECT_FALSE(connection.configurationValue(q("isDefault")).toBool());
    EXPECT_FALSE(connection.displayConfiguration().value(q("isDefault")).toBool());

    // With connection tracing on, the refused request is logged to stderr as two messages.
    traceOn("TraceTelephonyConnections");
    StderrCapture capture;
    connection.setIsDefault(true); // inactive: refused
    capture.restore();
    EXPECT_FALSE(connection.configurationValue(q("isDefault")).toBool());
    EXPECT_TRUE(capture.text().contains(q("shall be set to be the default connection")));
    EXPECT_TRUE(capture.text().contains(q("is inactive and cannot become the default connection")));

    // Default stored while the defaults make the connection inactive: cleared on reading.
    connection.setIsActive(true);
    // Accepted, since the connection is active again at this point.
    connection.setIsDefault(true);
    UserDefaults::standard().setObject(QVariantList(), q("ActiveConnections"));
    // isDefault applies the active rule on reading: the empty ActiveConnections list makes the
    // connection inactive, so false is returned and also written back to the configuration.
    EXPECT_FALSE(connection.isDefault());
    EXPECT_FALSE(connection.configurationValue(q("isDefault")).toBool());
}

// Each failure schedules one retry, delayed by the failure count. Failures 1–2 wait 0.25 s, 3–5
// wait 0.5 s, 6–9 wait 2 s, 10–14 wait 10 s, 15–18 wait 60 s and every later one 300 s; the 7th
// failure, for example, waits 2 s.
TEST_F(ConnectionTest, ReconnectDelaysFollowTheTable)
{
    TestConnection connection(activeLine(), nullptr);
    // The recording source stores each requested delay instead of waiting, and fireNext runs the
    // stored entries one at a time.
    KVRecordingTimerSource timers;
    connection.setTimerSource(&timers);
    QList<double> expected;
    for (int n = 1; n <= 25; ++n)
        expected << (n <= 2 ? 0.25 : n <= 5 ? 0.5 : n <= 9 ? 2 : n <= 14 ? 10 : n <= 18 ? 60 : 300);
    for (int n = 1; n <= 25; ++n)
        connection.connectionFailed();
    EXPECT_EQ(timers.scheduledDelays(), expected);
    // The rows named for this policy, checked explicitly.
    const QList<QPair<int, double>> rows{{1, 0.25}, {2, 0.25}, {3, 0.5}, {6, 2}, {10, 10}, {15, 60}, {19, 300}, {25, 300}};
    for (const auto& [n, delay] : rows)
        EXPECT_DOUBLE_EQ(timers.scheduledDelays().at(n - 1), delay) << n;
    EXPECT_EQ(connection.unsuccessfulConnectionAttempts(), 25);
    // Twenty-five failures leave the counter at 25 and the connection in the Failed state.
    EXPECT_EQ(connection.connectionState()->stateName(), q("KVTelephonyConnectionStateFailed"));

    // A scheduled attempt really reconnects, and only the newest one: there
    // is one chain of retries, however often the connection failed.
    while (timers.fireNext()) { }
    // All 25 entries have fired, yet only one attempt ran: each failure replaces the pending
    // retry, so only the newest one reconnects.
    EXPECT_EQ(connection.attempts, 1);
    EXPECT_TRUE(connection.isConnecting());
    EXPECT_FALSE(connection.reconnectIsPending());
}

// Success resets the failure counter, so the next failure again waits the first delay of 0.25 s.
TEST_F(ConnectionTest, SuccessResetsThePolicy)
{
    TestConnection connection(activeLine(), nullptr);
    KVRecordingTimerSource timers;
    connection.setTimerSource(&timers);
    int connectedPosts = 0;
    int failedPosts = 0;
    // Counts the connection's success and failure notifications, with the connection as both
    // observer and object.
    NotificationCenter::defaultCenter().addObserver(&connection, q("KVTelephonyConnectionConnectedSuccessfullyNotification"),
                                                    &connection, [&](const KVNotification&) { ++connectedPosts; });
    NotificationCenter::defaultCenter().addObserver(&connection, q("KVTelephonyConnectionConnectFailedNotification"),
                                                    &connection, [&](const KVNotification&) { ++failedPosts; });
    for (int n = 0; n < 7; ++n)
        connection.connectionFailed();
    connection.connectionSucceeded();
    EXPECT_TRUE(connection.isConnected());
    EXPECT_EQ(connection.unsuccessfulConnectionAttempts(), 0);
    connection.connectionFailed();
    EXPECT_DOUBLE_EQ(timers.scheduledDelays().last(), 0.25);
    EXPECT_EQ(connectedPosts, 1);
    // Eight failure posts: seven before the success and one after it.
    EXPECT_EQ(failedPosts, 8);
}

// Once the connection is inactive, a failure schedules nothing and resets the counter to zero.
// Only the two earlier retries are recorded, and the flag for required configuration changes stays
// unset.
TEST_F(ConnectionTest, DeactivatedConnectionStopsRetryingAndResetsItsCounter)
{
    TestConnection connection(activeLine(), nullptr);
    KVRecordingTimerSource timers;
    connection.setTimerSource(&timers);
    connection.connectionFailed();
    connection.connectionFailed();
    connection.setIsActive(false);
    connection.connectionFailed();
    EXPECT_EQ(timers.scheduledDelays().size(), 2);
    EXPECT_EQ(connection.unsuccessfulConnectionAttempts(), 0);
    EXPECT_FALSE(connection.requiresConfigurationChange());
}

// Once requiresConfigurationChange is set, a failure raises one alert and schedules no retry. The
// retry scheduled before it does nothing when it fires.
TEST_F(ConnectionTest, SettingsThatCannotWorkRaiseOneAlertAndNoRetry)
{
    TestConnection connection(activeLine("Telbrix"), nullptr);
    KVRecordingTimerSource timers;
    KVRecordingAlertPresenter alerts;
    connection.setTimerSource(&timers);
    connection.setAlertPresenter(&alerts);
    connection.connectionFailed(); // one retry pending
    connection.setRequiresConfigurationChange(true);
    connection.connectionFailed();
    ASSERT_EQ(alerts.alerts().size(), 1);
    // The alert title is the connection's name followed by ": Connection failed".
    EXPECT_EQ(alerts.alerts().first().messageText, q("Telbrix: Connection failed"));
    EXPECT_EQ(alerts.alerts().first().informativeText, q("Please check the error log and review your configuration."));
    EXPECT_EQ(alerts.alerts().first().buttonTitles, QStringList{q("OK")});
    // The single recorded delay belongs to the first failure; the second failure added none.
    EXPECT_EQ(timers.scheduledDelays().size(), 1);
    // The attempt scheduled before does nothing now.
    timers.fireNext();
    EXPECT_EQ(connection.attempts, 0);
}

// Without a timer source the connection uses the real one. The first retry therefore runs only
// after the event loop has processed its 0.25 s timer, which waitFor allows for up to five
// seconds.
TEST_F(ConnectionTest, TheRealTimerSourceFiresOnTheEventLoop)
{
    TestConnection connection(activeLine(), nullptr);
    connection.connectionFailed(); // 0.25 s on the main run loop
    EXPECT_EQ(connection.attempts, 0);
    EXPECT_TRUE(OrvaneTest::waitFor([&] { return connection.attempts == 1; }, std::chrono::seconds(5)));
}

// buildConnection tries only when the connection is active, its missing-settings answer is known
// and empty, and it is not already connecting. In each case the second call is a no-op.
TEST_F(ConnectionTest, BuildConnectionChecksItsGuards)
{
    struct Case
    {
        const char* name;
        bool active;
        std::optional<QStringList> missing;
        int attempts;
    } cases[] = {
        {"all set", true, QStringList(), 1},
        {"inactive", false, QStringList(), 0},
        {"unknown settings", true, std::nullopt, 0},
        {"one missing", true, QStringList{q("Server")}, 0},
    };
    for (const Case& c : cases) {
        TestConnection connection({{q("name"), q(c.name)}, {q("isActive"), c.active}}, nullptr);
        connection.missing = c.missing;
        connection.buildConnection();
        connection.buildConnection(); // connecting now: no second attempt
        EXPECT_EQ(connection.attempts, c.attempts) << c.name;
    }

    // canConnect logs the missing settings sorted by code unit, so capitals come first: server,
    // Password and Extension are printed as "Extension, Password, server".
    traceOn("TraceTelephonyConnections");
    TestConnection connection(activeLine("Desk"), nullptr);
    connection.missing = QStringList{q("server"), q("Password"), q("Extension")};
    StderrCapture capture;
    EXPECT_FALSE(connection.canConnect());
    capture.restore();
    EXPECT_TRUE(capture.text().contains(
        q("(Desk) cannot connect. Missing mandatory connection settings: Extension, Password, server")));
}

// State objects come from the class registry by name and are kept, one per name. A name with no
// class, or one whose class is not a connection state, falls back to Idle and logs why.
TEST_F(ConnectionTest, UnknownOrInvalidStateNamesFallBackToIdle)
{
    // Registers a class that is not a connection state: the lookup finds it, but it is rejected as
    // an invalid state.
    KVClassRegistry::registerClass(q("NotAConnectionState"), [] { return new QObject; });
    TestConnection connection(activeLine("Line"), nullptr);
    CountingManager manager;
    connection.setManager(&manager);
    connection.setConnectionStateToStateWithName(q("KVTelephonyConnectionStateReady"));
    KVTelephonyConnectionState* ready = connection.connectionState();
    connection.setConnectionStateToStateWithName(q("KVTelephonyConnectionStateReady"));
    EXPECT_EQ(connection.connectionState(), ready); // one object per state name
    // The cached state object points back to the connection that owns it.
    EXPECT_EQ(ready->telephonyConnection(), &connection);

    traceOn("TraceCallState");
    struct Case
    {
        const char* name;
        const char* logLine;
    } cases[] = {
        {"NoSuchState", "************** Unknown connection state 'NoSuchState'"},
        {"NotAConnectionState", "************** Connection state 'NotAConnectionState' is not a valid state"},
    };
    for (const Case& c : cases) {
        connection.setConnectionStateToStateWithName(q("KVTelephonyConnectionStateReady"));
        StderrCapture capture;
        connection.setConnectionStateToStateWithName(q(c.name));
        capture.restore();
        EXPECT_EQ(connection.connectionState()->stateName(), q("KVTelephonyConnectionStateIdle")) << c.name;
        EXPECT_TRUE(capture.text().contains(q(c.logLine))) << capture.text().toStdString();
        EXPECT_TRUE(capture.text().contains(q("(Line), using KVTelephonyConnectionStateIdle instead of nil")));
    }
    // Six manager updates: two Ready requests before the loop plus a Ready and a bad name in each
    // of the two cases. Setting the same state again still counts.
    EXPECT_EQ(manager.updates, 6); // also when the state did not change
}

// hasCall is true for call states 1, 2 and 4 and false for 0, 3 and 5. Every setCallState posts,
// so six rows plus the repeat give seven posts.
TEST_F(ConnectionTest, CallStatesAndHasCall)
{
    KVTelephonyConnection connection(activeLine(), nullptr);
    int posts = 0;
    NotificationCenter::defaultCenter().addObserver(&connection, q("KVConnectionCallStateChangedNotification"),
                                                    &connection, [&](const KVNotification&) { ++posts; });
    const QList<QPair<qint32, bool>> rows{{0, false}, {1, true}, {2, true}, {3, false}, {4, true}, {5, false}};
    for (const auto& [state, hasCall] : rows) {
        connection.setCallState(state);
        EXPECT_EQ(connection.hasCall(), hasCall) << state;
    }
    connection.setCallState(5); // unchanged: posted all the same
    EXPECT_EQ(posts, 7);
}

// If the capability is set and the stored prefix starts with the local one, with-local returns it
// as is and without-local strips the local part ("000" becomes "00"). Otherwise the local prefix
// is prepended for with-local ("0" and "000" give "0000"), and without-local is the stored prefix.
// With no prefixes both readers return null.
TEST_F(ConnectionTest, DialPrefixComposition)
{
    struct Case
    {
        const char* international;
        const char* local;
        bool includesLocal;
        const char* withLocal;
        const char* withoutLocal;
    } cases[] = {
        {"000", "0", true, "000", "00"},
        {"000", "0", false, "0000", "000"},
        {"00", "9", true, "900", "00"},
        {nullptr, nullptr, false, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        QVariantMap line = activeLine();
        if (c.international)
            line.insert(q("internationalCallPrefix"), q(c.international));
        if (c.local)
            line.insert(q("localCallPrefix"), q(c.local));
        // The long-distance prefix copies the international one, so both reader pairs must give
        // the same results.
        line.insert(q("longDistanceCallPrefix"), line.value(q("internationalCallPrefix")));
        KVOrvanePlugin plugin(KVBundle(QString(), {{q("KVPluginCapabilities"),
                                                    QVariantMap{{q("longDistanceAndInternationalDialPrefixesIncludeLocalDialPrefix"),
                                                                 c.includesLocal}}}}));
        KVTelephonyConnection connection(line, &plugin);
        if (!c.withLocal) {
            EXPECT_TRUE(connection.internationalDialPrefixWithLocalDialPrefix().isNull());
            EXPECT_TRUE(connection.longDistanceDialPrefixWithoutLocalDialPrefix().isNull());
            continue;
        }
        EXPECT_EQ(connection.internationalDialPrefixWithLocalDialPrefix(), q(c.withLocal)) << c.international;
        EXPECT_EQ(connection.internationalDialPrefixWithoutLocalDialPrefix(), q(c.withoutLocal)) << c.international;
        EXPECT_EQ(connection.longDistanceDialPrefixWithLocalDialPrefix(), q(c.withLocal)) << c.international;
        EXPECT_EQ(connection.longDistanceDialPrefixWithoutLocalDialPrefix(), q(c.withoutLocal)) << c.international;
    }
}

// Bad values read as defaults: port "http" gives 0 and a negative length limit gives 0. The
// unknown standard format 11 falls back to PhoneBook, and YES under
// DoNotExpandInternalNumbersForLookup turns expansion off.
TEST_F(ConnectionTest, ConfigurationReadersAndBadValues)
{
    QVariantMap line = activeLine();
    line.insert(q("port"), q("http"));
    line.insert(q("LocalNumberLengthLimit"), -3);
    line.insert(q("standardNumberSignallingFormat"), 11);
    line.insert(q("DoNotExpandInternalNumbersForLookup"), q("YES"));
    KVTelephonyConnection connection(line, nullptr);
    EXPECT_EQ(connection.portNumber(), 0);
    EXPECT_EQ(connection.internalNumberLengthLimit(), 0u);
    EXPECT_EQ(connection.expectedFormatInAmbiguousCases(), KVTelephonyNumberFormat_PhoneBook);
    EXPECT_FALSE(connection.expandInternalNumbersForLookup());
    connection.setConfigurationValue(q("expectedNumberSignallingFormat"), 12);
    // The expected format key, set to 12, takes precedence over the standard one and gives
    // Dialable.
    EXPECT_EQ(connection.expectedFormatInAmbiguousCases(), KVTelephonyNumberFormat_Dialable);
    connection.setConfigurationValue(q("port"), q("5060"));
    EXPECT_EQ(connection.portNumber(), 5060);
    connection.setConfigurationValue(q("port"), q("70000"));
    // 70000 lies above the 16-bit port range, so it reads as 0 like a non-numeric port.
    EXPECT_EQ(connection.portNumber(), 0);
    connection.setConfigurationValue(q("DoNotExpandInternalNumbersForLookup"), QVariant());
    // Clearing the key turns expansion back on, which is the default.
    EXPECT_TRUE(connection.expandInternalNumbersForLookup());

    // A description without a length limit falls back to the LocalNumberLengthLimit user default,
    // even when no description is given. Without both the limit is 0.
    UserDefaults::standard().setObject(7, q("LocalNumberLengthLimit"));
    const QVariantMap empty;
    EXPECT_EQ(KVTelephonyConnection::internalNumberLengthLimitForConnectionDescription(&empty), 7u);
    EXPECT_EQ(KVTelephonyConnection::internalNumberLengthLimitForConnectionDescription(nullptr), 7u);
    UserDefaults::standard().removeObjectForKey(q("LocalNumberLengthLimit"));
    EXPECT_EQ(KVTelephonyConnection::internalNumberLengthLimitForConnectionDescription(&empty), 0u);
}

// Every handler calls its delegate method first, then posts its notification with the connection
// as object and the handler's arguments as userInfo.
TEST_F(ConnectionTest, EventsCallTheDelegateThenPostWithTheirKeys)
{
    KVTelephonyConnection connection(activeLine(), nullptr);
    RecordingDelegate delegate;
    connection.setDelegate(&delegate);
    QList<KVNotification> posted;
    QStringList order;
    // Two of these names start with kKV; they must match exactly what the connection posts.
    const QStringList names{q("KVConnectionDidCloseNotification"),      q("KVErrorReceivedNotification"),
                            q("KVLoginFailedNotification"),             q("KVLoginSuccessfulNotification"),
                            q("KVConnectionClearedEventNotification"),  q("KVDeliveredEventNotification"),
                            q("KVDivertedEventNotification"),           q("KVEstablishedEventNotification"),
                            q("kKVInitiatedEventNotification"),         q("kKVOriginatedEventNotification"),
                            q("KVQueuedEventNotification"),             q("KVTransferredEventNotification")};
    for (const QString& name : names) {
        NotificationCenter::defaultCenter().addObserver(&connection, name, &connection, [&](const KVNotification& n) {
            order << q("post:") + n.name;
            // The delegate has already recorded this name by the time the observer sees the post.
            EXPECT_EQ(delegate.calls.last(), n.name); // the delegate came first
            posted << n;
        });
    }
    connection.handleClosingOfConnection();
    connection.handleError(q("ERR 3"), q("MakeCall 56"));
    connection.handleFailedLogin();
    connection.handleSuccessfulLogin();
    connection.handleConnectionClearedForMonitoredDevice(q("+4930123456"));
    connection.handleDeliveredCallWithAlertingDevice(q("+4930123456"), QString(), q("+49301234"));
    connection.handleDivertedCallWithMonitoredDevice(q("a"), q("b"), q("c"));
    connection.handleEstablishedCallWithAnsweringDevice(q("a"), q("b"), q("c"));
    connection.handleInitiatedCallForMonitoredDevice(q("a"));
    connection.handleOriginatedCallForCallingDevice(q("a"), q("b"));
    connection.handleQueuedCallForQueue(QString(), q("b"), QString());
    connection.handleTransferredCallForMonitoredDevice(q("a"), q("b"), q("c"), {q("d"), q("e")});

    ASSERT_EQ(posted.size(), names.size());
    // The expected keys are in alphabetical order because QVariantMap keeps its keys sorted.
    const QList<QStringList> keys{{},
                                  {q("errorMessage"), q("request")},
                                  {},
                                  {},
                                  {q("monitoredDevice")},
                                  {q("alertingDevice"), q("calledDevice"), q("callingDevice")},
                                  {q("divertingDevice"), q("monitoredDevice"), q("newDestination")},
                                  {q("answeringDevice"), q("calledDevice"), q("callingDevice")},
                                  {q("monitoredDevice")},
                                  {q("calledDevice"), q("callingDevice")},
                                  {q("calledDevice"), q("callingDevice"), q("queueDevice")},
                                  {q("devicesAfterTransfer"), q("monitoredDevice"), q("transferredDevice"),
                                   q("transferringDevice")}};
    for (qsizetype i = 0; i < names.size(); ++i) {
        EXPECT_EQ(posted[i].name, names[i]);
        EXPECT_EQ(posted[i].object, &connection);
        EXPECT_EQ(posted[i].userInfo.keys(), keys[i]) << names[i].toStdString();
    }
    EXPECT_EQ(posted[1].userInfo.value(q("errorMessage")).toString(), q("ERR 3"));
    // Missing devices of Delivered and Queued become empty texts.
    const QVariant calling = posted[5].userInfo.value(q("callingDevice"));
    // A null QString argument is posted as an empty QString, not as an invalid QVariant.
    EXPECT_EQ(calling.typeId(), QMetaType::QString);
    EXPECT_EQ(calling.toString(), q(""));
    EXPECT_EQ(posted[10].userInfo.value(q("queueDevice")).typeId(), QMetaType::QString);
    // The devices after a transfer are posted as a QVariantList in the order given.
    EXPECT_EQ(posted[11].userInfo.value(q("devicesAfterTransfer")).toList(), (QVariantList{q("d"), q("e")}));
}

// Called from a worker thread, updateConfigurationWith hands the delegate call to the main thread
// and blocks until it has run. The main thread must keep processing events meanwhile, or the
// worker could not finish.
TEST_F(ConnectionTest, UpdateConfigurationWithRunsOnTheMainThreadAndWaits)
{
    KVTelephonyConnection connection(activeLine(), nullptr);
    RecordingDelegate delegate;
    connection.setDelegate(&delegate);
    const QVariantMap update{{q("name"), q("Renamed")}};
    bool returned = false;
    QThread* worker = QThread::create([&] {
        connection.updateConfigurationWith(update);
        // Waited: the delegate has run by now.
        returned = delegate.updatedWith == update;
    });
    worker->start();
    EXPECT_TRUE(OrvaneTest::waitFor([&] { return worker->isFinished(); }));
    worker->wait();
    delete worker;
    EXPECT_TRUE(returned);
    EXPECT_TRUE(delegate.updatedOnMainThread);
    // The ID passed to the delegate is the connectionID from the connection's description.
    EXPECT_EQ(delegate.updatedID, q("id-1"));
}
