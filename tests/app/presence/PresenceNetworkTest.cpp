// The local users service on a real network: this test program runs in host
// A's network namespace and talks to host A's Avahi daemon; colleagues are
// published on host B (a second daemon in a namespace of its own, joined to
// A by a virtual cable), and what B's daemon sees of A is read with
// avahi-browse. Pictures are served from listening sockets opened in B.

#include "BJHash.h"
#include "BJRecorder.h"
#include "BJServer.h"
#include "BonjourPictures.h"
#include "BonjourServer.h"
#include "PresenceTestSupport.h"
#include "TestEnvironment.h"

#include <KVTelephony/KVOrvanePlugin.h>
#include <KVTelephony/KVRecordingAlertPresenter.h>
#include <KVTelephony/KVTelephonyConnection.h>

#include <KVFoundation/KVLog.h>
#include <KVFoundation/UserDefaults.h>

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace PresenceTest;
using namespace std::chrono_literals;

namespace {

const QString kType = QStringLiteral("_orvane_2._tcp");
const QString kTelbrix = QStringLiteral("org.orvane.plugin.telbrix");

class HostAEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        ASSERT_TRUE(host('A').isValid() && host('B').isValid())
            << "needs the two Avahi hosts of the test script (AVAHI_NETNS_A/B, AVAHI_BUS_A/B)";
        ASSERT_TRUE(enterHost(host('A'))) << "cannot enter " << host('A').netns.toStdString();
    }
};
const auto* const kHostA = ::testing::AddGlobalTestEnvironment(new HostAEnvironment);

// A telephone line of the user: its number, plug-in and service, and the
// pick-up requests it was asked for.
class TestLine : public KVTelephonyConnection
{
public:
    TestLine(const QString& number, const QString& serviceID, KVOrvanePlugin* plugin)
        : KVTelephonyConnection(
            QVariantMap { { QStringLiteral("name"), QStringLiteral("Office") },
                { QStringLiteral("isActive"), QStringLiteral("YES") },
                { QStringLiteral("connectionID"), QStringLiteral("C0000000-0000-4000-8000-0000000000") + number },
                { QStringLiteral("countryCode"), QStringLiteral("49") },
                { QStringLiteral("areaCode"), QStringLiteral("30") },
                { QStringLiteral("companyCode"), QStringLiteral("1234") },
                { QStringLiteral("deviceCode"), number } },
            plugin),
          m_serviceID(serviceID)
    {
        setConnectionNumber(QStringLiteral("0001"));
    }
    QString serviceID() override { return m_serviceID; }
    bool canDivertCall(const QVariant&, const QString& fromServiceWithId) override
    {
        return fromServiceWithId == m_serviceID;
    }

private:
    QString m_serviceID;
};

QByteArray portraitPng(QColor colour)
{
    QImage image(96, 96, QImage::Format_ARGB32);
    image.fill(colour);
    QPainter painter(&image);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QPoint(48, 40), 20, 20);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A picture port in host B that counts its requests and answers each with
// the bytes a handler gives for the request.
class PicturePeer
{
public:
    using Answer = std::function<void(QTcpSocket*, const QByteArray& request)>;
    explicit PicturePeer(Answer answer) : m_server(listenOnHost(host('B'), host('A'))), m_answer(std::move(answer))
    {
        QObject::connect(m_server.get(), &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = m_server->nextPendingConnection()) {
                ++connections;
                QObject::connect(socket, &QTcpSocket::readyRead, [this, socket] {
                    m_requests[socket] += socket->readAll();
                    if (m_requests[socket].endsWith('\0')) {
                        requests << m_requests[socket];
                        m_answer(socket, m_requests[socket]);
                    }
                });
            }
        });
    }
    quint16 port() const { return m_server->serverPort(); }
    int connections = 0;
    QList<QByteArray> requests;

private:
    std::unique_ptr<QTcpServer> m_server;
    Answer m_answer;
    QHash<QTcpSocket*, QByteArray> m_requests;
};

class LocalUsersOnTheNetwork : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_plugin = std::make_unique<KVOrvanePlugin>(KVBundle(m_folder.filePath(QStringLiteral("Telbrix")),
            QVariantMap { { QStringLiteral("CFBundleIdentifier"), kTelbrix } }));
        m_line = std::make_unique<TestLine>(QStringLiteral("201"), QStringLiteral("10.213.0.1:7001"), m_plugin.get());
        m_line->setIsDefault(true);
        m_me = Contact::contactWithNameNumber(QStringLiteral("Anna Berg"), QString(), QStringLiteral("me"),
            ContactSourceAddressBook);
        QImage photo;
        photo.loadFromData(portraitPng(Qt::darkCyan));
        m_me->setPhoto(photo);
    }

    BonjourServer::Parts parts()
    {
        BonjourServer::Parts parts;
        parts.defaults = &m_defaults;
        parts.connections = [this] { return QList<KVTelephonyConnection*> { m_line.get() }; };
        parts.myContact = [this] { return m_me; };
        parts.alerts = &m_alerts;
        parts.loginName = m_login;
        parts.cacheFolder = m_folder.filePath(QStringLiteral("cache/userpictures"));
        parts.environment.defaults = &m_defaults;
        parts.environment.recorderFolder = m_folder.filePath(QStringLiteral("logs/Bonjour"));
        parts.environment.limits.fetchTimeout = 2s;
        return parts;
    }

    // Starts the service and waits until host B sees its record.
    std::unique_ptr<BonjourServer> startServer()
    {
        auto server = std::make_unique<BonjourServer>(parts());
        server->startBonjourServer();
        return server;
    }

    ContactPtr contactOf(const BonjourServer& server, const QString& id) const
    {
        for (const ContactPtr& contact : server.contacts())
            if (contact->uniqueClientID() == id)
                return contact;
        return nullptr;
    }

    QTemporaryDir m_folder;
    UserDefaults m_defaults { m_folder.filePath(QStringLiteral("defaults.plist")) };
    KVRecordingAlertPresenter m_alerts;
    QString m_login = uniqueName(QStringLiteral("anna"));
    std::unique_ptr<KVOrvanePlugin> m_plugin;
    std::unique_ptr<TestLine> m_line;
    ContactPtr m_me;
};

} // namespace

TEST_F(LocalUsersOnTheNetwork, publishesTheOwnRecordWithItsWholeSchema)
{
    m_defaults.setInteger(41, QStringLiteral("BonjourNumberOfStarts"));
    const auto server = startServer();
    const QString id = m_login + QStringLiteral("@hosta/1");
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return server->uniqueClientID() == id; }));

    Browsed seen;
    ASSERT_TRUE(OrvaneTest::waitFor(
        [&] {
            for (const Browsed& browsed : browse(host('B'), kType))
                if (browsed.name == id)
                    seen = browsed;
            return !seen.name.isEmpty();
        },
        20s))
        << "host B never saw " << id.toStdString();

    EXPECT_EQ(seen.address, host('A').address);
    EXPECT_EQ(seen.port, server->client()->server()->port());
    const QVariantMap& txt = seen.txt;
    const QVariantMap expected {
        { QStringLiteral("name"), QStringLiteral("Anna Berg") },
        { QStringLiteral("hash_pic"), BJHash(server->pictures()->dataForHash(server->pictures()->ownHash()), {}).fullHash() },
        { QStringLiteral("conn0001_number"), QStringLiteral("+49301234201") },
        { QStringLiteral("conn0001_pluginID"), kTelbrix },
        { QStringLiteral("conn0001_serviceID"), QStringLiteral("10.213.0.1:7001") },
        { QStringLiteral("conn0001_default"), QStringLiteral("YES") },
        { QStringLiteral("conn0001_state"), QStringLiteral("idle") },
        { QStringLiteral("conn0001_name"), QString() },
        { QStringLiteral("statenum"), QStringLiteral("420000") },
        { QStringLiteral("txtvers"), QStringLiteral("1") },
        { QStringLiteral("id"), id },
    };
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        EXPECT_EQ(txt.value(it.key()), it.value()) << it.key().toStdString();
    EXPECT_EQ(m_defaults.integerForKey(QStringLiteral("BonjourNumberOfStarts")), 42);
    EXPECT_FALSE(txt.value(QStringLiteral("version")).toString().isEmpty());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\+0000$"))
                    .match(txt.value(QStringLiteral("time")).toString())
                    .hasMatch())
        << txt.value(QStringLiteral("time")).toString().toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^.+ .+ .+ .+ \\(\\d+\\.\\d{6}\\)$"))
                    .match(txt.value(QStringLiteral("macosversion")).toString())
                    .hasMatch())
        << txt.value(QStringLiteral("macosversion")).toString().toStdString();
}
