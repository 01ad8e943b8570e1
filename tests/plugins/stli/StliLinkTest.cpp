// The STLI connection over real loopback TCP against orvane-pbx-sim: the full
// call sequence, the request lines byte for byte, login failure, lost and
// refused links, a server that never answers, bad server names, segments,
// reachability, sleep and wake.
#include "stli/KVSTLIConnection.h"
#include "support/PbxSimProcess.h"
#include "StliTestSupport.h"
#include "support/TestEnvironment.h"

#include "KVTelephony/KVRecordingAlertPresenter.h"
#include "KVTelephony/KVRecordingTimerSource.h"
#include "KVTelephony/KVTelephonyConnectionDelegate.h"

#include "KVFoundation/UserDefaults.h"

#include <gtest/gtest.h>

#include <QTemporaryFile>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

using namespace StliTest;

namespace {

// The connection gets pointers to the timers and alerts members. Those are declared before it, so
// they outlive it. TearDown destroys the connection before the session starter, and the recorder
// is left to member destruction.
class StliLink : public ::testing::Test
{
protected:
    void TearDown() override
    {
        connection.reset();
        starter.reset();
    }
    // Replaces any earlier connection. Without realTimers, retries are only recorded in timers and
    // run when the test calls fireNext, so delays can be checked without waiting. With realTimers,
    // the connection's own timers run. The starter and recorder are made anew for the new
    // connection.
    void makeConnection(const QVariantMap& configuration, bool realTimers = false)
    {
        connection = std::make_unique<KVSTLIConnection>(configuration, telbrixPlugin());
        connection->setAlertPresenter(&alerts);
        if (!realTimers)
            connection->setTimerSource(&timers);
        starter = std::make_unique<SessionStarter>(connection.get());
        recorder = std::make_unique<NotificationRecorder>(connection.get());
    }
    // The sim is started with port 0, and the port it reports is read back for the configuration.
    // An ASSERT failing in this helper only leaves the helper, so tests go on after a failed
    // start.
    void startAndLogIn(const QStringList& simArguments = {}, bool realTimers = false)
    {
        ASSERT_TRUE(sim.start(0, simArguments));
        makeConnection(lineConfiguration(sim.port()), realTimers);
        connection->buildConnection();
        ASSERT_TRUE(recorder->waitFor(KVLoginSuccessfulNotification));
        ASSERT_GE(sim.waitForOutput(QStringLiteral("monitor 1 201")), 0);
    }
    // EXPECT rather than ASSERT, so a missing notification fails the test but still returns an
    // empty map for the comparison.
    QVariantMap last(QLatin1StringView name)
    {
        EXPECT_TRUE(recorder->waitFor(name)) << name.data();
        const QList<KVNotification> posted = recorder->named(name);
        return posted.isEmpty() ? QVariantMap() : posted.last().userInfo;
    }
    bool waitForCallState(qint32 state)
    {
        // Polls, because call state changes as the sim's events arrive on the socket.
        return OrvaneTest::waitFor([&] { return connection->callState() == state; });
    }
    // The requests of link 1 once the sentinel request has arrived.
    QStringList requestsUpToSentinel(int client = 1)
    {
        // AnswerCall serves as a sentinel. Requests leave in order on one link, so once the sim
        // logs its arrival every earlier request has arrived too. The returned list ends with the
        // AnswerCall line. This needs a logged-in connection, because otherwise answerCall is
        // refused and the wait runs out.
        connection->answerCall();
        sim.waitForOutput(QStringLiteral("recv %1 AnswerCall").arg(client));
        return sim.requestsOfClient(client);
    }

    PbxSimProcess sim;
    KVRecordingTimerSource timers;
    KVRecordingAlertPresenter alerts;
    std::unique_ptr<KVSTLIConnection> connection;
    std::unique_ptr<SessionStarter> starter;
    std::unique_ptr<NotificationRecorder> recorder;
};

// Builds the string map that notification userInfo is compared with.
QVariantMap devices(std::initializer_list<std::pair<const char*, const char*>> entries)
{
    QVariantMap result;
    for (const auto& [key, value] : entries)
        result.insert(QString::fromLatin1(key), QString::fromLatin1(value));
    return result;
}

// An application delegate that says whether the system sleeps.
class SleepyDelegate : public KVTelephonyConnectionDelegate, public KVSystemSleepState
{
public:
    // Answers the sleep question for the connection that has this object as its delegate.
    bool isSleeping() const override { return sleeping; }
    // True by default, so installing the delegate alone makes the system count as asleep.
    bool sleeping = true;
};

} // namespace

TEST_F(StliLink, IncomingAndOutgoingCallOverARealSocket)
{
    startAndLogIn({}, true);
    // The sim reports each received line with its line end written as the two characters backslash
    // and n.
    EXPECT_EQ(sim.requestsOfClient(1), QStringList({QStringLiteral("STLI\\n"), QStringLiteral("MonitorStart 201\\n")}));
    EXPECT_EQ(connection->serviceID(), QStringLiteral("127.0.0.1:%1").arg(sim.port()));
    EXPECT_TRUE(connection->isConnected());

    ASSERT_TRUE(sim.command(QStringLiteral("incoming 00301234567 201")).startsWith(QLatin1String("ok")));
    // The PBX numbers are reported in international form. Extension 201 becomes +49301234201, and
    // the caller 00301234567 becomes +49301234567.
    EXPECT_EQ(last(KVDeliveredEventNotification),
              devices({{"alertingDevice", "+49301234201"}, {"callingDevice", "+49301234567"},
                       {"calledDevice", "+49301234201"}}));
    EXPECT_TRUE(waitForCallState(KVCallStateAlerting));

    ASSERT_TRUE(sim.command(QStringLiteral("answer")).startsWith(QLatin1String("ok")));
    EXPECT_EQ(last(KVEstablishedEventNotification),
              devices({{"answeringDevice", "+49301234201"}, {"callingDevice", "+49301234567"},
                       {"calledDevice", "+49301234201"}}));
    EXPECT_EQ(connection->callState(), KVCallStateConnected);

    ASSERT_TRUE(sim.command(QStringLiteral("hangup")).startsWith(QLatin1String("ok")));
    EXPECT_EQ(last(KVConnectionClearedEventNotification), devices({{"monitoredDevice", "+49301234201"}}));
    EXPECT_TRUE(waitForCallState(KVCallStateNone));

    // An outgoing call in international format is dialled in the PBX's form.
    EXPECT_TRUE(connection->makeCallTo(QStringLiteral("+49891234567")));
    EXPECT_GE(sim.waitForOutput(QStringLiteral("recv 1 MakeCall 201 00891234567\\n")), 0);
    EXPECT_EQ(last(KVOriginatedEventNotification),
              devices({{"callingDevice", "+49301234201"}, {"calledDevice", "+49891234567"}}));
    // lastSentString holds the request without its line end.
    EXPECT_EQ(connection->lastSentString(), QStringLiteral("MakeCall 201 00891234567"));

    // Call-state changes are filtered out so that only the order of the other notifications is
    // compared. The expected list uses the literal names as posted.
    QStringList events;
    for (const KVNotification& n : recorder->all())
        if (n.name != KVConnectionCallStateChangedNotification)
            events << n.name;
    EXPECT_EQ(events, QStringList({QStringLiteral("KVTelephonyConnectionConnectedSuccessfullyNotification"),
                                   QStringLiteral("KVLoginSuccessfulNotification"),
                                   QStringLiteral("KVDeliveredEventNotification"),
                                   QStringLiteral("KVEstablishedEventNotification"),
                                   QStringLiteral("KVConnectionClearedEventNotification"),
                                   QStringLiteral("kKVOriginatedEventNotification")}));
}

TEST_F(StliLink, RestartedPbxLeadsBackToAMonitoringLogin)
{
    // Real timers: after the kill, the connection's own retries must bring it back within the
    // 20000 wait, with no fireNext from the test.
    startAndLogIn({}, true);
    const quint16 port = sim.port();
    sim.kill();
    ASSERT_TRUE(recorder->waitFor(KVConnectionDidCloseNotification));
    EXPECT_EQ(connection->callState(), KVCallStateNone);
    // The same port as before, because the connection's configuration names it.
    ASSERT_TRUE(sim.start(port));
    // No call from the test: the connection finds its way back by itself.
    EXPECT_TRUE(recorder->waitFor(KVLoginSuccessfulNotification, 2, 20000));
    EXPECT_GE(sim.waitForOutput(QStringLiteral("monitor 1 201")), 0);
    EXPECT_TRUE(connection->isConnected());
    EXPECT_TRUE(connection->loggedIn());
    EXPECT_TRUE(connection->monitorHasBeenStarted());
}

// Each row puts the sim into a fault, runs the given number of attempts and then applies the cure.
// Before each attempt the test waits until exactly one retry is pending, and it fires every one
// except the last. After the loop, the recorded delays must be the first attempts of 0.25, 0.25,
// 0.5, 0.5. Only the refused session counts as a login failure. The silent session gets one
// attempt, since each one waits out the 10-second session timeout.
TEST_F(StliLink, SessionsThatFailAreRetriedWithTheDelaysUntilThePbxAccepts)
{
    // A PBX that refuses sessions while it restarts, one that accepts every
    // link and closes it at once, one that never answers the session: each
    // link is a failed attempt (never connected, never closed as a working
    // line), retried with the delays, and reported once.
    const struct
    {
        const char* fault;
        const char* cure;
        int attempts;
        int loginFailures;
        const char* logLine;
    } rows[] = {
        {"session-answer fail", "session-answer ok", 4, 1, "refused the session. Will reset connection."},
        {"accept-close on", "accept-close off", 4, 0,
         "closed the link before answering the session request. Will reset connection."},
        {"session-answer none", "session-answer ok", 1, 0,
         "did not answer the session request within 10 seconds. Will reset connection."},
    };
    const QList<double> delays{0.25, 0.25, 0.5, 0.5};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fault);
        ASSERT_TRUE(sim.start());
        ASSERT_TRUE(sim.command(QString::fromLatin1(row.fault)).startsWith(QLatin1String("ok")));
        // Clears the delays recorded in the previous row, so each row's list starts empty.
        timers.clear();
        makeConnection(lineConfiguration(sim.port()));
        LogCapture log;
        connection->buildConnection();
        for (int attempt = 1; attempt <= row.attempts; ++attempt) {
            ASSERT_TRUE(OrvaneTest::waitFor([&] { return timers.pendingCount() == 1; }, std::chrono::seconds(15)))
                << attempt;
            EXPECT_FALSE(connection->isConnected());
            if (attempt < row.attempts)
                timers.fireNext();
        }
        EXPECT_EQ(timers.scheduledDelays(), delays.mid(0, row.attempts));
        EXPECT_EQ(connection->unsuccessfulConnectionAttempts(), row.attempts);
        EXPECT_EQ(recorder->count(KVTelephonyConnectionConnectFailedNotification), row.attempts);
        EXPECT_EQ(recorder->count(KVTelephonyConnectionConnectedSuccessfullyNotification), 0);
        EXPECT_EQ(recorder->count(KVConnectionDidCloseNotification), 0);
        EXPECT_EQ(recorder->count(KVLoginFailedNotification), row.loginFailures);
        EXPECT_EQ(log.occurrencesOf(QString::fromLatin1(row.logLine)), row.attempts) << log.text().toStdString();
        // Nothing but the session request went out on any of the links.
        for (int client = 1; client <= row.attempts; ++client)
            for (const QString& request : sim.requestsOfClient(client))
                EXPECT_EQ(request, QStringLiteral("STLI\\n")) << client;

        ASSERT_TRUE(sim.command(QString::fromLatin1(row.cure)).startsWith(QLatin1String("ok")));
        // Fires the last pending retry. That attempt must log in on the next client number, reset
        // the failure counter to zero and raise no alert.
        timers.fireNext();
        ASSERT_TRUE(recorder->waitFor(KVLoginSuccessfulNotification));
        EXPECT_GE(sim.waitForOutput(QStringLiteral("monitor %1 201").arg(row.attempts + 1)), 0);
        EXPECT_EQ(connection->unsuccessfulConnectionAttempts(), 0);
        EXPECT_EQ(alerts.alerts().size(), 0);
        // The connection is destroyed before the sim is killed, so the kill is never seen as a
        // lost link.
        connection.reset();
        sim.kill();
    }
}

TEST_F(StliLink, ARefusedLoginReportsTheErrorWithTheSessionRequest)
{
    // A sim that answers the session request with failure from the start, so login fails on the
    // first link.
    ASSERT_TRUE(sim.start(0, {QStringLiteral("--session-answer"), QStringLiteral("fail")}));
    makeConnection(lineConfiguration(sim.port()));
    connection->buildConnection();
    ASSERT_TRUE(recorder->waitFor(KVLoginFailedNotification));
    EXPECT_FALSE(connection->loggedIn());
    const QList<KVNotification> errors = recorder->named(KVErrorReceivedNotification);
    ASSERT_EQ(errors.size(), 1);
    // The error notification carries the PBX's error line and the request it refers to, without
    // the line end.
    EXPECT_EQ(errors.first().userInfo, devices({{"errorMessage", "error_ind FAILURE STLI"}, {"request", "STLI"}}));
    EXPECT_EQ(recorder->count(KVLoginSuccessfulNotification), 0);
}

TEST_F(StliLink, NothingButTheSessionRequestIsWrittenBeforeTheSessionAnswer)
{
    // The sim delays its session answer by 1500 ms. Real timers are used, so that wait passes in
    // real time.
    ASSERT_TRUE(sim.start(0, {QStringLiteral("--session-delay"), QStringLiteral("1500")}));
    makeConnection(lineConfiguration(sim.port()), true);
    connection->buildConnection();
    ASSERT_GE(sim.waitForOutput(QStringLiteral("recv 1 STLI")), 0);
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return connection->isAwaitingSessionAnswer(); }));
    // The line is not connected yet: requests are refused, not written.
    EXPECT_TRUE(connection->isConnecting());
    EXPECT_FALSE(connection->isConnected());
    // Before the session answer, every request returns false and nothing is written. The sim's
    // output shows no noSession line afterwards.
    EXPECT_FALSE(connection->makeCallTo(QStringLiteral("+49891234567")));
    EXPECT_FALSE(connection->answerCall());
    EXPECT_FALSE(connection->clearCall());
    EXPECT_FALSE(connection->monitorStart());
    EXPECT_EQ(recorder->count(KVTelephonyConnectionConnectedSuccessfullyNotification), 0);

    ASSERT_TRUE(recorder->waitFor(KVLoginSuccessfulNotification));
    EXPECT_TRUE(connection->isConnected());
    // Once logged in, the same request is accepted and follows MonitorStart on the wire.
    EXPECT_TRUE(connection->makeCallTo(QStringLiteral("+49891234567")));
    EXPECT_EQ(requestsUpToSentinel(),
              QStringList({QStringLiteral("STLI\\n"), QStringLiteral("MonitorStart 201\\n"),
                           QStringLiteral("MakeCall 201 00891234567\\n"), QStringLiteral("AnswerCall 201\\n")}));
    EXPECT_TRUE(sim.output().filter(QStringLiteral("noSession")).isEmpty());
}

TEST_F(StliLink, RequestLinesByteForByte)
{
    // The arguments change how the sim answers requests. The test checks only the bytes that
    // arrive.
    startAndLogIn({QStringLiteral("--answer-delay"), QStringLiteral("-1")});
    connection->makeCallTo(QStringLiteral("+49891234567"));
    // +49301234230 goes out as "DeflectCall 230 201": the target's extension first, then the own
    // device.
    connection->deflectCall(QStringLiteral("+49301234230"));
    // These three requests check the client-side filters. A second MonitorStart while the monitor
    // runs and a ClearConnection without a call are never written, while MonitorStop followed by
    // MonitorStart writes both.
    connection->monitorStart(); // already started: not sent again
    connection->monitorStop();
    connection->monitorStart();
    connection->clearCall(); // no call: not sent
    EXPECT_EQ(requestsUpToSentinel(),
              QStringList({QStringLiteral("STLI\\n"), QStringLiteral("MonitorStart 201\\n"),
                           QStringLiteral("MakeCall 201 00891234567\\n"), QStringLiteral("DeflectCall 230 201\\n"),
                           QStringLiteral("MonitorStop 201\\n"), QStringLiteral("MonitorStart 201\\n"),
                           QStringLiteral("AnswerCall 201\\n")}));
}

TEST_F(StliLink, RequestsWithInternationalOwnDeviceAndAutoOriginate)
{
    // The sim is given the device range 100-999 and the international number +4930123456.
    ASSERT_TRUE(sim.start(0, {QStringLiteral("--devices"), QStringLiteral("100-999,+4930123456")}));
    QVariantMap configuration = lineConfiguration(sim.port());
    // With the international-format setting and device code 56, the own device is sent as
    // +4930123456 in every request. autoOriginate appends doNotPrompt to MakeCall.
    configuration.insert(QStringLiteral("useInternationalFormatForExtensionNumber"), QStringLiteral("YES"));
    configuration.insert(QStringLiteral("deviceCode"), QStringLiteral("56"));
    configuration.insert(QStringLiteral("autoOriginate"), QStringLiteral("YES"));
    makeConnection(configuration);
    connection->buildConnection();
    ASSERT_TRUE(recorder->waitFor(KVLoginSuccessfulNotification));
    connection->makeCallTo(QStringLiteral("+49891234567"));
    EXPECT_EQ(requestsUpToSentinel(),
              QStringList({QStringLiteral("STLI\\n"), QStringLiteral("MonitorStart +4930123456\\n"),
                           QStringLiteral("MakeCall +4930123456 00891234567 doNotPrompt\\n"),
                           QStringLiteral("AnswerCall +4930123456\\n")}));
}

// clearCall returns true even when it sends nothing. The pending flag blocks a second
// ClearConnection for the same call, and after the cleared event a call-less clear is not sent
// either. mid(2) skips the session and monitor lines, so exactly one ClearConnection appears
// before the sentinel.
TEST_F(StliLink, ClearIsSentOncePerCallUntilTheCallIsCleared)
{
    startAndLogIn();
    ASSERT_TRUE(sim.command(QStringLiteral("incoming 00301234567 201")).startsWith(QLatin1String("ok")));
    ASSERT_TRUE(waitForCallState(KVCallStateAlerting));
    EXPECT_TRUE(connection->clearCall());
    EXPECT_TRUE(connection->clearConnectionPending());
    EXPECT_TRUE(connection->clearCall()); // pending: refused, logged only
    ASSERT_TRUE(recorder->waitFor(KVConnectionClearedEventNotification));
    EXPECT_FALSE(connection->clearConnectionPending());
    ASSERT_TRUE(waitForCallState(KVCallStateNone));
    EXPECT_TRUE(connection->clearCall()); // no call: refused
    EXPECT_EQ(requestsUpToSentinel().mid(2),
              QStringList({QStringLiteral("ClearConnection 201\\n"), QStringLiteral("AnswerCall 201\\n")}));
}

TEST_F(StliLink, DisconnectStopsTheMonitorWhenConfigured)
{
    startAndLogIn();
    // The setting is removed right after disconnect so it does not carry into other tests.
    // disconnect finishes at once: not connected, with one close notification.
    UserDefaults::standard().setBool(true, QStringLiteral("StopMonitorsOnDisconnecting"));
    EXPECT_TRUE(connection->disconnect());
    UserDefaults::standard().removeObjectForKey(QStringLiteral("StopMonitorsOnDisconnecting"));
    EXPECT_FALSE(connection->isConnected());
    EXPECT_EQ(recorder->count(KVConnectionDidCloseNotification), 1);
    EXPECT_GE(sim.waitForOutput(QStringLiteral("client 1 closed")), 0);
    EXPECT_EQ(sim.requestsOfClient(1).last(), QStringLiteral("MonitorStop 201\\n"));
}

TEST_F(StliLink, LinesInSegmentsWithNulTerminatorsAndHighBytes)
{
    // The sim argument sets the gap between the two segments to 200 ms.
    startAndLogIn({QStringLiteral("--split-delay"), QStringLiteral("200")});
    // One line cut into two TCP segments.
    ASSERT_TRUE(sim.command(QStringLiteral("split 12 Delivered 201 1 201 00301234567 201 newCall"))
                    .startsWith(QLatin1String("ok")));
    EXPECT_EQ(last(KVDeliveredEventNotification),
              devices({{"alertingDevice", "+49301234201"}, {"callingDevice", "+49301234567"},
                       {"calledDevice", "+49301234201"}}));
    // Two lines in one segment, the second ended by NUL; a line of bytes
    // above 127 is harmless.
    ASSERT_TRUE(sim.command(QStringLiteral("bytes \\xff\\xfe\\xe9\\nInitiated 201 9\\nOriginated 201 9 201 "
                                           "00891234567 newCall\\0"))
                    .startsWith(QLatin1String("ok")));
    // The line ended by NUL is parsed like one ended by a line feed. The line of high bytes before
    // it raises no error notification and keeps the link.
    EXPECT_EQ(last(KVInitiatedEventNotification), devices({{"monitoredDevice", "+49301234201"}}));
    EXPECT_EQ(last(KVOriginatedEventNotification),
              devices({{"callingDevice", "+49301234201"}, {"calledDevice", "+49891234567"}}));
    EXPECT_TRUE(connection->isConnected());
    EXPECT_EQ(recorder->count(KVErrorReceivedNotification), 0);
}

TEST_F(StliLink, PbxClosingTheLinkLeadsToAnImmediateNewLink)
{
    startAndLogIn();
    ASSERT_TRUE(sim.command(QStringLiteral("incoming 00301234567 201")).startsWith(QLatin1String("ok")));
    ASSERT_TRUE(waitForCallState(KVCallStateAlerting));
    LogCapture log;
    // The sim closes the link during a ringing call. Call state returns to none, and a new link
    // logs in as client 2 with no scheduled delay.
    ASSERT_TRUE(sim.command(QStringLiteral("drop")).startsWith(QLatin1String("ok")));
    ASSERT_TRUE(recorder->waitFor(KVConnectionDidCloseNotification));
    EXPECT_EQ(connection->callState(), KVCallStateNone);
    // buildConnection connects again at once: no delayed attempt is needed.
    EXPECT_TRUE(recorder->waitFor(KVLoginSuccessfulNotification, 2));
    EXPECT_GE(sim.waitForOutput(QStringLiteral("monitor 2 201")), 0);
    EXPECT_TRUE(timers.scheduledDelays().isEmpty());
    EXPECT_EQ(recorder->count(KVConnectionDidCloseNotification), 1);
    // The log names a zero-length read as the sign of the closed link.
    EXPECT_TRUE(log.contains(
        QStringLiteral("(Office) received a data item with zero length - connection died. Will try to reconnect.")));
}

// Refused links keep being retried. The delays seen are 0.25, 0.25, 0.5, 0.5, 0.5, 2, 2. The log
// carries the errno value and its text, and no alert is raised, since a refusal can pass.
TEST_F(StliLink, RefusedLinksAreRetriedWithGrowingDelays)
{
    ASSERT_TRUE(sim.start());
    ASSERT_TRUE(sim.command(QStringLiteral("refuse on")).startsWith(QLatin1String("ok")));
    makeConnection(lineConfiguration(sim.port()));
    LogCapture log;
    connection->buildConnection();
    for (int attempt = 1; attempt <= 7; ++attempt) {
        ASSERT_TRUE(OrvaneTest::waitFor([&] { return timers.pendingCount() == 1; })) << attempt;
        if (attempt < 7)
            timers.fireNext();
    }
    EXPECT_EQ(timers.scheduledDelays(), QList<double>({0.25, 0.25, 0.5, 0.5, 0.5, 2, 2}));
    EXPECT_TRUE(log.contains(QStringLiteral("(Office) connection to 127.0.0.1:%1 failed: %2 - Connection refused. "
                                            "Will reset connection.")
                                 .arg(sim.port())
                                 .arg(ECONNREFUSED)));
    EXPECT_TRUE(alerts.alerts().isEmpty());

    // Once the PBX accepts again, the next attempt logs in.
    ASSERT_TRUE(sim.command(QStringLiteral("refuse off")).startsWith(QLatin1String("ok")));
    timers.fireNext();
    EXPECT_TRUE(recorder->waitFor(KVLoginSuccessfulNotification));
}

// The sim accepts no links, so buildConnection returns while still connecting. After 5 seconds the
// attempt is given up and one retry of 0.25 is scheduled. The 10-second wait covers the timeout.
TEST_F(StliLink, ServerThatNeverAnswersTimesOutAfterFiveSeconds)
{
    ASSERT_TRUE(sim.start());
    ASSERT_TRUE(sim.command(QStringLiteral("stall on")).startsWith(QLatin1String("ok")));
    makeConnection(lineConfiguration(sim.port()));
    LogCapture log;
    connection->buildConnection();
    EXPECT_TRUE(connection->isConnecting()); // the caller did not wait for the server
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return timers.pendingCount() == 1; }, std::chrono::seconds(10)));
    EXPECT_TRUE(log.contains(
        QStringLiteral("(Office) connection to 127.0.0.1:%1: timeout after 5 seconds. Will reset connection.")
            .arg(sim.port())));
    EXPECT_EQ(timers.scheduledDelays(), QList<double>{0.25});
}

// Each row holds settings that no retry can cure. The result is one alert naming the bad value, no
// scheduled retry, and a reported configuration problem. The "7x" row matches only the start of
// the log line. wake defaults to false, so only the empty-server row goes through systemWokeUp.
TEST_F(StliLink, SettingsThatCanNeverWorkRaiseOneAlertNamingThemAndNoRetry)
{
    const struct
    {
        const char* server;
        const char* port;
        const char* logLine;
        const char* named;
        bool wake = false;
    } rows[] = {
        {"telbrix.m\u00fcller.example", "4711",
         "(Office) the server name telbrix.m\u00fcller.example contains non-valid (=non-ASCII) characters - will not "
         "attempt to connect.",
         "telbrix.m\u00fcller.example"},
        {"127.0.0.1", "70000", "(Office) the port '70000' is not a TCP port (1-65535) - will not attempt to connect.",
         "'70000'"},
        {"127.0.0.1", "7x", "(Office) the port '7x' is not a TCP port", "'7x'"},
        // An empty server never passes the mandatory-settings check; a wake-up
        // connects without it.
        {"", "4711", "(Office) no server is configured - will not attempt to connect.", "No server", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.port);
        QVariantMap configuration = lineConfiguration();
        configuration.insert(QStringLiteral("server"), QString::fromUtf8(row.server));
        configuration.insert(QStringLiteral("port"), QString::fromLatin1(row.port));
        alerts.clear();
        timers.clear();
        makeConnection(configuration);
        LogCapture log;
        if (row.wake)
            connection->systemWokeUp();
        else
            connection->buildConnection();
        EXPECT_TRUE(log.contains(QString::fromUtf8(row.logLine))) << log.text().toStdString();
        ASSERT_EQ(alerts.alerts().size(), 1);
        EXPECT_EQ(alerts.alerts().first().messageText, QStringLiteral("Office: Connection failed"));
        EXPECT_TRUE(alerts.alerts().first().informativeText.contains(QString::fromUtf8(row.named)))
            << alerts.alerts().first().informativeText.toStdString();
        EXPECT_TRUE(timers.scheduledDelays().isEmpty());
        EXPECT_TRUE(connection->requiresConfigurationChange());
        EXPECT_FALSE(connection->configurationProblem().isEmpty());
    }

    // Unknown ASCII name: the normal retries, no alert.
    alerts.clear();
    // With port 4711 no sim is needed: the name does not resolve, so that failure counts as a
    // normal failed attempt with a 0.25 retry and no alert.
    QVariantMap configuration = lineConfiguration(4711);
    configuration.insert(QStringLiteral("server"), QStringLiteral("no-such-pbx.invalid"));
    makeConnection(configuration);
    LogCapture log;
    connection->buildConnection();
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return timers.pendingCount() == 1; }, std::chrono::seconds(15)));
    EXPECT_EQ(timers.scheduledDelays(), QList<double>{0.25});
    EXPECT_TRUE(alerts.alerts().isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("(Office) gethostbyname(no-such-pbx.invalid) failed")));
}

// A refused link leaves one retry pending. Requests made meanwhile are refused and neither
// schedule nor count an attempt.
TEST_F(StliLink, OneChainOfRetriesWhateverAsksForALink)
{
    ASSERT_TRUE(sim.start());
    ASSERT_TRUE(sim.command(QStringLiteral("refuse on")).startsWith(QLatin1String("ok")));
    makeConnection(lineConfiguration(sim.port()));
    LogCapture log;
    connection->buildConnection();
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return timers.pendingCount() == 1; }));
    // Requests while a retry is pending are refused and start no attempt.
    EXPECT_FALSE(connection->makeCallTo(QStringLiteral("+49891234567")));
    EXPECT_FALSE(connection->clearCall());
    EXPECT_EQ(timers.scheduledDelays().size(), 1);
    EXPECT_EQ(connection->unsuccessfulConnectionAttempts(), 1);

    // An attempt at once (what a reachability change makes) takes the place
    // of the pending retry instead of running beside it.
    connection->connectTelephonyConnection();
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return timers.scheduledDelays().size() == 2; }));
    while (timers.fireNext()) { }
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return timers.scheduledDelays().size() == 3; }));
    EXPECT_EQ(timers.scheduledDelays(), QList<double>({0.25, 0.25, 0.5}));
    EXPECT_EQ(timers.pendingCount(), 1);
    // The counter advanced once per real attempt.
    EXPECT_EQ(connection->unsuccessfulConnectionAttempts(), 3);
    EXPECT_EQ(log.occurrencesOf(QStringLiteral("Connection refused. Will reset connection.")), 3);
}

TEST_F(StliLink, APbxThatDropsEveryLinkRightAfterTheLoginIsRetriedWithTheDelays)
{
    QTemporaryFile scenario;
    ASSERT_TRUE(scenario.open());
    // The scenario makes the sim wait for the monitor on 201, drop the link, pause 100 ms and
    // start over. Every link therefore dies right after login.
    scenario.write("wait-monitor 201\ndrop\npause 100\nrepeat\n");
    scenario.close();
    ASSERT_TRUE(sim.start(0, {QStringLiteral("--scenario"), scenario.fileName()}));
    makeConnection(lineConfiguration(sim.port()));
    connection->buildConnection();
    // The first lost link is built again at once, like any lost link.
    ASSERT_TRUE(recorder->waitFor(KVLoginSuccessfulNotification, 2));
    EXPECT_TRUE(timers.scheduledDelays().isEmpty());
    // From the second brief link in a row on, the delays apply.
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return timers.pendingCount() == 1; }));
    timers.fireNext();
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return timers.scheduledDelays().size() == 2; }));
    EXPECT_EQ(timers.scheduledDelays(), QList<double>({0.25, 0.5}));
    EXPECT_EQ(recorder->count(KVLoginSuccessfulNotification), 3);
    EXPECT_EQ(recorder->count(KVConnectionDidCloseNotification), 3);
}

TEST_F(StliLink, EveryLinkUsesTcpKeepAlive)
{
    startAndLogIn();
    // Reads the options back from the connection's own socket descriptor. The expected values are
    // keep-alive on, 30 seconds idle, a 10-second interval and 3 probes.
    const int fd = int(connection->fileDescriptor());
    ASSERT_GE(fd, 0);
    const struct
    {
        int level;
        int option;
        int expected;
        const char* name;
    } rows[] = {
        {SOL_SOCKET, SO_KEEPALIVE, 1, "SO_KEEPALIVE"},
        {IPPROTO_TCP, TCP_KEEPIDLE, 30, "TCP_KEEPIDLE"},
        {IPPROTO_TCP, TCP_KEEPINTVL, 10, "TCP_KEEPINTVL"},
        {IPPROTO_TCP, TCP_KEEPCNT, 3, "TCP_KEEPCNT"},
    };
    for (const auto& row : rows) {
        int value = -1;
        socklen_t length = sizeof value;
        ASSERT_EQ(::getsockopt(fd, row.level, row.option, &value, &length), 0) << row.name;
        EXPECT_EQ(value, row.expected) << row.name;
    }
}

TEST_F(StliLink, HangUpWorksAgainAfterARefusedClearAndOnEveryNewLink)
{
    startAndLogIn();
    // The sim rejects the next ClearConnection. The error answer clears the pending flag, so a
    // second clearCall is written, making two ClearConnection lines on client 1.
    ASSERT_TRUE(sim.command(QStringLiteral("fail-next ClearConnection")).startsWith(QLatin1String("ok")));
    ASSERT_TRUE(sim.command(QStringLiteral("incoming 00301234567 201")).startsWith(QLatin1String("ok")));
    ASSERT_TRUE(waitForCallState(KVCallStateAlerting));
    EXPECT_TRUE(connection->clearCall());
    EXPECT_EQ(last(KVErrorReceivedNotification),
              devices({{"errorMessage", "error_ind FAILURE ClearConnection rejected"},
                       {"request", "ClearConnection 201"}}));
    EXPECT_FALSE(connection->clearConnectionPending());
    EXPECT_TRUE(connection->clearCall()); // the second hang-up goes out
    ASSERT_TRUE(recorder->waitFor(KVConnectionClearedEventNotification));
    EXPECT_EQ(sim.requestsOfClient(1).filter(QStringLiteral("ClearConnection")).size(), 2);

    // A clear that a lost link never answered does not block the next link.
    connection->setClearConnectionPending(true);
    ASSERT_TRUE(sim.command(QStringLiteral("drop")).startsWith(QLatin1String("ok")));
    ASSERT_TRUE(recorder->waitFor(KVLoginSuccessfulNotification, 2));
    EXPECT_FALSE(connection->clearConnectionPending());
}

TEST_F(StliLink, ReachabilityReconnectsOnlyConnectionsThatTriedBefore)
{
    ASSERT_TRUE(sim.start());
    makeConnection(lineConfiguration(sim.port()));
    // Skipped where no backend registers the connection for reachability, because deliver would
    // then test nothing.
    if (!KVTelephonyIPConnection::isRegisteredForReachability(QStringLiteral("Office")))
        GTEST_SKIP() << "no network-information backend on this system";
    KVReachabilityTarget* target = connection->reachabilityTarget();
    ASSERT_NE(target, nullptr);

    // Changes delivered before any buildConnection start no attempt.
    target->deliver(KVReachabilityFlagReachable); // never tried: nothing happens
    EXPECT_FALSE(connection->isConnecting());
    EXPECT_FALSE(connection->isConnected());

    connection->buildConnection();
    ASSERT_TRUE(recorder->waitFor(KVLoginSuccessfulNotification));
    // The drop on unreachability happens inside deliver, so isConnected is false right after it.
    target->deliver(0); // unreachable: the active link is dropped
    EXPECT_FALSE(connection->isConnected());
    target->deliver(KVReachabilityFlagReachable); // reachable again: a new attempt
    EXPECT_TRUE(recorder->waitFor(KVLoginSuccessfulNotification, 2));

    // While the system sleeps, changes are only logged.
    SleepyDelegate delegate;
    // While the delegate reports sleep, a reachable change starts no attempt. The delegate is
    // removed before it goes out of scope.
    connection->setDelegate(&delegate);
    connection->disconnect();
    target->deliver(KVReachabilityFlagReachable);
    EXPECT_FALSE(connection->isConnecting());
    connection->setDelegate(nullptr);
}

TEST_F(StliLink, SleepDropsTheLinkAndWakeUpRestoresIt)
{
    startAndLogIn();
    // Sleep closes the link at once, with one close notification.
    connection->systemWillSleep();
    EXPECT_FALSE(connection->isConnected());
    EXPECT_EQ(recorder->count(KVConnectionDidCloseNotification), 1);
    // A request while the link is down is refused and brings the link back.
    EXPECT_FALSE(connection->makeCallTo(QStringLiteral("+49891234567")));
    EXPECT_FALSE(connection->clearCall());
    ASSERT_TRUE(recorder->waitFor(KVLoginSuccessfulNotification, 2));
    connection->systemWillSleep();
    connection->systemWokeUp();
    EXPECT_TRUE(recorder->waitFor(KVLoginSuccessfulNotification, 3));
    // A refused request is never sent later. None of the three links received a MakeCall.
    for (int client = 1; client <= 3; ++client)
        for (const QString& request : sim.requestsOfClient(client))
            EXPECT_FALSE(request.startsWith(QLatin1String("MakeCall"))) << request.toStdString();
}
