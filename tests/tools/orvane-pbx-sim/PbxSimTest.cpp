// orvane-pbx-sim seen from outside: its help, its scenario files and what a
// client reads on a real loopback link.
#include "support/PbxSimProcess.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTemporaryFile>
#include <QTcpSocket>

namespace {

// A bare STLI client: sends request lines and reads the server's lines.
class StliClient
{
public:
    // Connects over loopback to the simulator's port. Returns false on refusal or when the
    // connection is not made within the time-out, which the refuse and stall test relies on.
    bool connectTo(quint16 port, int timeoutMs = 3000)
    {
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        return m_socket.waitForConnected(timeoutMs);
    }
    void send(const QByteArray& line)
    {
        // Adds the line feed the server expects, and flushes so the request is written at once.
        m_socket.write(line + '\n');
        m_socket.flush();
    }
    // The next line without its line feed; empty after the time-out.
    QString nextLine(int timeoutMs = 5000)
    {
        // Each poll appends whatever has arrived to m_buffer, so bytes after the first line stay
        // buffered for the next call.
        OrvaneTest::waitFor(
            [this] {
                m_buffer += m_socket.readAll();
                return m_buffer.contains('\n');
            },
            std::chrono::milliseconds(timeoutMs));
        const qsizetype end = m_buffer.indexOf('\n');
        if (end < 0)
            return QString();
        // Decoded as Latin-1, so every byte becomes one character. A carriage return before the
        // line feed would stay in the line.
        const QString line = QString::fromLatin1(m_buffer.left(end));
        m_buffer.remove(0, end + 1);
        return line;
    }
    // Lines until one starts with the prefix (that one included).
    QStringList linesUntil(const QString& prefix)
    {
        QStringList lines;
        // An empty line ends the loop just like a time-out. If no line matches, the result is
        // everything read until the time-out, which is up to 5 s per wait.
        for (QString line = nextLine(); !line.isEmpty(); line = nextLine()) {
            lines << line;
            if (line.startsWith(prefix))
                break;
        }
        return lines;
    }
    // Bytes read straight from the socket never reach m_buffer, so a later nextLine continues
    // after them, as the split test does.
    QTcpSocket& socket() { return m_socket; }

private:
    QTcpSocket m_socket;
    QByteArray m_buffer;
};

QString runForOutput(const QStringList& arguments, int* exitCode)
{
    QProcess process;
    // Merged channels, so help text and scenario errors are both found in the returned text
    // whichever stream the simulator uses.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(OrvaneTest::programPath(QStringLiteral("orvane-pbx-sim")), arguments);
    process.waitForFinished(10000);
    *exitCode = process.exitCode();
    return QString::fromUtf8(process.readAll());
}

// The session start and monitor handshake every test link needs before events arrive. A failed
// ASSERT here returns only from logIn, and the calling test carries on.
void logIn(StliClient& client, const QByteArray& device)
{
    client.send("STLI");
    ASSERT_EQ(client.nextLine(), QStringLiteral("error_ind SUCCESS STLI"));
    client.send("MonitorStart " + device);
    ASSERT_EQ(client.nextLine(), QStringLiteral("error_ind SUCCESS MonitorStart"));
    ASSERT_EQ(client.nextLine(), QStringLiteral("DeviceInformation %1 0 ()").arg(QString::fromLatin1(device)));
}

} // namespace

TEST(PbxSim, HelpDocumentsEveryScenarioCommandWithAnExample)
{
    int exitCode = -1;
    const QString help = runForOutput({QStringLiteral("--help")}, &exitCode);
    EXPECT_EQ(exitCode, 0);
    // Each scenario command and option must appear with its syntax, together with an example and a
    // note on the prefixes.
    for (const char* text : {"Scenario language", "incoming CALLER DEVICE", "queued CALLER QUEUE DEVICE", "answer [@ID]",
                             "hangup [@ID] [local]", "transfer-in CALLER BY DEVICE", "transfer-out [@ID] DESTINATION",
                             "raw TEXT", "split N TEXT", "pause MS", "drop", "refuse on|off", "stall on|off",
                             "session-answer", "session-delay MS", "fail-next REQUEST [REASON]",
                             "accept-close on|off", "Example", "--scenario", "--port", "--control-port",
                             "--session-delay", "long distance 00, international 000"})
        EXPECT_TRUE(help.contains(QLatin1String(text))) << text;
}

TEST(PbxSim, BadScenarioIsRejectedWithItsLineNumber)
{
    QTemporaryFile scenario;
    ASSERT_TRUE(scenario.open());
    scenario.write("# fine\nincoming 0301234 201\nring 201\npause\n");
    scenario.close();
    int exitCode = -1;
    const QString output =
        runForOutput({QStringLiteral("--no-stdin"), QStringLiteral("--scenario"), scenario.fileName()}, &exitCode);
    // With --no-stdin, a bad scenario makes the simulator exit with 2 instead of running.
    EXPECT_EQ(exitCode, 2);
    EXPECT_TRUE(output.contains(QStringLiteral("line 3: unknown command 'ring'"))) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("line 4: usage: pause MS"))) << output.toStdString();
}

TEST(PbxSim, ShippedDemoScenarioPlaysItsFirstCallOnceExtensionIsMonitored)
{
    PbxSimProcess sim;
    const QString demo = OrvaneTest::sourceDir() + QStringLiteral("/tools/orvane-pbx-sim/scenarios/demo.scenario");
    ASSERT_TRUE(sim.start(0, {QStringLiteral("--scenario"), demo}));
    StliClient client;
    ASSERT_TRUE(client.connectTo(sim.port()));
    logIn(client, "201");
    // The call must be delivered right after monitoring starts, so the demo scenario's first call
    // waits for extension 201 to be monitored.
    EXPECT_EQ(client.nextLine(), QStringLiteral("Delivered 201 1 201 00301234567 201 newCall"));
    EXPECT_EQ(client.nextLine(), QStringLiteral("DeviceInformation 201 1 (1:alerting)"));
}

TEST(PbxSim, AnswersRequestsOfSeveralClientsWithTheirEvents)
{
    PbxSimProcess sim;
    // The called party of MakeCall answers after 100 ms; the MakeCall part below waits for that
    // Established line.
    ASSERT_TRUE(sim.start(0, {QStringLiteral("--answer-delay"), QStringLiteral("100")}));
    StliClient first;
    StliClient second;
    ASSERT_TRUE(first.connectTo(sim.port()));
    ASSERT_TRUE(second.connectTo(sim.port()));
    logIn(first, "201");
    logIn(second, "201");

    // A call played by the simulator reaches every link that monitors 201.
    EXPECT_TRUE(sim.command(QStringLiteral("incoming 00301234567 201")).startsWith(QLatin1String("ok incoming")));
    for (StliClient* client : {&first, &second}) {
        EXPECT_EQ(client->nextLine(), QStringLiteral("Delivered 201 1 201 00301234567 201 newCall"));
        EXPECT_EQ(client->nextLine(), QStringLiteral("DeviceInformation 201 1 (1:alerting)"));
    }
    first.send("AnswerCall 201");
    // Only the requesting link gets the acknowledgement. The other link's next line is already the
    // Established event.
    EXPECT_EQ(first.nextLine(), QStringLiteral("error_ind SUCCESS AnswerCall"));
    EXPECT_EQ(second.nextLine(), QStringLiteral("Established 201 1 201 00301234567 201 newCall"));
    second.send("ClearConnection 201");
    EXPECT_EQ(second.linesUntil(QStringLiteral("ConnectionCleared")).last(),
              QStringLiteral("ConnectionCleared 201 1 201 normalClearing"));
    // The other link saw the whole call too.
    EXPECT_EQ(first.linesUntil(QStringLiteral("DeviceInformation 201 0")),
              QStringList({QStringLiteral("Established 201 1 201 00301234567 201 newCall"),
                           QStringLiteral("DeviceInformation 201 1 (1:connect)"),
                           QStringLiteral("ConnectionCleared 201 1 201 normalClearing"),
                           QStringLiteral("DeviceInformation 201 0 ()")}));

    // MakeCall: acknowledgement, Originated, the device's state, and the
    // called party answers after the answer delay.
    first.send("MakeCall 201 004989123456");
    // Read up to Established, with the other three lines checked by contains, so their order is
    // free. The new call's lines carry 2 where the first call's carried 1.
    const QStringList made = first.linesUntil(QStringLiteral("Established"));
    EXPECT_TRUE(made.contains(QStringLiteral("error_ind SUCCESS MakeCall")));
    EXPECT_TRUE(made.contains(QStringLiteral("Originated 201 2 201 004989123456 newCall")));
    EXPECT_TRUE(made.contains(QStringLiteral("DeviceInformation 201 1 (2:initiate)")));
    EXPECT_EQ(made.last(), QStringLiteral("Established 201 2 004989123456 201 004989123456 newCall"));

    // Requests for devices the PBX does not know fail.
    first.send("MakeCall 999999 0301234");
    // 999999 is not a device the simulator knows, so the request fails with the reason
    // unknownDevice.
    EXPECT_EQ(first.linesUntil(QStringLiteral("error_ind FAILURE")).last(),
              QStringLiteral("error_ind FAILURE MakeCall unknownDevice"));
    // Both links are recorded with their monitors.
    const QString status = sim.command(QStringLiteral("status"));
    EXPECT_TRUE(status.contains(QStringLiteral("client 1 session=yes monitors=201"))) << status.toStdString();
    EXPECT_TRUE(status.contains(QStringLiteral("client 2 session=yes monitors=201"))) << status.toStdString();
}

TEST(PbxSim, FirstLineOfTheSessionIsConfigurable)
{
    PbxSimProcess sim;
    // With "fail" as the session answer, STLI itself fails, and every later request on that link
    // gets noSession.
    ASSERT_TRUE(sim.start(0, {QStringLiteral("--session-answer"), QStringLiteral("fail")}));
    StliClient client;
    ASSERT_TRUE(client.connectTo(sim.port()));
    client.send("STLI");
    EXPECT_EQ(client.nextLine(), QStringLiteral("error_ind FAILURE STLI"));
    client.send("MonitorStart 201");
    EXPECT_EQ(client.nextLine(), QStringLiteral("error_ind FAILURE MonitorStart noSession"));

    // Changed while running; a link connected afterwards gets the new text verbatim as its first
    // line.
    EXPECT_TRUE(sim.command(QStringLiteral("session-answer Welcome to Telbrix")).startsWith(QLatin1String("ok")));
    StliClient later;
    ASSERT_TRUE(later.connectTo(sim.port()));
    later.send("STLI");
    EXPECT_EQ(later.nextLine(), QStringLiteral("Welcome to Telbrix"));
}

TEST(PbxSim, SplitLineArrivesInTwoPartsAndRawBytesUnchanged)
{
    PbxSimProcess sim;
    ASSERT_TRUE(sim.start(0, {QStringLiteral("--split-delay"), QStringLiteral("400")}));
    StliClient client;
    ASSERT_TRUE(client.connectTo(sim.port()));
    // "Initiated 201 7" split after 5 bytes gives "Initi", then, 400 ms later, "ated 201 7" with
    // its line feed. The delay lets the raw read see the first part on its own.
    ASSERT_TRUE(sim.command(QStringLiteral("split 5 Initiated 201 7")).startsWith(QLatin1String("ok")));
    QByteArray first;
    OrvaneTest::waitFor([&] { return !(first += client.socket().readAll()).isEmpty(); });
    EXPECT_EQ(first, QByteArray("Initi"));
    EXPECT_EQ(client.nextLine(), QStringLiteral("ated 201 7"));

    // The simulator receives backslash escapes, which it sends as six raw bytes, including a zero
    // byte and 0xff.
    ASSERT_TRUE(sim.command(QStringLiteral("bytes a\\0b\\xff\\r\\n")).startsWith(QLatin1String("ok")));
    QByteArray bytes;
    OrvaneTest::waitFor([&] { return (bytes += client.socket().readAll()).size() >= 6; });
    EXPECT_EQ(bytes, QByteArray("a\0b\xff\r\n", 6));
}

TEST(PbxSim, RefusesAndStallsNewLinksOnCommand)
{
    PbxSimProcess sim;
    ASSERT_TRUE(sim.start());
    ASSERT_TRUE(sim.command(QStringLiteral("refuse on")).startsWith(QLatin1String("ok")));
    StliClient refused;
    EXPECT_FALSE(refused.connectTo(sim.port()));
    EXPECT_EQ(refused.socket().error(), QAbstractSocket::ConnectionRefusedError);

    ASSERT_TRUE(sim.command(QStringLiteral("stall on")).startsWith(QLatin1String("ok")));
    StliClient stalled;
    // While stalled, the connection is not completed within 1500 ms, unlike the refused case,
    // which fails at once with ConnectionRefusedError.
    EXPECT_FALSE(stalled.connectTo(sim.port(), 1500));

    ASSERT_TRUE(sim.command(QStringLiteral("stall off")).startsWith(QLatin1String("ok")));
    StliClient accepted;
    EXPECT_TRUE(accepted.connectTo(sim.port()));
}

TEST(PbxSim, PlaysALateSessionAnswerARefusedRequestAndLinksClosedAtOnce)
{
    PbxSimProcess sim;
    // The STLI answer comes 700 ms late. The requirement of at least 600 ms below allows a little
    // timer inaccuracy.
    ASSERT_TRUE(sim.start(0, {QStringLiteral("--session-delay"), QStringLiteral("700")}));
    StliClient late;
    ASSERT_TRUE(late.connectTo(sim.port()));
    QElapsedTimer clock;
    clock.start();
    late.send("STLI");
    // Requests before the session answer are refused.
    late.send("MonitorStart 201");
    // The MonitorStart refusal is sent at once, so it arrives before the delayed STLI success.
    EXPECT_EQ(late.nextLine(), QStringLiteral("error_ind FAILURE MonitorStart noSession"));
    EXPECT_EQ(late.nextLine(), QStringLiteral("error_ind SUCCESS STLI"));
    EXPECT_GE(clock.elapsed(), 600);

    ASSERT_TRUE(sim.command(QStringLiteral("session-delay 0")).startsWith(QLatin1String("ok")));
    // Only the next ClearConnection fails, with the reason "rejected"; the one after it succeeds.
    ASSERT_TRUE(sim.command(QStringLiteral("fail-next ClearConnection")).startsWith(QLatin1String("ok")));
    StliClient client;
    ASSERT_TRUE(client.connectTo(sim.port()));
    logIn(client, "201");
    ASSERT_TRUE(sim.command(QStringLiteral("incoming 00301234567 201")).startsWith(QLatin1String("ok")));
    // Reads the incoming call's lines so that the next line read is the reply to ClearConnection.
    client.linesUntil(QStringLiteral("DeviceInformation 201 1"));
    // The first clear is refused and leaves the call; the second clears it.
    client.send("ClearConnection 201");
    EXPECT_EQ(client.nextLine(), QStringLiteral("error_ind FAILURE ClearConnection rejected"));
    client.send("ClearConnection 201");
    // The acknowledgement must come before the cleared events.
    EXPECT_EQ(client.linesUntil(QStringLiteral("ConnectionCleared")).first(),
              QStringLiteral("error_ind SUCCESS ClearConnection"));

    ASSERT_TRUE(sim.command(QStringLiteral("accept-close on")).startsWith(QLatin1String("ok")));
    StliClient closed;
    ASSERT_TRUE(closed.connectTo(sim.port()));
    EXPECT_TRUE(OrvaneTest::waitFor([&] { return closed.socket().state() == QAbstractSocket::UnconnectedState; }));
    // The simulator numbers its links: late is 1, client is 2, so the link closed at once is
    // client 3.
    EXPECT_GE(sim.waitForOutput(QStringLiteral("client 3 closed at once")), 0);
    ASSERT_TRUE(sim.command(QStringLiteral("accept-close off")).startsWith(QLatin1String("ok")));
    // Only on and off are accepted; any other value gets an error reply.
    EXPECT_TRUE(sim.command(QStringLiteral("accept-close maybe")).startsWith(QLatin1String("error")));
}
