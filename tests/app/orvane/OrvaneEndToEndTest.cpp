// orvane --headless against a real orvane-pbx-sim and a vCard folder: the
// simulator is driven through its control port, and what the caller display
// shows is read from orvane's standard output.

#include "support/SmallTmpfs.h"
#include "support/TestEnvironment.h"
#include "support/TestService.h"

#include "KVFoundation/UserDefaults.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDir>
#include <QElapsedTimer>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;

// Texts in failure messages.
std::ostream& operator<<(std::ostream& stream, const QString& text)
{
    // Lets a QString or a QStringList follow << in a GoogleTest failure message. A list prints one
    // entry per line.
    return stream << text.toStdString();
}
std::ostream& operator<<(std::ostream& stream, const QStringList& lines)
{
    return stream << lines.join(u'\n').toStdString();
}

namespace {

// Reads a child's standard output line by line.
class LineReader
{
public:
    // Keeps only the pointer, so the process must outlive the reader. In both classes below the
    // reader is declared after its process for that reason.
    explicit LineReader(QProcess* process) : m_process(process) { }
    // Every complete line so far.
    const QStringList& lines()
    {
        // Appends whatever output is available now and cuts it at each '\n'. For example, pending
        // "ab\ncd" adds "ab" and keeps "cd" until its newline arrives. Standard output must not be
        // read anywhere else, or those bytes are lost to the reader.
        m_pending += m_process->readAllStandardOutput();
        qsizetype end = 0;
        while ((end = m_pending.indexOf('\n')) >= 0) {
            m_lines << QString::fromUtf8(m_pending.left(end));
            m_pending.remove(0, end + 1);
        }
        return m_lines;
    }

private:
    QProcess* m_process;
    QByteArray m_pending;
    QStringList m_lines;
};

// orvane-pbx-sim on free ports, taking commands on its control port.
class Simulator
{
public:
    // Port 0 for both the telephony port and the control port lets the simulator pick free ports.
    // It prints them, and the constructor parses them from those lines.
    explicit Simulator(const QStringList& extraArguments = {})
    {
        m_process.start(OrvaneTest::programPath(QStringLiteral("orvane-pbx-sim")),
            QStringList { QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--control-port"),
                QStringLiteral("0"), QStringLiteral("--no-stdin") }
                + extraArguments);
        static const QRegularExpression listening(QStringLiteral("^listening on 127\\.0\\.0\\.1:(\\d+)$"));
        static const QRegularExpression control(QStringLiteral("^control on 127\\.0\\.0\\.1:(\\d+)$"));
        OrvaneTest::waitFor([&] {
            for (const QString& line : m_output.lines()) {
                // Both patterns are checked against every line seen so far on each poll. The wait
                // ends once both ports are non-zero.
                if (const auto m = listening.match(line); m.hasMatch())
                    port = quint16(m.captured(1).toUInt());
                if (const auto m = control.match(line); m.hasMatch())
                    m_controlPort = quint16(m.captured(1).toUInt());
            }
            return port != 0 && m_controlPort != 0;
        });
        // The control connection blocks for up to 5 s. Every command below goes over this one
        // socket.
        m_control.connectToHost(QStringLiteral("127.0.0.1"), m_controlPort);
        m_control.waitForConnected(5000);
    }
    ~Simulator()
    {
        m_process.kill();
        m_process.waitForFinished(3000);
    }

    // Sends one command and waits for its answer; answers whether it was "ok".
    bool command(const QString& text)
    {
        // One command per line. The answer counts as complete at its first newline, and it
        // succeeds only when it begins with "ok".
        m_control.write(text.toUtf8() + '\n');
        m_control.flush();
        QByteArray answer;
        OrvaneTest::waitFor([&] {
            answer += m_control.readAll();
            return answer.contains('\n');
        });
        return answer.startsWith("ok");
    }
    // Searches all output so far, joined with newlines, so it also finds lines printed before this
    // call.
    bool sawLine(const QString& fragment) { return m_output.lines().join(u'\n').contains(fragment); }
    // The index of the first report line that contains the fragment, or -1.
    qsizetype lineIndex(const QString& fragment)
    {
        // Lets a test check the order of protocol messages by comparing the indices of their first
        // occurrences.
        const QStringList& lines = m_output.lines();
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (lines.at(i).contains(fragment))
                return i;
        return -1;
    }
    int countLines(const QString& fragment)
    {
        int count = 0;
        for (const QString& line : m_output.lines())
            count += line.contains(fragment) ? 1 : 0;
        return count;
    }

    // The telephony port parsed from the simulator's output. Tests pass it to the settings of each
    // instance.
    quint16 port = 0;

private:
    QProcess m_process;
    // Initialized after m_process because it is declared after it.
    LineReader m_output { &m_process };
    quint16 m_controlPort = 0;
    QTcpSocket m_control;
};

// orvane --headless with a settings file that names one Telbrix line to the
// simulator (+49 30 1234, extension 201) and the test's vCard folder.
class Orvane
{
public:
    // Without a session bus of its own in `environment`, the instance gets
    // none (so it never meets another test's instance). An empty value in
    // `environment` removes the variable.
    Orvane(quint16 pbxPort, const QStringList& arguments = {}, const QMap<QString, QString>& environment = {},
        bool headless = true)
    {
        // Each instance has its own temporary folder for its settings, logs and data, so instances
        // in the same test do not share files.
        const QString settingsFile = m_folder.filePath(QStringLiteral("org.orvane.Orvane.plist"));
        UserDefaults settings(settingsFile);
        const QVariantMap configuration {
            { QStringLiteral("connectionID"), QStringLiteral("5E7E0000-0000-4000-8000-000000000201") },
            { QStringLiteral("name"), QStringLiteral("Test PBX") },
            { QStringLiteral("isActive"), QStringLiteral("YES") },
            { QStringLiteral("server"), QStringLiteral("127.0.0.1") },
            { QStringLiteral("port"), QString::number(pbxPort) },
            { QStringLiteral("countryCode"), QStringLiteral("49") },
            { QStringLiteral("areaCode"), QStringLiteral("30") },
            { QStringLiteral("companyCode"), QStringLiteral("1234") },
            { QStringLiteral("deviceCode"), QStringLiteral("201") },
            { QStringLiteral("localCallPrefix"), QStringLiteral("0") },
            { QStringLiteral("longDistanceCallPrefix"), QStringLiteral("0") },
            { QStringLiteral("internationalCallPrefix"), QStringLiteral("00") },
        };
        settings.setObject(QVariantList { QVariantMap { { QStringLiteral("pluginIdentifier"),
                                                            QStringLiteral("org.orvane.plugin.telbrix") },
                               { QStringLiteral("configuration"), configuration } } },
            QStringLiteral("ConnectionDescription"));
        // Points the address book at the test data's contacts folder, which is where the card
        // lookups in these tests come from.
        settings.setObject(QStringList { OrvaneTest::dataPath(QStringLiteral("app/orvane/contacts")) },
            QStringLiteral("AddressBookPaths"));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ORVANE_DEFAULTS_FILE"), settingsFile);
        env.insert(QStringLiteral("XDG_STATE_HOME"), m_folder.filePath(QStringLiteral("state")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_folder.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
            QStringLiteral("unix:path=") + m_folder.filePath(QStringLiteral("no-bus")));
        // Applied last, so these values override the defaults above. For example, an empty DISPLAY
        // removes the variable altogether.
        for (auto it = environment.begin(); it != environment.end(); ++it) {
            if (it.value().isEmpty())
                env.remove(it.key());
            else
                env.insert(it.key(), it.value());
        }
        m_process.setProcessEnvironment(env);
        // --headless comes first when headless is true, followed by the caller's arguments.
        m_process.start(OrvaneTest::programPath(QStringLiteral("orvane")),
            (headless ? QStringList { QStringLiteral("--headless") } : QStringList()) + arguments);
    }
    ~Orvane()
    {
        // Sends SIGTERM, then kills the process if it has not ended within 5 s.
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
    }

    // Every line on standard output so far.
    const QStringList& lines() { return m_output.lines(); }
    // Only the lines that begin with "CALLER " are kept, in output order.
    QStringList callerLines()
    {
        QStringList result;
        for (const QString& line : m_output.lines())
            if (line.startsWith(QLatin1String("CALLER ")))
                result << line;
        return result;
    }
    // Waits for a CALLER line (after the first `skip` ones) that contains the fragment.
    bool waitForCaller(const QString& fragment, qsizetype skip = 0)
    {
        // Skipping lets a test look only at lines that arrived after it noted the count. The
        // joined text is polled for up to 10 s.
        return OrvaneTest::waitFor(
            [&] { return callerLines().mid(skip).join(u'\n').contains(fragment); }, 10s);
    }
    // The whole log of this run.
    QString log() const
    {
        // Reads all files in the logs folder anew on each call. The result is empty when no log
        // was written.
        QString text;
        QDir logs(m_folder.filePath(QStringLiteral("state/orvane/logs")));
        for (const QString& name : logs.entryList(QDir::Files)) {
            QFile file(logs.filePath(name));
            if (file.open(QIODevice::ReadOnly))
                text += QString::fromUtf8(file.readAll());
        }
        return text;
    }
    QProcess& process() { return m_process; }
    // Waits for the end; answers the exit status, -1 when it did not end.
    int exitCode()
    {
        // Returns -1 on a crash as well as on a timeout, because only a normal exit gives the real
        // code.
        return m_process.waitForFinished(15000) && m_process.exitStatus() == QProcess::NormalExit
            ? m_process.exitCode()
            : -1;
    }
    // Reads the error output collected so far. A second call returns only what arrived after the
    // first.
    QString standardError() { return QString::fromLocal8Bit(m_process.readAllStandardError()); }
    QStringList logFiles() const
    {
        return QDir(m_folder.filePath(QStringLiteral("state/orvane/logs"))).entryList(QDir::Files);
    }
    QString dataFile(const QString& name) const
    {
        QFile file(m_folder.filePath(QStringLiteral("data/orvane/") + name));
        // Empty when the file in the data folder does not exist yet.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // Ends it as the desktop session does (SIGTERM) and waits.
    bool terminate()
    {
        m_process.terminate();
        return m_process.waitForFinished(10000);
    }

private:
    QTemporaryDir m_folder;
    QProcess m_process;
    LineReader m_output { &m_process };
};

bool waitForMonitor(Simulator& pbx)
{
    // True once the simulator answers ok to wait-monitor for extension 201, the line's device.
    // Tests use it as "the line is up".
    return pbx.command(QStringLiteral("wait-monitor 201"));
}

// The fields a card match adds. The number follows, so a check with this text ignores the number's
// format.
const QString kAnna = QStringLiteral("name=Anna Becker organization=Becker & Partner number=");

} // namespace

TEST(OrvaneEndToEnd, IncomingCallsShowTheCardOrThePlaceholder)
{
    Simulator pbx;
    // Short display times: a line's block must be gone before its next call shows.
    Orvane orvane(pbx.port, { QStringLiteral("-CallerIDDuration"), QStringLiteral("0.5") });
    ASSERT_TRUE(waitForMonitor(pbx));

    // A card's number: first the placeholder, then the card (address book priority).
    ASSERT_TRUE(pbx.command(QStringLiteral("incoming 00301234567 201")));
    // Waits for the card line, which comes after the placeholder line.
    ASSERT_TRUE(orvane.waitForCaller(kAnna)) << orvane.callerLines();
    const QStringList first = orvane.callerLines();
    // The first line is the placeholder and the last is the card, so the lookup replaces an
    // already shown caller.
    EXPECT_TRUE(
        first.first().startsWith(QLatin1String("CALLER uid=0000 name=unknown caller organization= number=")))
        << first;
    EXPECT_TRUE(first.last().endsWith(QLatin1String(" connection=Test PBX"))) << first;
    EXPECT_TRUE(first.last().startsWith(QLatin1String("CALLER uid=0000 ") + kAnna)) << first;
    ASSERT_TRUE(pbx.command(QStringLiteral("hangup")));
    // Two and a half seconds is five times the 0.5 s display time set above.
    QTest::qWait(2500);

    struct Case
    {
        const char* command;
        const char* expected;
    };
    // A number with no card shows only the placeholder. A raw Delivered event with an empty
    // calling device shows the "caller not signalled" text.
    const Case cases[] = {
        { "incoming 00899988770 201", "CALLER uid=0000 name=unknown caller organization= number=" },
        { "raw Delivered 201 77 201 \"\" 201 newCall",
            "CALLER uid=0000 name=caller not signalled organization= number= connection=Test PBX" },
    };
    for (const Case& c : cases) {
        const qsizetype before = orvane.callerLines().size();
        ASSERT_TRUE(pbx.command(QString::fromUtf8(c.command)));
        ASSERT_TRUE(orvane.waitForCaller(QString::fromUtf8(c.expected), before))
            << c.command << orvane.callerLines();
        // Exactly one new line: no card line follows these placeholders.
        EXPECT_EQ(orvane.callerLines().size(), before + 1) << orvane.callerLines();
        // A raw event is no call of the simulator's: nothing to hang up.
        if (!QByteArray(c.command).startsWith("raw")) {
            ASSERT_TRUE(pbx.command(QStringLiteral("hangup")));
            QTest::qWait(2500);
        }
    }
}

TEST(OrvaneEndToEnd, ANewCallerIsShownWhileTheLastCallersBlockIsStillOnShow)
{
    Simulator pbx;
    // The next call comes 2.5 s after the hang-up, so it arrives while the last caller's block is
    // still shown.
    Orvane orvane(pbx.port); // the default display time of 5 seconds
    ASSERT_TRUE(waitForMonitor(pbx));
    ASSERT_TRUE(pbx.command(QStringLiteral("incoming 00301234567 201")));
    ASSERT_TRUE(orvane.waitForCaller(kAnna)) << orvane.callerLines();
    ASSERT_TRUE(pbx.command(QStringLiteral("hangup")));
    QTest::qWait(2500);

    const qsizetype before = orvane.callerLines().size();
    ASSERT_TRUE(pbx.command(QStringLiteral("incoming 00899988770 201")));
    // The new placeholder must appear even though the earlier block has not ended yet.
    EXPECT_TRUE(orvane.waitForCaller(QStringLiteral("name=unknown caller organization= number=0899988770"), before))
        << orvane.callerLines();
}

// The caller is in none of the vCard folders, only in a book of the desktop's
// address-book service (Evolution Data Server) on orvane's session bus.
TEST(OrvaneEndToEnd, ACallerOnlyInTheDesktopAddressBookIsShownWithNameAndPhoto)
{
    // Starts the address-book service on a bus of its own. A book is created there, and the cards
    // from colleagues.vcf are added to it.
    TestService eds(QStringLiteral("eds.sh"));
    ASSERT_TRUE(eds.start()) << eds.errorText();
    const QString book = eds.run({ QStringLiteral("book"), QStringLiteral("Colleagues") }).value_or(QString()).trimmed();
    ASSERT_FALSE(book.isEmpty()) << eds.errorText();
    ASSERT_TRUE(eds.run({ QStringLiteral("add"), book, OrvaneTest::dataPath(QStringLiteral("eds/colleagues.vcf")) }))
        << eds.errorText();

    Simulator pbx;
    // Passing the service's bus address gives the application that bus, which is the only place
    // the caller can be found.
    Orvane orvane(pbx.port, {}, { { QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), eds.value("DBUS_SESSION_BUS_ADDRESS") } });
    ASSERT_TRUE(waitForMonitor(pbx));
    ASSERT_TRUE(pbx.command(QStringLiteral("incoming 00301234501 201")));
    // photo=8x6 comes from the card's picture in the desktop book, so the photo as well as the
    // name must come through.
    EXPECT_TRUE(orvane.waitForCaller(QStringLiteral(
        "name=Nina National organization=Acme Tools number=030 1234501 photo=8x6 connection=Test PBX")))
        << orvane.callerLines() << orvane.log();
}

TEST(OrvaneEndToEnd, AnOutageOneSecondAfterAStatusMessageIsReported)
{
    Simulator pbx;
    Orvane orvane(pbx.port);
    ASSERT_TRUE(waitForMonitor(pbx));
    // Recomputed on each call, so the counts below grow as new STATUS lines arrive.
    const auto statusLines = [&] { return orvane.lines().filter(QRegularExpression(QStringLiteral("^STATUS "))); };
    const auto dropAndRefuse = [&] {
        // With &&, drop is sent only after refuse on was accepted, so the reconnect attempts that
        // follow are refused.
        return pbx.command(QStringLiteral("refuse on")) && pbx.command(QStringLiteral("drop"));
    };

    // The line stays down past its grace period, then comes back: two messages.
    ASSERT_TRUE(dropAndRefuse());
    // One STATUS line appears only after the line has stayed down past its grace period.
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return statusLines().size() == 1; }, 15s)) << orvane.lines();
    ASSERT_TRUE(pbx.command(QStringLiteral("refuse off")));
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return statusLines().size() == 2; }, 15s)) << orvane.lines();
    EXPECT_EQ(statusLines().last(), QStringLiteral("STATUS Orvane: / Test PBX is connected."));

    // One second later it drops again and stays down: reported as well.
    QTest::qWait(1000);
    ASSERT_TRUE(dropAndRefuse());
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return statusLines().size() == 3; }, 15s)) << orvane.lines();
    // The third message can say either "could not be connected" or "is no longer connected", so
    // the test does not depend on which step the outage is noticed in.
    EXPECT_TRUE(statusLines().last().contains(QRegularExpression(
        QStringLiteral("Test PBX (could not be connected|is no longer connected)\\.$"))))
        << statusLines().last();
}

TEST(OrvaneEndToEnd, ALinkGivenAtStartIsDialledCountedAndRemembered)
{
    Simulator pbx;
    // A tel link given at start. The log shows it dialled as +4989123456 without its separators.
    Orvane orvane(pbx.port, { QStringLiteral("TEL:+49-89-123456") });
    ASSERT_TRUE(OrvaneTest::waitFor(
        [&] { return orvane.log().contains(QLatin1String("calling +4989123456 on Test PBX")); }, 10s))
        << orvane.log();
    EXPECT_TRUE(OrvaneTest::waitFor([&] { return pbx.sawLine(QStringLiteral("MakeCall")); }, 5s));

    // Saved when the session ends it: the call's points and the call history.
    ASSERT_TRUE(orvane.terminate());
    // The dialled number gets 10000 in the points file, which is only written once the process has
    // ended.
    const QString points = orvane.dataFile(QStringLiteral("CallTrackerPoints.plist"));
    EXPECT_TRUE(points.contains(QRegularExpression(
        QStringLiteral("<key>\\+4989123456</key>\\s*<integer>10000</integer>"))))
        << points;
    EXPECT_TRUE(orvane.dataFile(QStringLiteral("CalledContacts30.data")).contains(QLatin1String("+4989123456")));
}

TEST(OrvaneEndToEnd, WithoutADisplayItSaysSoInOneLineAndExits)
{
    struct Case
    {
        const char* display;
        const char* message;
    };
    // The first case has no DISPLAY at all; the second names a display that does not exist.
    // WAYLAND_DISPLAY and QT_QPA_PLATFORM are removed in both cases. Port 0 and headless false,
    // because no simulator is needed.
    const Case cases[] = {
        { "", "orvane: cannot open the display (DISPLAY and WAYLAND_DISPLAY are not set); use --headless\n" },
        { ":97", "orvane: cannot open the display \":97\"; use --headless\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.display);
        Orvane orvane(0, { QStringLiteral("tel:+4930123456") },
            { { QStringLiteral("DISPLAY"), QString::fromUtf8(c.display) },
                { QStringLiteral("WAYLAND_DISPLAY"), QString() }, { QStringLiteral("QT_QPA_PLATFORM"), QString() } },
            false);
        // Exit code 1 and exactly the one line shown, including its final newline, on standard
        // error.
        EXPECT_EQ(orvane.exitCode(), 1);
        EXPECT_EQ(orvane.standardError(), QString::fromUtf8(c.message));
    }
}

TEST(OrvaneEndToEnd, CallsThatAreNotForTheUserShowNothing)
{
    Simulator pbx;
    // Turns off pop-ups for transferred calls through the argument domain.
    Orvane orvane(
        pbx.port, { QStringLiteral("-DisableScreenPopupForTransferredCalls"), QStringLiteral("YES") });
    ASSERT_TRUE(waitForMonitor(pbx));

    // Another extension rings, and a call is handed over while pop-ups for
    // transferred calls are off; only the call queued at the user's own
    // device after them shows.
    ASSERT_TRUE(pbx.command(QStringLiteral("incoming 00301234567 202")));
    // The call to extension 202 and the transferred call are each hung up, so only the queued
    // call's event follows them.
    ASSERT_TRUE(pbx.command(QStringLiteral("hangup")));
    ASSERT_TRUE(pbx.command(QStringLiteral("transfer-in 00301234567 202 201")));
    ASSERT_TRUE(pbx.command(QStringLiteral("hangup")));
    // A raw Queued event at the user's own device 201.
    ASSERT_TRUE(pbx.command(QStringLiteral("raw Queued 201 9 201 00301234567 201 1 201 newCall")));
    ASSERT_TRUE(orvane.waitForCaller(kAnna)) << orvane.callerLines();
    const QStringList lines = orvane.callerLines();
    // Exactly two lines, the placeholder and then the card for the queued call. Neither earlier
    // call added one.
    ASSERT_EQ(lines.size(), 2) << lines;
    EXPECT_TRUE(lines[0].contains(QLatin1String("name=unknown caller"))) << lines;
}

TEST(OrvaneEndToEnd, ARefusedLoginShowsOneAlertAndTheLineComesBackByItself)
{
    // A PBX that refuses sessions while it restarts.
    Simulator pbx({ QStringLiteral("--session-answer"), QStringLiteral("fail") });
    // The simulator refuses every session answer, so the login fails and the application keeps
    // retrying.
    Orvane orvane(pbx.port);
    ASSERT_TRUE(OrvaneTest::waitFor(
        [&] { return orvane.log().contains(QLatin1String("Login to telephony server failed")); }, 10s))
        << orvane.log();
    EXPECT_TRUE(orvane.log().contains(QLatin1String("could not login to your telephony server")))
        << orvane.log();
    // Orvane keeps trying with the reconnect delays: 0.25, 0.25, 0.5, ... s.
    ASSERT_TRUE(
        OrvaneTest::waitFor([&] { return pbx.countLines(QStringLiteral(" connected from ")) >= 4; }, 10s));
    // Once sessions are answered again, the line comes back without a restart.
    ASSERT_TRUE(pbx.command(QStringLiteral("session-answer ok")));
    EXPECT_TRUE(waitForMonitor(pbx)) << orvane.log();
    // Exactly one alert, although at least four logins failed.
    EXPECT_EQ(orvane.log().count(QLatin1String("ALERT: Login failed")), 1) << orvane.log();
}

TEST(OrvaneEndToEnd, ALinkAtStartIsDialledOnlyAfterTheLateSessionAnswer)
{
    // The simulator delays its session answer by 2 s, so the dial request has to wait for it.
    Simulator pbx({ QStringLiteral("--session-delay"), QStringLiteral("2000") });
    Orvane orvane(pbx.port, { QStringLiteral("tel:+49-89-1234567") });
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return pbx.sawLine(QStringLiteral("recv 1 MakeCall 201 ")); }, 15s))
        << orvane.log();
    // Each index is the first occurrence. The expectation needs session < answer < monitor < call,
    // and -1 for any of them fails it.
    const qsizetype session = pbx.lineIndex(QStringLiteral("recv 1 STLI"));
    const qsizetype answer = pbx.lineIndex(QStringLiteral("send 1 error_ind SUCCESS STLI"));
    const qsizetype monitor = pbx.lineIndex(QStringLiteral("recv 1 MonitorStart 201"));
    const qsizetype call = pbx.lineIndex(QStringLiteral("recv 1 MakeCall 201 "));
    EXPECT_TRUE(session >= 0 && session < answer && answer < monitor && monitor < call)
        << session << ' ' << answer << ' ' << monitor << ' ' << call;
    EXPECT_FALSE(pbx.sawLine(QStringLiteral("noSession")));
    // Exactly three requests on connection 1: the session, the monitor start and the MakeCall.
    EXPECT_EQ(pbx.countLines(QStringLiteral("recv 1 ")), 3);
}

// A private session bus for the D-Bus name of one test, without service
// activation (nothing else is started on it).
class SessionBus
{
public:
    // The config allows owning any name and sending to any destination, and it listens only on a
    // socket in the temporary folder. The daemon's first output line is its address.
    SessionBus()
    {
        QFile config(m_folder.filePath(QStringLiteral("bus.conf")));
        if (config.open(QIODevice::WriteOnly)) {
            config.write("<busconfig><type>session</type><listen>unix:path="
                + QFile::encodeName(m_folder.filePath(QStringLiteral("bus.sock")))
                + "</listen><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                  "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
            config.close();
        }
        m_daemon.start(QStringLiteral("dbus-daemon"),
            { QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                QStringLiteral("--print-address=1") });
        // The wait is up to 5 s. If no line arrives, the address stays empty, and the tests assert
        // on that.
        OrvaneTest::waitFor([&] { return m_daemon.canReadLine(); }, 5s);
        address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    ~SessionBus()
    {
        m_daemon.kill();
        m_daemon.waitForFinished(3000);
    }
    QString address;

private:
    QTemporaryDir m_folder;
    QProcess m_daemon;
};

TEST(OrvaneEndToEnd, ASecondStartHandsOverToTheFirstWithoutALogOfItsOwn)
{
    SessionBus bus;
    ASSERT_FALSE(bus.address.isEmpty());
    const QMap<QString, QString> environment { { QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address } };
    Simulator pbx;
    // The first instance owns the application's name on this private bus. Every later start here
    // uses the same bus.
    Orvane first(pbx.port, {}, environment);
    ASSERT_TRUE(waitForMonitor(pbx));

    // A link from a contact card: the name's digits are not dialled.
    Orvane withLink(pbx.port, { QStringLiteral("orvane:Flat%202%20Meier:%20+4989123456") }, environment);
    // The start with the link hands over and exits 0. The dialling then happens in the first
    // instance, which logs the number without the name's digits.
    EXPECT_EQ(withLink.exitCode(), 0) << withLink.standardError();
    EXPECT_TRUE(OrvaneTest::waitFor([&] { return pbx.sawLine(QStringLiteral("MakeCall")); }, 5s));
    EXPECT_TRUE(OrvaneTest::waitFor(
        [&] { return first.log().contains(QLatin1String("calling +4989123456 on Test PBX")); }, 5s))
        << first.log();

    // Launched again from the desktop menu (no display needed to hand over):
    // the running instance comes forward.
    QMap<QString, QString> noDisplay = environment;
    // Empty values remove both display variables, so the relaunch cannot open a display and can
    // only hand over.
    noDisplay.insert(QStringLiteral("DISPLAY"), QString());
    noDisplay.insert(QStringLiteral("WAYLAND_DISPLAY"), QString());
    Orvane relaunch(pbx.port, {}, noDisplay, false);
    EXPECT_EQ(relaunch.exitCode(), 0) << relaunch.standardError();
    EXPECT_TRUE(OrvaneTest::waitFor(
        [&] { return first.log().contains(QLatin1String("brought forward by another launch")); }, 5s));

    // A headless start is refused and says why.
    Orvane headless(pbx.port, {}, environment);
    // The headless start refuses with exit code 1 and names the running process.
    EXPECT_EQ(headless.exitCode(), 1);
    EXPECT_TRUE(headless.standardError().contains(QLatin1String("Orvane is already running (process ")));

    // None of them wrote a log, and only the first is on the line.
    for (Orvane* start : { &withLink, &relaunch, &headless })
        EXPECT_TRUE(start->logFiles().isEmpty()) << start->logFiles().join(u' ');
    // The simulator saw exactly one connection, the first instance's, so none of the refused
    // starts reached the line.
    EXPECT_EQ(pbx.countLines(QStringLiteral(" connected from ")), 1);

    // Asked for explicitly, a second instance runs (without a display nobody
    // can be asked).
    Orvane second(pbx.port, { QStringLiteral("--new-instance") }, environment);
    // With --new-instance the start runs beside the first one, and the first keeps running.
    EXPECT_TRUE(OrvaneTest::waitFor(
        [&] { return second.log().contains(QLatin1String("=== running second instance ===")); }, 10s))
        << second.log();
    EXPECT_EQ(first.process().state(), QProcess::Running);
}

TEST(OrvaneEndToEnd, ACompanionProductThatMustNotRunAlongsideEndsTheStart)
{
    SessionBus bus;
    ASSERT_FALSE(bus.address.isEmpty());
    // Fennick's name on the bus, held by a small process of the test's own.
    QProcess fennick;
    // A small process requests the companion product's bus name on the test bus. It prints "owned"
    // once that request returns and holds the name for 60 s.
    fennick.start(QStringLiteral("/usr/bin/python3"),
        { QStringLiteral("-c"),
            QStringLiteral("import dbus, sys, time\n"
                           "bus = dbus.bus.BusConnection(sys.argv[1])\n"
                           "bus.request_name('org.fennick.Fennick')\n"
                           "print('owned', flush=True)\n"
                           "time.sleep(60)\n"),
            bus.address });
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return fennick.canReadLine(); }, 10s)) << fennick.readAllStandardError().constData();

    Simulator pbx;
    Orvane orvane(pbx.port, {}, { { QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address } });
    // The start ends with exit code 1, explains why on standard error and in its log, and never
    // connects to the simulator.
    EXPECT_EQ(orvane.exitCode(), 1);
    EXPECT_TRUE(orvane.standardError().contains(QLatin1String("cannot run at the same time as Fennick")));
    EXPECT_TRUE(orvane.log().contains(QLatin1String("Fennick is running"))) << orvane.log();
    EXPECT_TRUE(orvane.log().contains(QLatin1String(
        "Orvane cannot run at the same time as Fennick. Please quit Fennick before starting Orvane")))
        << orvane.log();
    EXPECT_EQ(pbx.countLines(QStringLiteral(" connected from ")), 0);
    fennick.kill();
    fennick.waitForFinished(3000);
}

TEST(OrvaneEndToEnd, SleepDisconnectsTheLineAndWakeReconnectsIt)
{
    // Skipped without a system bus, because the sleep signal comes from a mock service on that
    // bus.
    if (qEnvironmentVariableIsEmpty("DBUS_SYSTEM_BUS_ADDRESS"))
        GTEST_SKIP() << "needs the logind mock (scripts/test starts it)";
    Simulator pbx;
    Orvane orvane(pbx.port);
    ASSERT_TRUE(waitForMonitor(pbx));
    // Emits PrepareForSleep through the mock's EmitSignal with a single boolean: true before
    // sleep, false on wake.
    const auto prepareForSleep = [](bool sleeping) {
        return QProcess::execute(QStringLiteral("gdbus"),
            { QStringLiteral("call"), QStringLiteral("--system"), QStringLiteral("-d"),
                QStringLiteral("org.freedesktop.login1"), QStringLiteral("-o"),
                QStringLiteral("/org/freedesktop/login1"), QStringLiteral("-m"),
                QStringLiteral("org.freedesktop.DBus.Mock.EmitSignal"),
                QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"),
                QStringLiteral("b"), sleeping ? QStringLiteral("[<true>]") : QStringLiteral("[<false>]") });
    };
    ASSERT_EQ(prepareForSleep(true), 0);
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return pbx.countLines(QStringLiteral(" closed")) == 1; }, 10s))
        << orvane.log();
    // 1.5 s after the close there is still only one connection, so nothing reconnects while
    // asleep.
    QTest::qWait(1500);
    EXPECT_EQ(pbx.countLines(QStringLiteral(" connected from ")), 1);

    ASSERT_EQ(prepareForSleep(false), 0);
    // After wake, a second connection arrives, and the line is monitored again.
    EXPECT_TRUE(
        OrvaneTest::waitFor([&] { return pbx.countLines(QStringLiteral(" connected from ")) == 2; }, 10s))
        << orvane.log();
    EXPECT_TRUE(waitForMonitor(pbx));
    EXPECT_TRUE(orvane.log().contains(QLatin1String("system will sleep")));
    EXPECT_TRUE(orvane.log().contains(QLatin1String("system woke up")));
}

TEST(OrvaneEndToEnd, ServerErrorsShowThePanelUnlessTheyBeginWithASuppressedText)
{
    struct Case
    {
        QStringList arguments;
        bool panelShown;
    };
    // Without arguments the panel shows. With error_ind among the suppressed texts it does not,
    // because the error text begins with that word.
    const Case cases[] = {
        { {}, true },
        { { QStringLiteral("-SuppressedErrorMessages"), QStringLiteral("error_ind") }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        Simulator pbx;
        Orvane orvane(pbx.port, c.arguments);
        ASSERT_TRUE(waitForMonitor(pbx));
        // A raw error indication for a failed MakeCall, sent without any call having been made.
        ASSERT_TRUE(pbx.command(QStringLiteral("raw error_ind FAILURE MakeCall invalidCalledDevice")));
        // Without a display the error panel is a log line.
        const auto panelShown = [&] {
            return orvane.log().contains(QLatin1String("telephone system error: error_ind FAILURE MakeCall"));
        };
        if (c.panelShown) {
            EXPECT_TRUE(OrvaneTest::waitFor(panelShown, 5s)) << orvane.log();
        } else {
            // Waits for the logged response first, then 300 ms more, so a missing panel line is
            // not just a late one.
            ASSERT_TRUE(OrvaneTest::waitFor(
                [&] { return orvane.log().contains(QLatin1String("response=error_ind FAILURE MakeCall")); },
                5s))
                << orvane.log();
            QTest::qWait(300);
            EXPECT_FALSE(panelShown()) << orvane.log();
        }
    }
}

TEST(OrvaneEndToEnd, TheHeadlessDemoPlaysItsCallersInOrderAndEnds)
{
    QTemporaryDir folder;
    QProcess demo;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_STATE_HOME"), folder.filePath(QStringLiteral("state")));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
        QStringLiteral("unix:path=") + folder.filePath(QStringLiteral("no-bus")));
    demo.setProcessEnvironment(environment);
    demo.start(OrvaneTest::programPath(QStringLiteral("orvane")),
        { QStringLiteral("--demo"), QStringLiteral("--headless") });
    // The demo must end by itself within 90 s, with a normal exit and code 0.
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return demo.state() == QProcess::NotRunning; }, 90s));
    EXPECT_EQ(demo.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(demo.exitCode(), 0);

    // Each caller: the placeholder at call start, then the card when there is one.
    const QStringList lines
        = QString::fromUtf8(demo.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    QStringList names;
    for (const QString& line : lines) {
        ASSERT_TRUE(line.startsWith(QLatin1String("CALLER ")) || line.startsWith(QLatin1String("OUTGOING ")))
            << line;
        ASSERT_TRUE(line.endsWith(QLatin1String(" connection=Demo PBX"))) << line;
        // Slices out the text between " name=" and " organization="; the 6 is the length of "
        // name=". For example, "CALLER uid=0000 name=X organization=" gives "X". OUTGOING lines
        // have no name field and are skipped.
        const qsizetype start = line.indexOf(QLatin1String(" name="));
        const qsizetype end = line.indexOf(QLatin1String(" organization="));
        if (start > 0 && end > start)
            names << line.mid(start + 6, end - start - 6);
    }
    // Five names in order, with each placeholder followed by its card when there is one.
    EXPECT_EQ(names,
        (QStringList { QStringLiteral("unknown caller"), QStringLiteral("Anna Becker"),
            QStringLiteral("unknown caller"), QStringLiteral("unknown caller"),
            QStringLiteral("Oliver Smith") }))
        << lines;
    // The outgoing call to Jonas Weber, between the second caller and the handed-over one.
    EXPECT_EQ(lines.filter(QStringLiteral("OUTGOING ")),
        QStringList { QStringLiteral("OUTGOING uid=0000 number=0401234590 connection=Demo PBX") })
        << lines;
}

TEST(OrvaneEndToEnd, ACallDuringAnOutageIsRefusedOverDBusAfterFifteenSecondsAndNeverDialledLater)
{
    SessionBus bus;
    ASSERT_FALSE(bus.address.isEmpty());
    Simulator pbx;
    // Refusing before the start means the line never connects during this test.
    ASSERT_TRUE(pbx.command(QStringLiteral("refuse on")));
    Orvane orvane(pbx.port, {}, { { QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address } });
    QDBusConnection client = QDBusConnection::connectToBus(bus.address, QStringLiteral("outage-test"));
    ASSERT_TRUE(client.isConnected());
    // Waits until the application owns its name on the test's bus, so the calls below reach it.
    ASSERT_TRUE(OrvaneTest::waitFor(
        [&] { return client.interface()->isServiceRegistered(QStringLiteral("org.orvane.Orvane")).value(); }, 10s));
    // Each call is asynchronous with a 30 s D-Bus timeout. That is longer than the 15 s the
    // application holds the call, so the answer comes from the application, not from the timeout.
    const auto call = [&](const QString& method, const QVariantList& arguments) {
        QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("org.orvane.Orvane"),
            QStringLiteral("/org/orvane/Orvane"), QStringLiteral("org.orvane.Orvane"), method);
        message.setArguments(arguments);
        return QDBusPendingCall(client.asyncCall(message, 30000));
    };

    const QDBusPendingCall hangUp = call(QStringLiteral("HangUp"), {});
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return hangUp.isFinished(); }));
    // HangUp fails without waiting, because there is no call to end.
    EXPECT_EQ(hangUp.error().name(), QStringLiteral("org.orvane.Orvane.Error.Failed"));
    QElapsedTimer waited;
    // Started just before MakeCall. The elapsed time checked below shows the refusal came only
    // after about 15 s.
    waited.start();
    QDBusPendingCall makeCall = call(QStringLiteral("MakeCall"), { QStringLiteral("+49891234567") });
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return makeCall.isFinished(); }, 25s));
    EXPECT_EQ(makeCall.error().name(), QStringLiteral("org.orvane.Orvane.Error.Failed"));
    EXPECT_EQ(makeCall.error().message(),
        QStringLiteral("The telephone connection Test PBX is not connected. Please dial again once it is connected."));
    EXPECT_GE(waited.elapsed(), 14000);
    EXPECT_TRUE(orvane.lines().contains(QStringLiteral(
        "ALERT The call to +49891234567 was not placed. / The telephone connection Test PBX was not connected "
        "within 15 seconds. Please dial again once it is connected.")))
        << orvane.lines();

    // The line returns; the dropped call stays dropped.
    ASSERT_TRUE(pbx.command(QStringLiteral("refuse off")));
    // After the line returns, the test waits 1 s more. No MakeCall may arrive, so the refused call
    // is not queued for later.
    ASSERT_TRUE(waitForMonitor(pbx));
    QTest::qWait(1000);
    EXPECT_FALSE(pbx.sawLine(QStringLiteral("MakeCall")));
    client.disconnectFromBus(QStringLiteral("outage-test"));
}

// A settings file that cannot be read: kept aside, and the user is told once
// which file, why (with the line), and that Orvane runs with defaults.
TEST(OrvaneEndToEnd, AnUnreadableSettingsFileIsKeptAsideAndReported)
{
    Simulator pbx;
    QTemporaryDir folder;
    const QString settings = folder.filePath(QStringLiteral("org.orvane.Orvane.plist"));
    const QByteArray broken = "<?xml version=\"1.0\"?>\n<plist version=\"1.0\">\n<dict><key>A</key>\n<string>x</dict>\n";
    {
        QFile file(settings);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(broken);
    }
    Orvane orvane(pbx.port, {}, { { QStringLiteral("ORVANE_DEFAULTS_FILE"), settings } });
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return !orvane.lines().filter(QStringLiteral("NOTICE ")).isEmpty(); }, 20s))
        << orvane.lines();
    const QStringList notices = orvane.lines().filter(QStringLiteral("NOTICE "));
    // Exactly one notice, even though the settings are used throughout the start.
    ASSERT_EQ(notices.size(), 1) << notices;
    for (const QString& part : { settings + QStringLiteral(" could not be read"), QStringLiteral("(line 4)"),
             QStringLiteral("It was kept as ") + settings + QStringLiteral(".broken."),
             QStringLiteral("Orvane started with the default settings.") })
        EXPECT_TRUE(notices.first().contains(part)) << part << "\n" << notices.first();
    QFile aside(settings + QStringLiteral(".broken"));
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    // The kept-aside copy is byte for byte the broken file.
    EXPECT_EQ(aside.readAll(), broken);
    // The application keeps running on the default settings.
    EXPECT_EQ(orvane.process().state(), QProcess::Running);
}

// The settings folder on a full disk: the settings the application writes at
// start cannot be saved, the file keeps what it held, and the user is told.
TEST(OrvaneEndToEnd, SettingsThatCannotBeSavedLeaveTheFileAndTellTheUser)
{
    Simulator pbx;
    SmallTmpfs disk;
    ASSERT_TRUE(disk.isMounted()) << "cannot mount a tmpfs: " << disk.error();
    const QString settings = disk.filePath(QStringLiteral("org.orvane.Orvane.plist"));
    // A setting is written while there is still space. Its bytes are then read back as the content
    // that must survive.
    ASSERT_TRUE(UserDefaults(settings).setString(QStringLiteral("NO"), QStringLiteral("TraceLDAP")));
    QFile file(settings);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    // Fills the small disk, so every write into it from here on fails.
    ASSERT_TRUE(disk.fill());

    Orvane orvane(pbx.port, {}, { { QStringLiteral("ORVANE_DEFAULTS_FILE"), settings } });
    ASSERT_TRUE(OrvaneTest::waitFor(
        [&] { return !orvane.lines().filter(QStringLiteral("NOTICE Settings could not be saved")).isEmpty(); },
        20s))
        << orvane.lines();
    // The notice carries the system's reason, "No space left on device".
    EXPECT_TRUE(orvane.lines().join(u'\n').contains(QStringLiteral("No space left on device")))
        << orvane.lines();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The settings file still holds exactly what it held before the application started.
    EXPECT_EQ(file.readAll(), before);
    EXPECT_EQ(orvane.process().state(), QProcess::Running);
}

// A name with terminal controls and a direction override reaches standard
// output escaped: no raw control character, no raw override.
TEST(OrvaneEndToEnd, HostileNamesAreEscapedInTheHeadlessOutput)
{
    Simulator pbx;
    Orvane orvane(pbx.port);
    ASSERT_TRUE(waitForMonitor(pbx));
    ASSERT_TRUE(pbx.command(QStringLiteral("incoming 00305550666 201")));
    ASSERT_TRUE(orvane.waitForCaller(QStringLiteral("Mallory"))) << orvane.callerLines();
    const QString line = orvane.callerLines().filter(QStringLiteral("Mallory")).first();
    EXPECT_TRUE(line.contains(
        QStringLiteral("name=Eve\\x1B[31m\\x07 Mallory \\u202Eyrotcerid organization=Hostile \\x1B[2J Ltd")))
        << line;
    // Every character must be at least U+0020, and neither DEL nor U+202E, so no raw control or
    // override is left anywhere in the line.
    for (const QChar c : line)
        EXPECT_TRUE(c.unicode() >= 0x20 && c.unicode() != 0x7f && c.unicode() != 0x202e) << int(c.unicode());
}

// Thousands of callers, each calling once (a busy line, or a telephone
// system gone wild): the next real caller is still found by name.
TEST(OrvaneEndToEnd, AFloodOfDistinctCallersLeavesTheLookUpWorking)
{
    QTemporaryDir folder;
    const QString scenario = folder.filePath(QStringLiteral("flood.scenario"));
    {
        QFile file(scenario);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("wait-monitor 201\n");
        // Five thousand calls from 0015552000000 to 0015552004999 (2000000 + 4999), each one hung
        // up. The last number is the one awaited below.
        for (int i = 0; i < 5000; ++i)
            file.write(QByteArray("incoming 001555") + QByteArray::number(2000000 + i) + " 201\nhangup\n");
    }
    Simulator pbx({ QStringLiteral("--scenario"), scenario });
    // A 0.1 s display time keeps each flood caller's block short.
    Orvane orvane(pbx.port, { QStringLiteral("-CallerIDDuration"), QStringLiteral("0.1") });
    // The last flood call has been sent; orvane reads the lines in order, so
    // the real caller comes after all of them.
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return pbx.sawLine(QStringLiteral("0015552004999")); }, 120s));
    // The real caller comes after the last flood call, so finding its card shows the lookup still
    // works after the flood.
    ASSERT_TRUE(pbx.command(QStringLiteral("incoming 00301234567 201")));
    EXPECT_TRUE(OrvaneTest::waitFor(
        [&] { return orvane.callerLines().join(u'\n').contains(kAnna); }, 120s))
        << orvane.callerLines().mid(orvane.callerLines().size() - 3);
    // The application is still running after the flood.
    EXPECT_EQ(orvane.process().state(), QProcess::Running);
}
