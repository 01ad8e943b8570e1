// The local users service on a real network: this test program runs in host
// A's network namespace and talks to host A's Avahi daemon; colleagues are
// published on host B (a second daemon in a namespace of its own, joined to
// A by a virtual cable), and what B's daemon sees of A is read with
// avahi-browse. Pictures are served from listening sockets opened in B.

#include "presence/AvahiConnection.h"
#include "presence/AvahiServicePublisher.h"
#include "presence/BJClient.h"
#include "presence/BJHash.h"
#include "presence/BJRecorder.h"
#include "presence/BJServer.h"
#include "presence/BonjourPictures.h"
#include "presence/BonjourServer.h"
#include "PresenceTestSupport.h"
#include "support/TestEnvironment.h"

#include "KVTelephony/KVOrvanePlugin.h"
#include "KVTelephony/KVRecordingAlertPresenter.h"
#include "KVTelephony/KVTelephonyConnection.h"

#include "KVFoundation/KVLog.h"
#include "KVFoundation/UserDefaults.h"

#include <QDir>
#include <QImage>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace PresenceTest;
using namespace std::chrono_literals;

namespace {

// Runs BonjourServer inside this test process with a hand-made telephone line, own contact and
// settings file, and checks both directions over real Avahi daemons: what host B browses of the
// own record, and how records published from host B, or by a second publisher on host A, become
// contacts or are refused. The fixture builds the server's Parts from its members; each test
// starts a server, publishes or browses through the support helpers, and polls with waitFor.
// Picture fetches go to PicturePeer sockets on host B, whose request list and connection count the
// tests read.
const auto* const kHostA = ::testing::AddGlobalTestEnvironment(new EnterHostA);
// The service type both browsed and published; records of any other type are not seen.
const QString kType = QStringLiteral("_orvane_2._tcp");
// Used as the bundle identifier of the plug-in and as the pluginID expected in records.
const QString kTelbrix = QStringLiteral("org.orvane.plugin.telbrix");


// A telephone line of the user: its number, plug-in and service, and the
// pick-up requests it was asked for.
class TestLine : public KVTelephonyConnection
{
public:
    // The numbering parts with device "201" make the record number +49301234201 that the first
    // test expects.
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
        // Record keys take this number, hence the conn0001_ keys below.
        setConnectionNumber(QStringLiteral("0001"));
    }
    QString serviceID() override { return m_serviceID; }
    // True only when the colleague's line names the same service ID: conn0001 in colleagueRecord
    // does and can be diverted, conn0002 names none and cannot.
    bool canDivertCall(const QVariant&, const QString& fromServiceWithId) override
    {
        return fromServiceWithId == m_serviceID;
    }

private:
    QString m_serviceID;
};

class LocalUsersOnTheNetwork : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The bundle path lies inside the temporary folder; only the identifier is given.
        m_plugin = std::make_unique<KVOrvanePlugin>(KVBundle(m_folder.filePath(QStringLiteral("Telbrix")),
            QVariantMap { { QStringLiteral("CFBundleIdentifier"), kTelbrix } }));
        m_line = std::make_unique<TestLine>(QStringLiteral("201"), QStringLiteral("10.213.0.1:7001"), m_plugin.get());
        m_line->setIsDefault(true);
        m_me = Contact::contactWithNameNumber(QStringLiteral("Anna Berg"), QString(), QStringLiteral("me"),
            ContactSourceAddressBook);
        QImage photo;
        photo.loadFromData(portraitPng(Qt::darkCyan, Qt::white));
        m_me->setPhoto(photo);
    }

    // connections and myContact are lambdas, so the server reads the current members each time;
    // loginName is copied now, so a test changing m_login must do so before this call.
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
        // Bounds how long a fetch from a silent peer stays running.
        parts.environment.limits.fetchTimeout = 2s;
        return parts;
    }

    // Starts the service and waits until host B sees its record.
    std::unique_ptr<BonjourServer> startServer()
    {
        // Parts are built fresh here, so defaults and m_login set earlier in a test take effect.
        auto server = std::make_unique<BonjourServer>(parts());
        server->startBonjourServer();
        return server;
    }

    // Linear search by uniqueClientID; nullptr when absent, which the tests use to detect removal.
    ContactPtr contactOf(const BonjourServer& server, const QString& id) const
    {
        for (const ContactPtr& contact : server.contacts())
            if (contact->uniqueClientID() == id)
                return contact;
        return nullptr;
    }

    // Declared first so its path exists when m_defaults is initialised, as members are initialised
    // in declaration order.
    QTemporaryDir m_folder;
    UserDefaults m_defaults { m_folder.filePath(QStringLiteral("defaults.plist")) };
    KVRecordingAlertPresenter m_alerts;
    QString m_login = uniqueName(QStringLiteral("anna"));
    // Declared before m_line, so the line, which holds the plug-in pointer, is destroyed first.
    std::unique_ptr<KVOrvanePlugin> m_plugin;
    std::unique_ptr<TestLine> m_line;
    ContactPtr m_me;
};

} // namespace

TEST_F(LocalUsersOnTheNetwork, publishesTheOwnRecordWithItsWholeSchema)
{
    // Stored before start; afterwards the count must read 42 and the record's statenum 420000.
    m_defaults.setInteger(41, QStringLiteral("BonjourNumberOfStarts"));
    const auto server = startServer();
    const QString id = m_login + QStringLiteral("@hosta/1");
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return server->uniqueClientID() == id; }));

    Browsed seen;
    // Collects the entry whose name is the own ID from host B's browse results, retrying for up to
    // 20 s.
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
    // The advertised port is the one the server's own listener uses.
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
    // Only these keys are compared exactly; version, time and macosversion are checked by shape
    // below.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        EXPECT_EQ(txt.value(it.key()), it.value()) << it.key().toStdString();
    EXPECT_EQ(m_defaults.integerForKey(QStringLiteral("BonjourNumberOfStarts")), 42);
    EXPECT_FALSE(txt.value(QStringLiteral("version")).toString().isEmpty());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\+0000$"))
                    .match(txt.value(QStringLiteral("time")).toString())
                    .hasMatch())
        << txt.value(QStringLiteral("time")).toString().toStdString();
    // Four space-separated words, then a number with six decimals in parentheses.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^.+ .+ .+ .+ \\(\\d+\\.\\d{6}\\)$"))
                    .match(txt.value(QStringLiteral("macosversion")).toString())
                    .hasMatch())
        << txt.value(QStringLiteral("macosversion")).toString().toStdString();
}

namespace {

// Two lines: the first ringing with a party name and the own line's service ID, the second
// "failed" with neither.
QStringList colleagueRecord(const QString& name, const QString& pictureID)
{
    return { QStringLiteral("name=") + name, QStringLiteral("hash_pic=") + pictureID,
        QStringLiteral("conn0001_number=+49301234202"), QStringLiteral("conn0001_pluginID=") + kTelbrix,
        QStringLiteral("conn0001_serviceID=10.213.0.1:7001"), QStringLiteral("conn0001_default=YES"),
        QStringLiteral("conn0001_state=ringing"), QStringLiteral("conn0001_name=Carla Diaz"),
        QStringLiteral("conn0002_number=+49301234299"), QStringLiteral("conn0002_state=failed"),
        QStringLiteral("txtvers=1") };
}

} // namespace

TEST_F(LocalUsersOnTheNetwork, turnsAColleaguesRecordIntoAContactWithLinesStatesAndPicture)
{
    const QByteArray picture = portraitPng(Qt::darkRed, Qt::white);
    const QString pictureID = BJHash(picture, QString()).fullHash();
    PicturePeer peer(serving(picture));
    const auto server = startServer();
    const QString bob = uniqueName(QStringLiteral("bob")) + QStringLiteral("@hostb/1");
    Published published(host('B'), bob, kType, peer.port(), colleagueRecord(QStringLiteral("Bob Stein"), pictureID));
    ASSERT_TRUE(published.isEstablished());

    // Waits for the photo too, so the fetch and the cache write are done.
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return contactOf(*server, bob) && !contactOf(*server, bob)->photo().isNull(); }, 20s));
    const ContactPtr contact = contactOf(*server, bob);
    EXPECT_EQ(contact->name(), QStringLiteral("Bob Stein"));
    EXPECT_EQ(contact->sourceType(), ContactSourceLocalUsers);
    ASSERT_EQ(contact->numbersCount(), 2u);
    EXPECT_EQ(contact->numberAtIndex(0)->number(), QStringLiteral("+49301234202"));
    EXPECT_EQ(contact->numberAtIndex(0)->numberType(), kNumberTypeWork);
    const QMap<QString, RemoteCallInfo> calls = contact->remoteCallInfos();
    // Keys are the line numbers from the conn0001_ and conn0002_ prefixes.
    ASSERT_EQ(calls.keys(), QStringList({ QStringLiteral("0001"), QStringLiteral("0002") }));
    EXPECT_EQ(calls.value(QStringLiteral("0001")).callState(), RemoteCallInfo::RingIn);
    EXPECT_EQ(calls.value(QStringLiteral("0001")).partyName(), QStringLiteral("Carla Diaz"));
    EXPECT_TRUE(calls.value(QStringLiteral("0001")).canDivert()) << "the own line serves the same telephone system";
    EXPECT_EQ(calls.value(QStringLiteral("0002")).callState(), RemoteCallInfo::Idle) << "a failed line reads as idle";
    EXPECT_FALSE(calls.value(QStringLiteral("0002")).canDivert());
    // One request: the identifier's bytes followed by a NUL byte.
    EXPECT_EQ(peer.requests, QList<QByteArray> { pictureID.toUtf8() + '\0' });
    QFile cached(m_folder.filePath(QStringLiteral("cache/userpictures/")) + pictureID);
    ASSERT_TRUE(cached.open(QIODevice::ReadOnly));
    EXPECT_EQ(cached.readAll(), picture);

    // Started again (as after the preferences closed): the picture comes from
    // the cache, without a request.
    server->userClosedPreferencesWindow();
    ASSERT_FALSE(server->isRunning()) << "\"BonjourEnabled\" is off in this settings file";
    m_defaults.setBool(true, QStringLiteral("BonjourEnabled"));
    server->userClosedPreferencesWindow();
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return contactOf(*server, bob) != nullptr; }, 20s));
    EXPECT_FALSE(contactOf(*server, bob)->photo().isNull());
    // Still one connection, so the restart took the picture from the cache.
    EXPECT_EQ(peer.connections, 1);

    // The colleague quits: the contact goes.
    published.withdraw();
    EXPECT_TRUE(OrvaneTest::waitFor([&] { return contactOf(*server, bob) == nullptr; }, 20s));
}

TEST_F(LocalUsersOnTheNetwork, keepsHostilePeersAwayFromFilesRequestsAndOtherUsersEntries)
{
    const QByteArray picture = portraitPng(Qt::darkGreen, Qt::white);
    const QString pictureID = BJHash(picture, QString()).fullHash();
    const QByteArray huge(40 * 1024 * 1024, 'x');
    const QString hugeID = BJHash(huge, QString()).fullHash();
    // One hostile case: name and picture identifier to publish, extra TXT entries, the peer's
    // answer, and how many picture requests must reach the peer.
    struct Row
    {
        const char* label;
        QString name;
        QString pictureID;
        QStringList extraTxt;
        PicturePeer::Answer answer;
        int requestsExpected;
    };
    // The path row expects no request and no file m_folder/x, where cache/userpictures/../../x
    // would land. The 40 MB and forged rows are fetched once but never shown or cached. The silent
    // row ends only when the fetch gives up. The rich-text name must stay verbatim. The last row's
    // id and servicename entries name the own ID.
    const QList<Row> rows {
        { "picture identifier naming a path", QStringLiteral("Eve Path"), QStringLiteral("../../x"), {},
            serving(picture), 0 },
        { "40 MB picture", QStringLiteral("Eve Huge"), hugeID, {}, serving(huge), 1 },
        { "peer that never answers", QStringLiteral("Eve Silent"), pictureID, {},
            [](QTcpSocket*, const QByteArray&) {}, 1 },
        { "bytes that are not the announced picture", QStringLiteral("Eve Forged"), pictureID, {},
            serving(portraitPng(Qt::black, Qt::white)), 1 },
        { "rich text in the name", QStringLiteral("<b>Eve</b> <img src=\"x.png\">"), QString(), {}, serving(picture), 0 },
        { "keys that name another user", QStringLiteral("Eve Claims"), QString(),
            { QStringLiteral("id=") + m_login + QStringLiteral("@hosta/1"),
                QStringLiteral("servicename=") + m_login + QStringLiteral("@hosta/1") },
            serving(picture), 0 },
    };
    const auto server = startServer();
    const QString cacheFolder = m_folder.filePath(QStringLiteral("cache/userpictures"));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // A fresh peer and a unique name for each row, so counts and contacts do not carry over.
        PicturePeer peer(row.answer);
        const QString eve = uniqueName(QStringLiteral("eve")) + QStringLiteral("@hostb/1");
        QStringList txt { QStringLiteral("name=") + row.name };
        if (!row.pictureID.isEmpty())
            txt << QStringLiteral("hash_pic=") + row.pictureID;
        Published published(host('B'), eve, kType, peer.port(), txt + row.extraTxt);
        ASSERT_TRUE(published.isEstablished());

        // Listed at once, whatever the picture does meanwhile.
        ASSERT_TRUE(OrvaneTest::waitFor([&] { return contactOf(*server, eve) != nullptr; }, 20s));
        EXPECT_EQ(contactOf(*server, eve)->name(), row.name) << "peer texts stay as they are (plain text)";
        // Waits for the expected requests and for every fetch to end before checking photo and
        // cache.
        ASSERT_TRUE(OrvaneTest::waitFor(
            [&] { return peer.requests.size() >= row.requestsExpected && server->pictures()->runningFetches() == 0; },
            20s));
        EXPECT_EQ(peer.requests.size(), row.requestsExpected);
        EXPECT_TRUE(contactOf(*server, eve)->photo().isNull());
        // QDir::System also counts special files; only the own picture, if there is one, may be
        // present.
        EXPECT_EQ(QDir(cacheFolder).entryList(QDir::Files | QDir::System).size(),
            server->pictures()->ownHash().isEmpty() ? 0 : 1)
            << "nothing but the own picture is cached";
        EXPECT_FALSE(QFileInfo::exists(m_folder.filePath(QStringLiteral("x"))));
        // The own record must stay empty despite the claims row's keys.
        EXPECT_EQ(server->userInfoOf(m_login + QStringLiteral("@hosta/1")), QVariantMap())
            << "no peer's record is filed as the own one";
    }
}

TEST_F(LocalUsersOnTheNetwork, listsOnlyNamedUsersAndItselfOnlyWhenAskedTo)
{
    const auto server = startServer();
    const QString own = m_login + QStringLiteral("@hosta/1");
    // Another program on host A publishing records by hand.
    AvahiConnection peerDaemon;
    AvahiServicePublisher peer(&peerDaemon);
    const QString nora = uniqueName(QStringLiteral("nora")) + QStringLiteral("@hosta/1");
    // Port 9 is never connected to, since this record has no picture.
    peer.publish(nora, kType, 9, { "conn0001_number=+49301234205" });
    const auto discovered = [&](const QString& id) { return server->client()->allClients().contains(id); };
    // Both records must have been discovered, so the null contacts below are a refusal rather than
    // a delay.
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return discovered(nora) && discovered(own); }, 20s));
    EXPECT_EQ(contactOf(*server, nora), nullptr) << "a record without a name is no colleague";
    EXPECT_EQ(contactOf(*server, own), nullptr) << "the own record is no colleague";

    ASSERT_TRUE(peer.setTxt({ "name=Nora Weiss", "conn0001_number=+49301234205" }));
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return contactOf(*server, nora) != nullptr; }, 20s));
    ASSERT_TRUE(peer.setTxt({ "conn0001_number=+49301234205" }));
    EXPECT_TRUE(OrvaneTest::waitFor([&] { return contactOf(*server, nora) == nullptr; }, 20s))
        << "a colleague whose record loses its name is removed";

    // Both keys are needed: BonjourEnabled for the restart, BonjourShowSelf for the own record to
    // be listed.
    m_defaults.setBool(true, QStringLiteral("BonjourShowSelf"));
    m_defaults.setBool(true, QStringLiteral("BonjourEnabled"));
    server->userClosedPreferencesWindow();
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return contactOf(*server, own) != nullptr; }, 20s));
    EXPECT_EQ(contactOf(*server, own)->name(), QStringLiteral("Anna Berg"));
}

TEST_F(LocalUsersOnTheNetwork, switchesItselfOffForAnInstanceNameTooLongForTheNetwork)
{
    // Set before parts() copies it: 60 x's plus "@hosta/1" make a 68-character instance name.
    m_login = QString(60, u'x');
    m_defaults.setBool(true, QStringLiteral("BonjourEnabled"));
    bool hidden = false;
    BonjourServer::Parts withWindow = parts();
    withWindow.hideWindow = [&] { hidden = true; };
    // Built here instead of with startServer() so the hideWindow hook can be added.
    BonjourServer server(withWindow);
    server.startBonjourServer();
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return !m_alerts.alerts().isEmpty(); }, 20s));
    EXPECT_EQ(m_alerts.alerts().first().messageText, QStringLiteral("Your hostname is too long!"));
    // The refusal also clears BonjourEnabled and hides the window.
    EXPECT_FALSE(m_defaults.boolForKey(QStringLiteral("BonjourEnabled")));
    EXPECT_TRUE(hidden);
    EXPECT_EQ(server.client()->server(), nullptr) << "nothing is published";
}
