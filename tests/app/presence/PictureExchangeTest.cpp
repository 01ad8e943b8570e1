// The picture exchange over real TCP sockets on the loopback interface: the
// serving side (request reader, limits, connection caps), the fetching side,
// the picture cache and the presence recorder's files.

#include "presence/AvahiConnection.h"
#include "presence/BJCache.h"
#include "presence/BJConnection.h"
#include "presence/BJHash.h"
#include "presence/BJHashedData.h"
#include "presence/BJRecorder.h"
#include "presence/BJServer.h"

#include "support/TestEnvironment.h"

#include "KVFoundation/KVLog.h"
#include "KVFoundation/KVPropertyList.h"
#include "KVFoundation/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Repeated 40 times to give a picture of some size; the content only matters through its BJHash,
// which is the single identifier the test server answers.
const QByteArray kPicture = QByteArray("\x89PNG not really, but bytes all the same ") .repeated(40);

// Short limits make the cases that never complete a request end quickly: a request has 500 ms to
// arrive, and a fetch has 2 s.
BJLimits shortLimits()
{
    BJLimits limits;
    limits.requestTimeout = 500ms;
    limits.fetchTimeout = 2s;
    return limits;
}

// A picture port on 127.0.0.1 that serves kPicture and records which
// identifiers were asked for.
class PictureServer
{
public:
    PictureServer()
    {
        // Port 0 lets the system pick a free port, read back through port(); the result of listen
        // is not checked.
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            // Each accepted socket gets a BJConnection parented to the QTcpServer, so the
            // connections are deleted along with this object.
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                new BJConnection(socket, [this](const QString& id) {
                    // Records each identifier the connection asks for, which shows whether a
                    // request got past the reader's checks. An empty reply is returned for any
                    // identifier other than kPicture's.
                    asked << id;
                    return id == BJHash(kPicture, QString()).fullHash() ? kPicture : QByteArray();
                }, shortLimits(), &m_server);
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    QStringList asked;

private:
    QTcpServer m_server;
};

// Sends the pieces (one event-loop pass apart) and reads until the server closes.
QByteArray exchange(quint16 port, const QList<QByteArray>& pieces, bool* closed = nullptr)
{
    // Returns "(no connection)" if connecting fails, a value no case expects, so such a failure
    // shows up as a mismatch.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return "(no connection)";
    for (const QByteArray& piece : pieces) {
        socket.write(piece);
        socket.flush();
        // The predicate is always false, so this just runs the event loop for 30 ms, which sends
        // each piece in its own segment.
        OrvaneTest::waitFor([] { return false; }, 30ms);
    }
    QByteArray answer;
    // Collects everything received until the server closes the socket, or until 5 s pass. closed
    // tells the caller which of the two happened.
    const bool ended = OrvaneTest::waitFor([&] {
        answer += socket.readAll();
        return socket.state() == QAbstractSocket::UnconnectedState;
    }, 5s);
    // A last read picks up bytes that arrived together with the close.
    answer += socket.readAll();
    if (closed)
        *closed = ended;
    return answer;
}

} // namespace

TEST(PictureExchange, servesThePictureOfItsIdentifierAndNothingElse)
{
    // A request is the identifier's UTF-8 bytes followed by a zero byte.
    const QByteArray id = BJHash(kPicture, QString()).fullHash().toUtf8();
    struct Case
    {
        const char* label;
        QList<QByteArray> pieces;
        QByteArray answer;
        QStringList asked;
    };
    // Only a well-formed identifier reaches the lookup callback. A path and an over-long
    // unterminated request are rejected unseen. A request with no zero byte is closed after the
    // 500 ms timeout. An unknown 40-character identifier is looked up and answered with nothing.
    const Case cases[] = {
        { "the identifier and its zero byte", { id + '\0' }, kPicture, { QString::fromUtf8(id) } },
        { "a request in three segments", { id.left(5), id.mid(5, 20), id.mid(25) + '\0' }, kPicture,
            { QString::fromUtf8(id) } },
        { "an identifier the server does not hold", { QByteArray(40, 'a') + '\0' }, QByteArray(),
            { QString(40, u'a') } },
        { "a path instead of an identifier", { QByteArray("../../etc/passwd") + '\0' }, QByteArray(), {} },
        { "a request longer than any identifier", { QByteArray(100, 'a') }, QByteArray(), {} },
        { "a request that never ends", { id }, QByteArray(), {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh server for each case keeps the recorded lookups of the cases apart.
        PictureServer server;
        bool closed = false;
        EXPECT_EQ(exchange(server.port(), c.pieces, &closed), c.answer);
        EXPECT_TRUE(closed) << "the server closes the connection";
        EXPECT_EQ(server.asked, c.asked);
    }
}

TEST(PictureExchange, fetchesAPictureOnceItsBytesProveItsIdentifier)
{
    PictureServer server;
    // The fetcher is given the identifier it expects, together with the address and port to fetch
    // it from.
    BJHashedData picture(BJHash(kPicture, QString()).fullHash(), QHostAddress::LocalHost, server.port(), shortLimits());
    bool obtained = false;
    QObject::connect(&picture, &BJHashedData::didObtainHashedData, [&] { obtained = true; });
    picture.obtainData();
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return obtained; }));
    EXPECT_EQ(picture.foreignData(), kPicture);
    // A second obtainData call once the bytes are held sends no request, so the server still
    // records only one lookup.
    picture.obtainData();
    EXPECT_EQ(server.asked.size(), 1) << "held bytes are not fetched again";

    // The server holds nothing for this identifier, so the fetch is expected to fail with a
    // message containing "has no picture" and leave isObtained false.
    BJHashedData missing(QString(40, u'b'), QHostAddress::LocalHost, server.port(), shortLimits());
    QString error;
    QObject::connect(&missing, &BJHashedData::failedObtainHashedData,
        [&](BJHashedData*, const QString& text) { error = text; });
    missing.obtainData();
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return !error.isEmpty(); }));
    EXPECT_FALSE(missing.isObtained());
    EXPECT_TRUE(error.contains(QLatin1String("has no picture"))) << error.toStdString();
}

TEST(PictureExchange, refusesMoreConnectionsFromOnePeerThanTheLimit)
{
    // With no daemon answering, the server is still created and listens on a local port.
    AvahiConnection noDaemon;
    BJEnvironment environment;
    QTemporaryDir folder;
    environment.recorderFolder = folder.filePath(QStringLiteral("Bonjour"));
    environment.limits = shortLimits();
    // A long request timeout keeps the first, silent connections open while the extra one is being
    // judged.
    environment.limits.requestTimeout = 10s;
    const auto server = BJServer::serviceWithID(
        QStringLiteral("anna@host/1"), QStringLiteral("_orvane_2._tcp."), &noDaemon, environment);
    ASSERT_NE(server, nullptr);

    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    for (int i = 0; i < environment.limits.maxConnectionsPerPeer + 1; ++i) {
        sockets.push_back(std::make_unique<QTcpSocket>());
        sockets.back()->connectToHost(QHostAddress::LocalHost, server->port());
        ASSERT_TRUE(sockets.back()->waitForConnected(5000));
    }
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return sockets.back()->state() == QAbstractSocket::UnconnectedState; }));
    // Exactly the limit is held by the server, and the first maxConnectionsPerPeer sockets stay
    // connected.
    EXPECT_EQ(server->connectionCount(), environment.limits.maxConnectionsPerPeer);
    for (int i = 0; i < environment.limits.maxConnectionsPerPeer; ++i)
        EXPECT_EQ(sockets.at(i)->state(), QAbstractSocket::ConnectedState) << i;
}

TEST(PictureCache, keepsPicturesByIdentifierInsideItsFolder)
{
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("cache/userpictures"));
    BJCache cache(folder);
    ASSERT_TRUE(cache.isUsable());
    // The cache creates its folder, including missing parents, without read permission for group
    // or others.
    EXPECT_EQ(QFileInfo(folder).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
    const QString id = BJHash(kPicture, QString()).fullHash();
    ASSERT_TRUE(cache.setData(kPicture, id));
    // A second cache on the same folder returns the bytes, which shows they were written to a
    // file.
    EXPECT_EQ(BJCache(folder).dataForKey(id), kPicture) << "read back from the file";

    // A relative escape, an absolute path and an empty key are all refused, and nothing is created
    // beside the cache folder.
    for (const QString& bad : { QStringLiteral("../escaped"), QStringLiteral("/tmp/x"), QString() })
        EXPECT_FALSE(cache.setData(kPicture, bad)) << bad.toStdString();
    EXPECT_FALSE(QFileInfo::exists(root.filePath(QStringLiteral("cache/escaped"))));

    // A symbolic link planted under an identifier is neither read nor written through.
    const QString outside = root.filePath(QStringLiteral("outside"));
    QFile target(outside);
    ASSERT_TRUE(target.open(QIODevice::WriteOnly));
    target.write("secret");
    target.close();
    const QString planted = QString(40, u'c');
    // A symbolic link named like an identifier points to a file outside the cache, whose known
    // content is then checked.
    ASSERT_TRUE(QFile::link(outside, folder + u'/' + planted));
    EXPECT_TRUE(BJCache(folder).dataForKey(planted).isEmpty());
    // Writing under the planted name replaces the link with a regular file, and the file the link
    // pointed to keeps its content.
    ASSERT_TRUE(cache.setData(kPicture, planted));
    EXPECT_FALSE(QFileInfo(folder + u'/' + planted).isSymLink());
    ASSERT_TRUE(target.open(QIODevice::ReadOnly));
    EXPECT_EQ(target.readAll(), QByteArray("secret"));
}

TEST(PresenceRecorder, writesEveryRecordInOrderUnderItsName)
{
    QTemporaryDir folder;
    const QDateTime start(QDate(2024, 3, 5), QTime(9, 8, 7), Qt::UTC);
    QString path;
    {
        // The start time goes into the file name. The file is written only after the 50 ms
        // interval, and the empty record added in the meantime is expected to leave no entry.
        BJRecorder recorder(folder.path(), QStringLiteral("own state"), 50ms, start);
        path = recorder.pathOfBonjourLogfile();
        recorder.addUserInfo({ { QStringLiteral("statenum"), QStringLiteral("10001") } });
        recorder.addUserInfo({});
        recorder.addUserInfo({ { QStringLiteral("statenum"), QStringLiteral("10002") } });
        ASSERT_TRUE(OrvaneTest::waitFor([&] { return QFileInfo::exists(path); }));
        // Added after the first write: the recorder going out of scope at the end of this block
        // must still flush it, or the last number would be missing.
        recorder.addUserInfo({ { QStringLiteral("statenum"), QStringLiteral("10003") } });
    }
    // The file name is the recorder's name, two spaces, "#" with the process ID, two spaces, then
    // the UTC start time with dots between its fields and "+0000".
    EXPECT_EQ(QFileInfo(path).fileName(),
        QStringLiteral("own state  #%1  2024-03-05 09.08.07 +0000.xml.plist").arg(QCoreApplication::applicationPid()));
    const QVariantList states = KVPropertyList::readFile(path).value.toMap().value(QStringLiteral("states")).toList();
    QStringList numbers;
    for (const QVariant& state : states)
        numbers << state.toMap().value(QStringLiteral("statenum")).toString();
    EXPECT_EQ(numbers, QStringList({ QStringLiteral("10001"), QStringLiteral("10002"), QStringLiteral("10003") }));
}

TEST(PresenceRecorder, trimsItsFolderByAgeAndSizeWhenCreated)
{
    QTemporaryDir folder;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Oldest first: 8 days, then six files of 1 MB from 6 days to 1 day old.
    const auto makeFile = [&](const QString& name, qint64 size, qint64 ageSeconds) {
        QFile file(folder.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray(size, 'r'));
        file.close();
        file.open(QIODevice::ReadWrite);
        file.setFileTime(now.addSecs(-ageSeconds), QFileDevice::FileModificationTime);
    };
    makeFile(QStringLiteral("stale"), 10, 8 * 86400);
    for (int i = 0; i < 6; ++i)
        makeFile(QStringLiteral("mb%1").arg(i), 1000000, (6 - i) * 86400);
    // Trimming happens in the constructor before any record is added: the 8-day-old file goes by
    // age, and mb0, the oldest megabyte file, is expected to go by size as well.
    BJRecorder recorder(folder.path(), QStringLiteral("peer state"), 50ms, now);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files, QDir::Name),
        QStringList({ QStringLiteral("mb1"), QStringLiteral("mb2"), QStringLiteral("mb3"), QStringLiteral("mb4"),
            QStringLiteral("mb5") }));
}

TEST(PresenceRecorder, recordsTheOwnRecordsOnlyWhileTraceBonjourIsOn)
{
    AvahiConnection noDaemon;
    QTemporaryDir folder;
    BJEnvironment environment;
    environment.recorderFolder = folder.path();
    environment.recorderInterval = 50ms;
    const QVariantMap record { { QStringLiteral("name"), QStringLiteral("Anna") } };
    for (const bool traced : { false, true }) {
        // TraceBonjour is given as an argument-domain default, and initializeTraceDefaultsDict
        // re-reads the trace settings, so the flag takes effect for the server created next.
        UserDefaults::standard().setArgumentDomain(
            traced ? QVariantMap { { QStringLiteral("TraceBonjour"), QStringLiteral("YES") } } : QVariantMap());
        KVLog::initializeTraceDefaultsDict();
        {
            // The server is destroyed at the end of this block, which writes its recorder file
            // before the folder is listed.
            const auto server = BJServer::serviceWithID(
                QStringLiteral("anna@host/1"), QStringLiteral("_orvane_2._tcp."), &noDaemon, environment);
            ASSERT_NE(server, nullptr);
            server->setTxtInfo(record);
            // This record has no name, so it is neither published nor recorded; only the first
            // record ends up in the file.
            server->setTxtInfo({ { QStringLiteral("no"), QStringLiteral("name") } });
        }
        const QStringList files = QDir(folder.path()).entryList({ QStringLiteral("own state*") }, QDir::Files);
        if (!traced) {
            EXPECT_TRUE(files.isEmpty());
            continue;
        }
        ASSERT_EQ(files.size(), 1);
        const QVariantList states = KVPropertyList::readFile(folder.filePath(files.first()))
                                        .value.toMap()
                                        .value(QStringLiteral("states"))
                                        .toList();
        ASSERT_EQ(states.size(), 1) << "a record without a name is not published, nor recorded";
        EXPECT_EQ(states.first().toMap().value(QStringLiteral("id")), QStringLiteral("anna@host/1"));
    }
    // The standard defaults and trace settings are shared across the whole process, so they are
    // reset for the tests that follow.
    UserDefaults::standard().setArgumentDomain({});
    KVLog::initializeTraceDefaultsDict();
}
