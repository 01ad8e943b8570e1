// orvane-ctl against a running orvane --headless on a private session bus,
// with a real orvane-pbx-sim behind it: every command, each exit status, and
// the interface's signals seen by a D-Bus client during a call. With the
// test display (Xvfb), a number selected by another X client is dialled by
// "orvane-ctl dial-selection", the desktop action's command.

#include "support/PbxSimProcess.h"
#include "support/PrivateSessionBus.h"
#include "support/TestEnvironment.h"

#include "KVFoundation/UserDefaults.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Set before the test main creates the application object: the X display
// when the test has one (the selection lives there), else offscreen.
const bool kOnXDisplay = [] {
    // An unset or empty ORVANE_TEST_DISPLAY leaves DISPLAY and QT_QPA_PLATFORM as they are, and
    // the selection test then skips itself.
    const QByteArray display = qgetenv("ORVANE_TEST_DISPLAY");
    if (display.isEmpty())
        return false;
    // Forcing the xcb platform makes Qt use the X server named by DISPLAY, which is where the
    // primary selection lives.
    qputenv("DISPLAY", display);
    qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}();

// A status of -1 means orvane-ctl did not finish within the wait or did not exit normally; the
// tests expect 0, 1, 2 or 64, so -1 fails them.
struct Result
{
    int status = -1;
    QString out;
    QString err;
};

// Runs orvane-ctl with the bus address (empty: the variable unset).
Result ctl(const QStringList& arguments, const QString& busAddress)
{
    // No waitForFinished here: the blocking wait would stop this process's event loop, and the
    // D-Bus signals the recorder expects would not be delivered.
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // An empty address removes the variable instead of setting it empty, so the child has no
    // session bus address at all.
    if (busAddress.isEmpty())
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    else
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
    process.setProcessEnvironment(environment);
    process.start(OrvaneTest::programPath(QStringLiteral("orvane-ctl")), arguments);
    Result result;
    // Run the event loop meanwhile: the test's own D-Bus client hears signals.
    if (!OrvaneTest::waitFor([&] { return process.state() == QProcess::NotRunning; }, 40s))
        return result;
    // A crash yields -1 rather than the meaningless exit code of a killed process.
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // Output is read only after exit; QProcess buffers both channels meanwhile.
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

// orvane (--headless unless asked otherwise) on the bus, with one Telbrix
// line to the simulator or, without one, with no line at all.
class HeadlessOrvane
{
public:
    // The settings file, state and data directories all sit in the object's own temporary folder,
    // so each orvane starts fresh and never reads or writes the user's real files.
    HeadlessOrvane(const PbxSimProcess* pbx, const QString& busAddress, bool headless = true)
    {
        const QString settingsFile = m_folder.filePath(QStringLiteral("org.orvane.Orvane.plist"));
        UserDefaults settings(settingsFile);
        // Without a simulator the list stays empty but is still written, so orvane starts with no
        // line; the refusal test depends on this.
        QVariantList lines;
        if (pbx)
            lines << pbx->connectionDescription(QStringLiteral("Test PBX"));
        settings.setObject(lines, QStringLiteral("ConnectionDescription"));
        // The contacts folder from the test data is the address book; the incoming-call test
        // expects the caller to be found there.
        settings.setObject(QStringList { OrvaneTest::dataPath(QStringLiteral("app/orvane/contacts")) },
            QStringLiteral("AddressBookPaths"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ORVANE_DEFAULTS_FILE"), settingsFile);
        env.insert(QStringLiteral("XDG_STATE_HOME"), m_folder.filePath(QStringLiteral("state")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_folder.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
        m_process.setProcessEnvironment(env);
        // headless false lets the selection test run orvane against the X display, so it reads the
        // real selection instead of an offscreen clipboard.
        m_process.start(OrvaneTest::programPath(QStringLiteral("orvane")),
            headless ? QStringList { QStringLiteral("--headless") } : QStringList());
    }
    // terminate asks orvane to quit; after 5 s it is killed so a hung process never outlives the
    // test.
    ~HeadlessOrvane()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
    }

private:
    // Declared before m_process, so it is destroyed after the process has stopped and its files
    // are no longer in use.
    QTemporaryDir m_folder;
    QProcess m_process;
};

// The methods and signals of the interface org.orvane.Orvane in an
// introspection document: "method MakeCall(in s, out b)", "signal
// CallEnded(s)" and so on, sorted (in-arguments before out-arguments).
QStringList members(const QString& xml)
{
    // Walks the XML as a stream: inInterface gates everything, and member, in and out collect one
    // method or signal until its end element.
    QStringList result;
    QXmlStreamReader reader(xml);
    // Stays true only between the start and end of the interface named org.orvane.Orvane, so
    // members of standard interfaces such as Introspectable are ignored.
    bool inInterface = false;
    QString member;
    QStringList in;
    QStringList out;
    while (!reader.atEnd()) {
        reader.readNext();
        const QString element = reader.name().toString();
        // Every interface start element sets inInterface again from its name, so a second
        // interface with another name switches collection off.
        if (reader.isStartElement() && element == QLatin1String("interface"))
            inInterface = reader.attributes().value(QLatin1String("name")) == QLatin1String("org.orvane.Orvane");
        else if (!inInterface)
            continue;
        else if (reader.isStartElement() && (element == QLatin1String("method") || element == QLatin1String("signal"))) {
            // For example "method MakeCall"; the argument lists are cleared so one member's
            // arguments never leak into the next.
            member = element + u' ' + reader.attributes().value(QLatin1String("name")).toString();
            in.clear();
            out.clear();
        } else if (reader.isStartElement() && element == QLatin1String("arg")) {
            const QString type = reader.attributes().value(QLatin1String("type")).toString();
            // Signal arguments carry no direction and are listed bare, giving "signal
            // CallEnded(s)".
            if (member.startsWith(QLatin1String("signal")))
                out << type;
            else if (reader.attributes().value(QLatin1String("direction")) == QLatin1String("out"))
                out << QStringLiteral("out ") + type;
            else
                in << QStringLiteral("in ") + type;
        } else if (reader.isEndElement() && (element == QLatin1String("method") || element == QLatin1String("signal"))) {
            // In-arguments come first whatever their order in the XML: a MakeCall with an out b
            // before an in s still yields "method MakeCall(in s, out b)".
            result << member + u'(' + (in + out).join(QLatin1String(", ")) + u')';
        } else if (reader.isEndElement() && element == QLatin1String("interface")) {
            inInterface = false;
        }
    }
    // Sorting makes the comparison independent of element order, so the installed file and the
    // live introspection can list members differently.
    result.sort();
    return result;
}

class OrvaneCtlTest : public ::testing::Test
{
protected:
    // An empty address means the private bus did not start, and nothing else in the test could
    // work.
    void SetUp() override
    {
        ASSERT_FALSE(m_bus.address().isEmpty());
        // Qt returns an existing connection when the name is already in use, so the same name must
        // be disconnected in TearDown, or the next test would reuse a connection to the previous
        // test's bus.
        m_client = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(m_bus.address(), QStringLiteral("orvane-ctl-test")));
        ASSERT_TRUE(m_client->isConnected());
    }
    void TearDown() override
    {
        // The reference held here is dropped before the named connection is closed.
        m_client.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("orvane-ctl-test"));
    }
    // Waits until Orvane owns its name and has finished starting.
    bool waitForOrvane()
    {
        // Both checks are needed: the name can be owned before start-up is done, and only then
        // does the status stop saying "not yet". Each poll runs orvane-ctl, and the whole wait is
        // limited to 20 s.
        return OrvaneTest::waitFor([&] {
            return m_client->interface()->isServiceRegistered(QStringLiteral("org.orvane.Orvane")).value()
                && !ctl({ QStringLiteral("status") }, address()).out.contains(QLatin1String("not yet"));
        }, 20s);
    }
    QString address() const { return m_bus.address(); }

    // Constructed and destroyed with each test, so every test gets its own bus and no name
    // ownership carries over.
    PrivateSessionBus m_bus;
    std::unique_ptr<QDBusConnection> m_client;
};

// A recorder of one signal of the interface, as an integration would listen.
class SignalRecorder : public QObject
{
    Q_OBJECT
public:
    // Entries are kept in arrival order; the call test compares the whole list, order included.
    QStringList seen;

public Q_SLOTS:
    void callStarted(const QString& line, const QString& direction, const QString& number)
    {
        // Fields are joined by single spaces, e.g. "CallStarted Test PBX incoming +49301234567"; a
        // line name with spaces stays readable because the line name comes first.
        seen << QStringLiteral("CallStarted %1 %2 %3").arg(line, direction, number);
    }
    void callerIdentified(const QString& line, const QString& name, const QString& organization,
        const QString& number, const QString& source)
    {
        // The organisation is set off by " / ", e.g. "Anna Becker / Becker & Partner".
        seen << QStringLiteral("CallerIdentified %1 %2 / %3 %4 %5").arg(line, name, organization, number, source);
    }
    // Records the line name only, e.g. "CallEnded Test PBX".
    void callEnded(const QString& line) { seen << QStringLiteral("CallEnded %1").arg(line); }
    void lineStatusChanged(const QString& line, const QString& status)
    {
        // Records line and status, e.g. "LineStatusChanged Test PBX idle"; the call test waits for
        // exactly this entry.
        seen << QStringLiteral("LineStatusChanged %1 %2").arg(line, status);
    }
};

} // namespace

TEST_F(OrvaneCtlTest, everyCommandReachesTheRunningOrvaneAndThePbx)
{
    // A real simulator process; the ok replies to its commands and its output lines are what the
    // checks read.
    PbxSimProcess pbx;
    ASSERT_TRUE(pbx.start());
    HeadlessOrvane orvane(&pbx, address());
    ASSERT_TRUE(waitForOrvane());
    // No call is placed until the simulator answers ok to wait-monitor 201, allowing 20 s; calls
    // placed before that point could race the line's set-up.
    ASSERT_TRUE(pbx.command(QStringLiteral("wait-monitor 201"), 20000).startsWith(QLatin1String("ok")));

    SignalRecorder recorder;
    // Subscribes one signal of the orvane object to a recorder slot; connect returns false when
    // the subscription fails, so each call is asserted.
    const auto listen = [&](const char* name, const char* slot) {
        return m_client->connect(QStringLiteral("org.orvane.Orvane"), QStringLiteral("/org/orvane/Orvane"),
            QStringLiteral("org.orvane.Orvane"), QLatin1String(name), &recorder, slot);
    };
    ASSERT_TRUE(listen("CallStarted", SLOT(callStarted(QString, QString, QString))));
    ASSERT_TRUE(listen("CallerIdentified", SLOT(callerIdentified(QString, QString, QString, QString, QString))));
    ASSERT_TRUE(listen("CallEnded", SLOT(callEnded(QString))));
    ASSERT_TRUE(listen("LineStatusChanged", SLOT(lineStatusChanged(QString, QString))));

    QProcess version;
    version.start(OrvaneTest::programPath(QStringLiteral("orvane")), { QStringLiteral("--version") });
    ASSERT_TRUE(version.waitForFinished(10000));
    const Result ctlVersion = ctl({ QStringLiteral("version") }, address());
    EXPECT_EQ(ctlVersion.status, 0) << ctlVersion.err.toStdString();
    // orvane-ctl prints only the version, e.g. "X\n", while orvane --version prints "orvane X\n",
    // hence the prefix.
    EXPECT_EQ(QStringLiteral("orvane ") + ctlVersion.out, QString::fromUtf8(version.readAllStandardOutput()));

    const Result status = ctl({ QStringLiteral("status") }, address());
    EXPECT_EQ(status.status, 0);
    // The status starts with "active" and names the configured line by its description, "Test
    // PBX".
    EXPECT_TRUE(status.out.startsWith(QLatin1String("Orvane status: active"))) << status.out.toStdString();
    EXPECT_TRUE(status.out.contains(QLatin1String("Test PBX"))) << status.out.toStdString();

    // Before any call there is no last caller.
    Result lastCaller = ctl({ QStringLiteral("last-caller") }, address());
    // Exit 0 with empty output: no caller is not an error.
    EXPECT_EQ(lastCaller.status, 0);
    EXPECT_EQ(lastCaller.out, QString());

    // An incoming call from a card in the address book, answered and ended.
    ASSERT_TRUE(pbx.command(QStringLiteral("incoming 00301234567 201")).startsWith(QLatin1String("ok")));
    // Answering only after exactly one CallerIdentified fixes where that signal falls in the
    // recorded sequence.
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return recorder.seen.filter(QStringLiteral("CallerIdentified")).size() == 1; }));
    ASSERT_TRUE(pbx.command(QStringLiteral("answer")).startsWith(QLatin1String("ok")));
    ASSERT_TRUE(pbx.command(QStringLiteral("hangup")).startsWith(QLatin1String("ok")));
    // LineStatusChanged idle is the last signal of the call, so once it is seen the whole sequence
    // has arrived and can be compared.
    ASSERT_TRUE(OrvaneTest::waitFor(
        [&] { return recorder.seen.contains(QStringLiteral("LineStatusChanged Test PBX idle")); }));
    // The simulator sends 00301234567; every signal reports it as +49301234567, and the caller
    // name and organisation come from the address-book card.
    EXPECT_EQ(recorder.seen,
        (QStringList { QStringLiteral("CallStarted Test PBX incoming +49301234567"),
            QStringLiteral("LineStatusChanged Test PBX ringing"),
            QStringLiteral("CallerIdentified Test PBX Anna Becker / Becker & Partner +49301234567 macOS Contacts"),
            QStringLiteral("LineStatusChanged Test PBX connected"), QStringLiteral("CallEnded Test PBX"),
            QStringLiteral("LineStatusChanged Test PBX idle") }));
    // last-caller prints the number of the call just ended, in the same +49 form the signals used.
    lastCaller = ctl({ QStringLiteral("last-caller") }, address());
    EXPECT_EQ(lastCaller.status, 0);
    EXPECT_EQ(lastCaller.out, QStringLiteral("+49301234567\n"));

    // A number and a link both reach the PBX as MakeCall.
    recorder.seen.clear();
    // +49 30 1234 56 is extension 56 of the user's own PBX.
    const Result dial = ctl({ QStringLiteral("dial"), QStringLiteral("+4930123456") }, address());
    EXPECT_EQ(dial.status, 0) << dial.err.toStdString();
    // The expected text holds a literal backslash and n, as the simulator prints the received
    // frame; the dialled +4930123456 reaches the PBX as 56, the extension on the own PBX.
    EXPECT_GE(pbx.waitForOutput(QStringLiteral("recv 1 MakeCall 201 56\\n")), 0) << pbx.output().join(u'\n').toStdString();
    // The outgoing call is reported with the number as given, not as the extension sent to the
    // PBX.
    EXPECT_TRUE(OrvaneTest::waitFor([&] { return recorder.seen.contains(QStringLiteral("CallStarted Test PBX outgoing +4930123456")); }))
        << recorder.seen.join(u'\n').toStdString();
    const Result hangup = ctl({ QStringLiteral("hangup") }, address());
    EXPECT_EQ(hangup.status, 0) << hangup.err.toStdString();
    // The tel: link's dashes are dropped and +49-89-1234567 reaches the PBX as 00891234567.
    const Result link = ctl({ QStringLiteral("dial"), QStringLiteral("tel:+49-89-1234567") }, address());
    EXPECT_EQ(link.status, 0) << link.err.toStdString();
    EXPECT_GE(pbx.waitForOutput(QStringLiteral("recv 1 MakeCall 201 00891234567\\n")), 0) << pbx.output().join(u'\n').toStdString();
    // This hangup and the simulator's ConnectionCleared must both succeed before the next call is
    // placed, so that call does not meet a busy line.
    ASSERT_EQ(ctl({ QStringLiteral("hangup") }, address()).status, 0);
    ASSERT_GE(pbx.waitForOutput(QStringLiteral("ConnectionCleared 201 3 201")), 0);
    // A callto: link goes through open; 030555 reaches the PBX as 0555.
    const Result open = ctl({ QStringLiteral("open"), QStringLiteral("callto:030555") }, address());
    EXPECT_EQ(open.status, 0) << open.err.toStdString();
    EXPECT_GE(pbx.waitForOutput(QStringLiteral("recv 1 MakeCall 201 0555\\n")), 0) << pbx.output().join(u'\n').toStdString();
}

TEST_F(OrvaneCtlTest, refusalsExitWithOneAndTheReason)
{
    // No simulator means orvane has no line, which the first two refusals need.
    HeadlessOrvane orvane(nullptr, address());
    ASSERT_TRUE(waitForOrvane());

    // The installed description of the interface is the one the program offers.
    QFile installed(OrvaneTest::sourceDir() + QStringLiteral("/packaging/org.orvane.Orvane.xml"));
    ASSERT_TRUE(installed.open(QIODevice::ReadOnly));
    // Introspects the live object; member names are then compared, not raw XML.
    const QDBusMessage introspection = m_client->call(QDBusMessage::createMethodCall(QStringLiteral("org.orvane.Orvane"),
        QStringLiteral("/org/orvane/Orvane"), QStringLiteral("org.freedesktop.DBus.Introspectable"),
        QStringLiteral("Introspect")));
    const QStringList offered = members(introspection.arguments().value(0).toString());
    // Twelve members are expected; changing the interface means changing this count and the
    // packaging file together.
    EXPECT_EQ(offered.size(), 12) << offered.join(u'\n').toStdString();
    // The packaged description must list exactly the same members and argument signatures as the
    // running program.
    EXPECT_EQ(members(QString::fromUtf8(installed.readAll())), offered);
    struct Case
    {
        QStringList arguments;
        const char* reason;
    };
    // Each case must exit with 1 and print its reason on stderr; the reason is matched as a
    // substring.
    const Case cases[] {
        { { QStringLiteral("dial"), QStringLiteral("+4930123456") }, "There is no telephone connection to dial on" },
        { { QStringLiteral("hangup") }, "There is no telephone connection to hang up on" },
        { { QStringLiteral("dial"), QStringLiteral("hello") }, "\"hello\" is not a telephone number" },
        { { QStringLiteral("dial"), QStringLiteral("tel:") }, "holds no telephone number" },
        { { QStringLiteral("open"), QStringLiteral("https://example.org/") }, "is not a telephone-number link" },
        // The offscreen clipboard of the headless Orvane is empty.
        { { QStringLiteral("dial-selection") }, "Pasteboard does not contain a string." },
    };
    // The loop goes on after a failed case, so one run reports every refusal that is wrong.
    for (const Case& c : cases) {
        const Result result = ctl(c.arguments, address());
        EXPECT_EQ(result.status, 1) << c.arguments.join(u' ').toStdString();
        EXPECT_TRUE(result.err.contains(QLatin1String(c.reason))) << result.err.toStdString();
    }
}

TEST_F(OrvaneCtlTest, anOrvaneThatCannotBeReachedExitsWithTwoAndWrongUsageWithSixtyFour)
{
    // Nothing owns the name on the bus.
    Result result = ctl({ QStringLiteral("status") }, address());
    // Exit 2 when the bus is reachable but nothing owns org.orvane.Orvane.
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(result.err.contains(QLatin1String("Orvane is not running"))) << result.err.toStdString();
    // No session bus at all.
    result = ctl({ QStringLiteral("last-caller") }, QStringLiteral("unix:path=/nonexistent/orvane-test-bus"));
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(result.err.contains(QLatin1String("cannot connect to the D-Bus session bus"))) << result.err.toStdString();

    // No command, an unknown command, dial without a number, and hangup with an extra argument:
    // each must exit 64 and point to --help.
    const QStringList usageErrors[] { {}, { QStringLiteral("ring") }, { QStringLiteral("dial") },
        { QStringLiteral("hangup"), QStringLiteral("now") } };
    for (const QStringList& arguments : usageErrors) {
        result = ctl(arguments, address());
        EXPECT_EQ(result.status, 64) << arguments.join(u' ').toStdString();
        EXPECT_TRUE(result.err.contains(QLatin1String("--help"))) << result.err.toStdString();
    }
    // --help is not a usage error: exit 0, text on stdout, listing dial-selection.
    result = ctl({ QStringLiteral("--help") }, address());
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(result.out.contains(QLatin1String("dial-selection"))) << result.out.toStdString();
}

TEST_F(OrvaneCtlTest, aNumberSelectedByAnotherProgramIsDialledByTheDesktopAction)
{
    // Without the X display there is no selection to own, so the test is skipped rather than
    // failed.
    if (!kOnXDisplay)
        GTEST_SKIP() << "needs the test display (scripts/test starts Xvfb)";
    PbxSimProcess pbx;
    ASSERT_TRUE(pbx.start());
    // Passing false starts orvane without --headless, so it reads the selection on the X display.
    HeadlessOrvane orvane(&pbx, address(), false);
    ASSERT_TRUE(waitForOrvane());
    ASSERT_TRUE(pbx.command(QStringLiteral("wait-monitor 201"), 20000).startsWith(QLatin1String("ok")));

    // This test owns the primary selection, as a terminal does after a
    // double click; the clipboard holds something else.
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Without selection support on this platform, setting the Selection mode would do nothing, and
    // the test would prove nothing.
    ASSERT_TRUE(clipboard->supportsSelection());
    // The clipboard holds text that is not a number, so only a read of the selection can produce
    // the expected call.
    clipboard->setText(QStringLiteral("not this"), QClipboard::Clipboard);
    // "+49 89 1234567" must reach the PBX as 00891234567, the same as the tel: link in the call
    // test.
    clipboard->setText(QStringLiteral("+49 89 1234567"), QClipboard::Selection);
    const Result dialled = ctl({ QStringLiteral("dial-selection") }, address());
    EXPECT_EQ(dialled.status, 0) << dialled.err.toStdString();
    EXPECT_GE(pbx.waitForOutput(QStringLiteral("recv 1 MakeCall 201 00891234567\\n")), 0)
        << pbx.output().join(u'\n').toStdString();
    // Both are cleared so this process no longer owns the selection or clipboard after the test.
    clipboard->clear(QClipboard::Selection);
    clipboard->clear(QClipboard::Clipboard);
}

#include "OrvaneCtlEndToEndTest.moc"
