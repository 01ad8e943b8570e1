// The plug-ins' HTTP server on a real socket of 127.0.0.1: its states, the
// port fallback, errors, the 501 page, a registered handler, and requests
// that are malformed, too large, too slow or too many. Header time-outs fire
// from a recording timer source.

#include "KVTelephony/HTTPResponseHandler.h"
#include "KVTelephony/HTTPServer.h"
#include "KVTelephony/KVRecordingTimerSource.h"

#include "support/StderrCapture.h"
#include "support/TestEnvironment.h"

#include "KVFoundation/KVLog.h"
#include "KVFoundation/NotificationCenter.h"
#include "KVFoundation/UserDefaults.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// The trace key given to every HTTPServer here; the suite sets it to YES in the standard defaults
// so the server's log lines can be captured.
const QString kTraceKey = QStringLiteral("TraceTestHTTPServer");

// One connection of a client: writes what it is given and collects the
// answer until the server closes the link.
class Client
{
public:
    // Connects to the server's loopback port and waits up to five seconds for the link; every byte
    // that arrives is appended to received.
    explicit Client(quint16 port)
    {
        QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] { received += m_socket.readAll(); });
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        OrvaneTest::waitFor([&] { return m_socket.state() == QAbstractSocket::ConnectedState; }, 5s);
    }
    void send(const QByteArray& bytes)
    {
        m_socket.write(bytes);
        m_socket.flush();
    }
    // Waits until the server closed the link.
    bool waitForClose(std::chrono::milliseconds timeout = 10s)
    {
        return OrvaneTest::waitFor(
            [&] { return m_socket.state() == QAbstractSocket::UnconnectedState; }, timeout);
    }
    void close() { m_socket.disconnectFromHost(); }
    // Takes the status from a line such as "HTTP/1.1 501 Not Implemented": the three characters
    // after the nine-byte prefix give 501. Anything else, including no answer at all, yields 0.
    int status() const { return received.startsWith("HTTP/1.1 ") ? received.mid(9, 3).toInt() : 0; }
    // Everything after the first blank line. With no blank line, indexOf gives -1, and -1 + 4
    // starts the slice at offset 3.
    QByteArray body() const { return received.mid(received.indexOf("\r\n\r\n") + 4); }

    // Public so the tests can check raw bytes, including partial or missing answers.
    QByteArray received;

private:
    QTcpSocket m_socket;
};

// A handler of the tests' own: answers "/hello" with 200.
class HelloHandler : public HTTPResponseHandler
{
    Q_OBJECT
public:
    using HTTPResponseHandler::HTTPResponseHandler;
    static quint32 priority() { return 10; }
    // Takes only requests whose path is exactly /hello, whatever the method.
    static bool canHandleRequest(
        const HTTPRequestMessage&, const QString&, const QUrl& url, const QVariantMap&, HTTPServer*)
    {
        return url.path() == QLatin1String("/hello");
    }
    // Echoes the method and the X-Caller field with Connection: close, then asks the server to
    // close this handler.
    void startResponse() override
    {
        HTTPResponseMessage response;
        response.headerFields = { { "Content-Type", "text/plain" }, { "Connection", "close" } };
        response.body = "hello " + requestMethod().toLatin1() + ' '
            + request().headerField(QStringLiteral("X-Caller")).toLatin1();
        writeResponse(response);
        server()->closeHandler(this);
    }
};

class HTTPServerTest : public ::testing::Test
{
protected:
    // Runs once before the suite. It registers HelloHandler for every server, sets the trace key
    // to YES and calls initializeTraceDefaultsDict so KVLog picks up the new setting.
    static void SetUpTestSuite()
    {
        HTTPResponseHandler::registerHandler<HelloHandler>();
        UserDefaults::standard().setObject(QStringLiteral("YES"), kTraceKey);
        KVLog::initializeTraceDefaultsDict();
    }
    // Removes the key and reloads the trace settings, so later suites run without this trace.
    static void TearDownTestSuite()
    {
        UserDefaults::standard().removeObjectForKey(kTraceKey);
        KVLog::initializeTraceDefaultsDict();
    }
    void startServer()
    {
        // Port 0 lets the system choose a free port; portnumber() then reports the one in use.
        m_server.startHTTPServerUsingPort(0);
        ASSERT_EQ(m_server.state(), HTTPServer::Running);
    }
    quint16 port() const { return quint16(m_server.portnumber()); }

    // Timers the server schedules are recorded here and fire only when a test calls fireNext.
    KVRecordingTimerSource m_timers;
    // Declared after m_timers so the timer source is built before the server that receives its
    // address. The description's Connection entry is the name that appears in the start log.
    HTTPServer m_server { kTraceKey, { { QStringLiteral("Connection"), QStringLiteral("Office") } },
        &m_timers };
};

TEST_F(HTTPServerTest, StartAndStopPassThroughTheStatesAndPostEachChangeOnce)
{
    QList<qint32> states;
    // The server is both the context and the sender, so only its own state changes arrive, and the
    // observer goes away with it.
    NotificationCenter::defaultCenter().addObserver(&m_server,
        QString::fromLatin1(HTTPServer::kStateChangedNotification), &m_server,
        [&](const KVNotification& notification) {
            states << static_cast<HTTPServer*>(notification.object)->state();
        });
    StderrCapture log;
    startServer();
    log.restore();
    EXPECT_NE(port(), 0);
    EXPECT_TRUE(log.text().contains(
        QStringLiteral("started HTTP server on port %1 for telephony connection Office").arg(port())))
        << log.text().toStdString();
    // Setting the state it already has must not post again, so each state appears once in the
    // list.
    m_server.setState(HTTPServer::Running);
    m_server.stopHTTPServer();
    // Four state changes in all for start and stop; the repeated Running adds none.
    EXPECT_EQ(states, (QList<qint32> { 1, 3, 4, 0 }));

    // A server given an empty description logs "<unknown>" in place of the connection name.
    HTTPServer unnamed(kTraceKey, {}, &m_timers);
    StderrCapture unnamedLog;
    unnamed.startHTTPServerUsingPort(0);
    unnamedLog.restore();
    EXPECT_TRUE(unnamedLog.text().contains(QLatin1String("for telephony connection <unknown>")));
}

TEST_F(HTTPServerTest, APortInUseIsReplacedByAFreeOne)
{
    // Holds a port on every IPv4 address so the server's bind to it fails and it falls back to
    // port 0.
    QTcpServer occupant;
    ASSERT_TRUE(occupant.listen(QHostAddress::AnyIPv4, 0));
    StderrCapture log;
    m_server.startHTTPServerUsingPort(occupant.serverPort());
    log.restore();
    ASSERT_EQ(m_server.state(), HTTPServer::Running);
    EXPECT_NE(port(), occupant.serverPort());
    EXPECT_TRUE(log.text().contains(
        QStringLiteral("Binding to port %1 failed - retrying with port 0").arg(occupant.serverPort())))
        << log.text().toStdString();
    // The replacement port serves normally: a request no handler takes gets 501.
    Client client(port());
    client.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(client.waitForClose());
    EXPECT_EQ(client.status(), 501);
}

TEST_F(HTTPServerTest, AnErrorStopsTheServerAndIsLogged)
{
    startServer();
    StderrCapture log;
    // Reporting an error on a running server brings it back to Idle, keeps the code for lastError
    // and logs domain, code and description.
    m_server.setErrorWithCode(-3, QStringLiteral("Unable to bind web server listening port to IP address."));
    log.restore();
    EXPECT_EQ(m_server.state(), HTTPServer::Idle);
    ASSERT_TRUE(m_server.lastError().has_value());
    EXPECT_EQ(m_server.lastError()->code, -3);
    EXPECT_TRUE(
        log.text().contains(QLatin1String("HTTPServer error: Error Domain=HTTPServerError Code=-3 "
                                          "\"Unable to bind web server listening port to IP address.\"")))
        << log.text().toStdString();
    // Once stopped, the old port refuses connections, so the socket drops back to unconnected.
    QTcpSocket refused;
    refused.connectToHost(QHostAddress::LocalHost, port());
    EXPECT_TRUE(OrvaneTest::waitFor([&] { return refused.state() == QAbstractSocket::UnconnectedState; }));
}

TEST_F(HTTPServerTest, ARequestInPiecesGetsThe501PageOnceItsHeaderIsComplete)
{
    startServer();
    Client client(port());
    // The header is cut inside the Host field name; nothing may be answered before the blank line
    // completes it.
    client.send("GET /calls?name=<b>x</b> HTTP/1.1\r\nHo");
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return m_server.openConnectionCount() == 1; }));
    // Gives the server 100 ms in which an early answer would show up.
    QTest::qWait(100);
    EXPECT_TRUE(client.received.isEmpty());
    client.send("st: pbx.example:8080\r\nX-Long: ");
    // A 2000-byte field value, far below the 1 MB header rejected further down, followed by the
    // blank line that ends the header.
    client.send(QByteArray(2000, 'a') + "\r\n\r\n");
    ASSERT_TRUE(client.waitForClose());

    EXPECT_EQ(client.status(), 501) << client.received.toStdString();
    // The 501 page is HTML and announces that the link closes after it.
    EXPECT_TRUE(client.received.contains("\r\nContent-Type: text/html\r\n"));
    EXPECT_TRUE(client.received.contains("\r\nConnection: close\r\n"));
    // The client's URL is shown as text.
    EXPECT_EQ(client.body(),
        "<html><head><title>501 - Not Implemented</title></head><body><h1>501 - Not Implemented</h1><p>No "
        "handler exists to handle http://pbx.example:8080/calls?name=%3Cb%3Ex%3C/b%3E.</p></body></html>");
    // The closed connection no longer counts among the server's open connections.
    EXPECT_TRUE(OrvaneTest::waitFor([&] { return m_server.openConnectionCount() == 0; }));
}

TEST_F(HTTPServerTest, ARegisteredHandlerAnswersTheRequestsItTakes)
{
    startServer();
    Client hello(port());
    // The field is sent as x-caller yet found as X-Caller, so names match regardless of case;
    // Content-Length: 0 means no body to wait for.
    hello.send("POST /hello HTTP/1.1\r\nHost: x\r\nx-caller: 0301234567\r\nContent-Length: 0\r\n\r\n");
    Client other(port());
    // An HTTP/1.0 request without Host still gets the 501 page.
    other.send("GET /other HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(hello.waitForClose());
    ASSERT_TRUE(other.waitForClose());
    EXPECT_EQ(hello.status(), 200);
    EXPECT_EQ(hello.body(), "hello POST 0301234567");
    EXPECT_EQ(other.status(), 501);

    // Among equal priorities the later registration is asked first; the base
    // class comes last.
    const auto never = [](const HTTPRequestMessage&, const QString&, const QUrl&, const QVariantMap&,
                           HTTPServer*) { return false; };
    // Each entry holds a name, a priority, a test that never accepts and an empty last member, so
    // only its place in the order matters.
    HTTPResponseHandler::registerHandler({ QStringLiteral("Late"), 10, never, {} });
    HTTPResponseHandler::registerHandler({ QStringLiteral("Low"), 1, never, {} });
    const QStringList names = HTTPResponseHandler::registeredHandlerNames();
    // Late shares HelloHandler's priority 10 but was registered later, so it is asked first; Low's
    // priority 1 places it after every HelloHandler entry.
    EXPECT_LT(names.indexOf(QStringLiteral("Late")), names.indexOf(QStringLiteral("HelloHandler")));
    EXPECT_LT(names.lastIndexOf(QStringLiteral("HelloHandler")), names.indexOf(QStringLiteral("Low")));
    EXPECT_EQ(names.last(), QStringLiteral("HTTPResponseHandler"));
}

TEST_F(HTTPServerTest, BadInputGets400OrAClosedLinkAndTheServerGoesOn)
{
    startServer();
    // A thousand short fields make a header that is modest in bytes but large in field count.
    QByteArray manyFields = "GET / HTTP/1.1\r\n";
    for (int i = 0; i < 1000; ++i)
        manyFields += "X-Field-" + QByteArray::number(i) + ": value\r\n";
    struct Case
    {
        const char* label;
        QByteArray request;
        // 0: the link is closed without an answer; -1: 400 or closed.
        int status;
    };
    // For the 1 MB header, either a 400 or a bare close is accepted. The NUL case passes an
    // explicit length so the embedded NUL is kept rather than ending the data. Pipelined garbage
    // after a complete request must still draw exactly one 501.
    const Case cases[] = {
        { "1 MB header", "GET / HTTP/1.1\r\nX-Big: " + QByteArray(1024 * 1024, 'a') + "\r\n\r\n", -1 },
        { "many fields", manyFields + "\r\n", 400 },
        { "NUL in the path", QByteArray("GET /a\0b HTTP/1.1\r\nHost: x\r\n\r\n", 31), 400 },
        { "field without colon", "GET / HTTP/1.1\r\nNoColonHere\r\n\r\n", 400 },
        { "TLS instead of HTTP", QByteArray::fromHex("160301020001000001fc0303"), 400 },
        { "pipelined garbage", "GET /a HTTP/1.1\r\nHost: x\r\n\r\n\x16\x03\x01garbage\r\n\r\n", 501 },
        { "truncated request line", "GET /inco", 0 },
    };
    // Every case opens a new connection; afterwards the server must have no open connections and
    // still be Running.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Client client(port());
        client.send(c.request);
        // For the truncated request line the client ends the link itself; only the server's
        // recovery is checked.
        if (c.status == 0)
            client.close();
        ASSERT_TRUE(client.waitForClose());
        if (c.status > 0) {
            EXPECT_EQ(client.status(), c.status) << client.received.left(200).toStdString();
            // Exactly one status line: the bytes after the first request draw no second response.
            EXPECT_EQ(client.received.count("HTTP/1.1 "), 1);
        } else if (c.status < 0) {
            // Here either no answer or a 400 passes.
            EXPECT_TRUE(client.received.isEmpty() || client.status() == 400)
                << client.received.left(200).toStdString();
        }
        EXPECT_TRUE(OrvaneTest::waitFor([&] { return m_server.openConnectionCount() == 0; }));
        EXPECT_EQ(m_server.state(), HTTPServer::Running);
    }
}

TEST_F(HTTPServerTest, ASlowClientIsDisconnectedAndConnectionsBeyondTheLimitWait)
{
    // The second value caps open connections at two, as the counts below show; 7.5 is the delay
    // each header timer is scheduled with.
    m_server.setLimits({ 16 * 1024, 2, 7.5 });
    startServer();
    Client slow(port());
    // An unfinished request line keeps this connection waiting for its header.
    slow.send("GET / HT");
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return m_server.openConnectionCount() == 1; }));
    // Sends nothing and fills the second slot.
    Client idle(port());
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return m_server.openConnectionCount() == 2; }));
    // A third connection beyond the limit gets no answer, and the count stays at 2 after 300 ms.
    Client waiting(port());
    waiting.send("GET /third HTTP/1.1\r\nHost: x\r\n\r\n");
    QTest::qWait(300);
    EXPECT_TRUE(waiting.received.isEmpty());
    EXPECT_EQ(m_server.openConnectionCount(), 2);

    // One header timer per served connection and none for the waiting one.
    ASSERT_EQ(m_timers.scheduledDelays(), (QList<double> { 7.5, 7.5 }));
    // Firing the first recorded timer closes the slow client without an answer; the freed slot
    // lets the waiting request go on to its 501.
    ASSERT_TRUE(m_timers.fireNext());
    EXPECT_TRUE(slow.waitForClose());
    EXPECT_TRUE(slow.received.isEmpty());
    ASSERT_TRUE(waiting.waitForClose());
    EXPECT_EQ(waiting.status(), 501);
}

} // namespace

#include "HTTPServerTest.moc"
