// The example plug-in as the application uses it: the built bundle loaded by
// the connection manager, a line made from its description, and a test server
// on a real socket speaking the example protocol.
#include "example/ExampleProtocol.h"

#include "support/NotificationRecorder.h"
#include "support/TestEnvironment.h"

#include "connections/KVConnectionManager.h"

#include "KVTelephony/KVOrvanePlugin.h"
#include "KVTelephony/KVTelephonyConnection.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The example bundle's identifier, used both to look up the loaded plug-in and as pluginIdentifier
// in the line description.
const QString kExampleID = QStringLiteral("org.orvane.plugin.example");

// The telephone system's side: takes one link, sends lines, collects what
// Orvane wrote.
class ExampleServer
{
public:
    // Listens on the loopback address at a port the system picks; port() tells the line where to
    // connect.
    ExampleServer() { m_server.listen(QHostAddress::LocalHost); }
    quint16 port() const { return m_server.serverPort(); }
    // Polls until the line has connected, then m_link owns the accepted socket. It returns false
    // if no connection arrived in time.
    bool waitForLink()
    {
        if (!OrvaneTest::waitFor([this] { return m_server.hasPendingConnections(); }))
            return false;
        m_link.reset(m_server.nextPendingConnection());
        return true;
    }
    // Needs waitForLink to have succeeded first. Each message is one newline-ended line, flushed
    // at once.
    void send(const char* line)
    {
        m_link->write(QByteArray(line) + '\n');
        m_link->flush();
    }
    // Waits for the next line Orvane wrote.
    QString nextLine()
    {
        // The wait's result is not checked. If no line arrived, readLine gives nothing and the
        // comparison fails instead of blocking.
        OrvaneTest::waitFor([this] { return m_link->canReadLine(); });
        return QString::fromLatin1(m_link->readLine()).trimmed();
    }

private:
    QTcpServer m_server;
    std::unique_ptr<QTcpSocket> m_link;
};

// The caller "0301234567" loses the long-distance prefix 0 and gains +49, becoming +49301234567.
// The alerting side is built from 49, 30 and 1234 alone, giving +49301234.
QVariantMap exampleLine(quint16 port)
{
    return {
        { QStringLiteral("name"), QStringLiteral("Example line") },
        { QStringLiteral("isActive"), QStringLiteral("YES") },
        { QStringLiteral("server"), QStringLiteral("127.0.0.1") },
        { QStringLiteral("port"), QString::number(port) },
        { QStringLiteral("countryCode"), QStringLiteral("49") },
        { QStringLiteral("areaCode"), QStringLiteral("30") },
        { QStringLiteral("companyCode"), QStringLiteral("1234") },
        { QStringLiteral("localCallPrefix"), QStringLiteral("") },
        { QStringLiteral("longDistanceCallPrefix"), QStringLiteral("0") },
        { QStringLiteral("internationalCallPrefix"), QStringLiteral("00") },
        { QStringLiteral("connectionID"), QStringLiteral("E0000000-0000-4000-8000-000000000001") },
    };
}

// Gives an empty text when the key is missing, so a missing device fails the comparison.
QString device(const KVNotification& n, const char* key)
{
    return n.userInfo.value(QString::fromLatin1(key)).toString();
}

} // namespace

// RING without a number is Unknown, while TALK without one is still Talk with an empty number. The
// words are case-sensitive, so "ring" is Unknown.
TEST(ExampleProtocol, ReadsTheFourKindsOfLine)
{
    using Kind = ExampleMessage::Kind;
    const struct
    {
        const char* line;
        Kind kind;
        const char* number;
    } rows[] = {
        { "RING 0301234567", Kind::Ring, "0301234567" },
        { "RING", Kind::Unknown, "" }, // a ring needs a caller
        { "TALK 0301234567", Kind::Talk, "0301234567" },
        { "TALK", Kind::Talk, "" },
        { "IDLE", Kind::Idle, "" },
        { "ring 0301234567", Kind::Unknown, "" },
        { "", Kind::Unknown, "" },
    };
    for (const auto& row : rows) {
        const ExampleMessage message = parseExampleLine(QString::fromLatin1(row.line));
        EXPECT_EQ(message.kind, row.kind) << row.line;
        EXPECT_EQ(message.number, QString::fromLatin1(row.number)) << row.line;
    }
}

TEST(ExamplePlugin, TheConnectionManagerLoadsItAndItsLineTalksToTheServer)
{
    KVConnectionManager manager;
    // Loads the bundles from the build tree, where exactly one connection type, Example, must be
    // found.
    manager.registerPluginsAtPath(OrvaneTest::buildDir() + QStringLiteral("/example-plugins"));
    KVOrvanePlugin* plugin = manager.pluginWithBundleIdentifier(kExampleID);
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(manager.availableConnectionTypeNames(), QStringList { QStringLiteral("Example") });
    EXPECT_EQ(plugin->connectionClassName(), QStringLiteral("ExampleConnection"));

    ExampleServer server;
    // The description pairs the plug-in identifier with the configuration. The returned line must
    // be an ExampleConnection, the class the plug-in names.
    KVTelephonyConnection* line = manager.addConnectionForDescription(
        { { QStringLiteral("pluginIdentifier"), kExampleID }, { QStringLiteral("configuration"), exampleLine(server.port()) } });
    ASSERT_NE(line, nullptr);
    EXPECT_STREQ(line->metaObject()->className(), "ExampleConnection");
    // Attached before any waiting, so notifications posted while the test waits are recorded.
    NotificationRecorder recorder(line);
    ASSERT_TRUE(server.waitForLink());
    ASSERT_TRUE(recorder.waitFor(KVTelephonyConnectionConnectedSuccessfullyNotification));
    // As the only line, it is the default, and the first dial below goes through it.
    ASSERT_EQ(manager.defaultConnection(), line);

    // A caller in the line's own area, answered, then hung up by the system.
    server.send("HELLO from the example system"); // not a message: ignored
    server.send("RING 0301234567");
    ASSERT_TRUE(recorder.waitFor(KVDeliveredEventNotification));
    const KVNotification delivered = recorder.named(KVDeliveredEventNotification).first();
    EXPECT_EQ(device(delivered, "callingDevice"), QStringLiteral("+49301234567"));
    EXPECT_EQ(device(delivered, "alertingDevice"), QStringLiteral("+49301234"));
    EXPECT_EQ(line->callState(), KVCallStateAlerting);
    server.send("TALK 0301234567");
    ASSERT_TRUE(recorder.waitFor(KVEstablishedEventNotification));
    EXPECT_EQ(line->callState(), KVCallStateConnected);

    // Orvane's requests on the default line, numbers as the user would dial
    // them there.
    ASSERT_TRUE(manager.defaultConnection()->makeCallTo(QStringLiteral("+49 89 1234567")));
    // A number in the line's own country is dialled with the long-distance prefix 0. The +44
    // number that follows uses the international prefix 00 instead, as 00442071234567.
    EXPECT_EQ(server.nextLine(), QStringLiteral("DIAL 0891234567"));
    ASSERT_TRUE(line->makeCallTo(QStringLiteral("+44 20 71234567")));
    EXPECT_EQ(server.nextLine(), QStringLiteral("DIAL 00442071234567"));
    ASSERT_TRUE(line->clearCall());
    EXPECT_EQ(server.nextLine(), QStringLiteral("DROP"));
    server.send("IDLE");
    ASSERT_TRUE(recorder.waitFor(KVConnectionClearedEventNotification));
    EXPECT_EQ(line->callState(), KVCallStateNone);
    // The HELLO line produced no event, so the single RING is the only delivery.
    EXPECT_EQ(recorder.count(KVDeliveredEventNotification), 1);
    // Disconnects before the server goes out of scope at the end of the test.
    manager.disconnectAllConnections();
}
