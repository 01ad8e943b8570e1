// The local users service without a network (no Avahi daemon answers): the
// own line states in the published record, and the made-up colleagues of
// the screenshot mode.

#include "presence/BJClient.h"
#include "presence/BonjourServer.h"

#include "support/TestEnvironment.h"

#include "KVTelephony/KVRecordingAlertPresenter.h"

#include "KVFoundation/KVProcessInfo.h"
#include "KVFoundation/KVPropertyList.h"
#include "KVFoundation/UserDefaults.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Runs the presence server with no connections provider and no answering Avahi daemon, so only the
// server's own published record and its screenshot-mode contact list can be observed.
class LocalUsersService : public ::testing::Test
{
protected:
    // Builds the same parts as the window test apart from the connections list, with a fixed login
    // name, and starts the server before handing it over.
    std::unique_ptr<BonjourServer> startServer()
    {
        BonjourServer::Parts parts;
        parts.defaults = &m_defaults;
        parts.myContact = [] {
            return Contact::contactWithNameNumber(
                QStringLiteral("Anna Berg"), QString(), QStringLiteral("me"), ContactSourceAddressBook);
        };
        parts.alerts = &m_alerts;
        parts.loginName = QStringLiteral("anna");
        parts.cacheFolder = m_folder.filePath(QStringLiteral("userpictures"));
        parts.environment.defaults = &m_defaults;
        parts.environment.recorderFolder = m_folder.filePath(QStringLiteral("Bonjour"));
        auto server = std::make_unique<BonjourServer>(parts);
        server->startBonjourServer();
        return server;
    }

    // Declaration order matters: the defaults file lives inside the temporary folder, which must
    // be created first.
    QTemporaryDir m_folder;
    UserDefaults m_defaults { m_folder.filePath(QStringLiteral("defaults.plist")) };
    KVRecordingAlertPresenter m_alerts;
};

} // namespace

TEST_F(LocalUsersService, publishesEachOwnLineStateWithAHigherStateNumber)
{
    const auto server = startServer();
    BJClient* client = server->client();
    ASSERT_NE(client, nullptr);
    // With no picture there is no hash_pic key at all, not an empty value.
    EXPECT_FALSE(client->publishedRecord().contains(QStringLiteral("hash_pic"))) << "no picture, no identifier";
    // The first published record carries statenum 10000, and each published change raises it by
    // one.
    const qint64 first = client->publishedRecord().value(QStringLiteral("statenum")).toLongLong();
    EXPECT_EQ(first, 10000);

    // A line the service knows no connection for: name and state all the same.
    server->setNewRemoteCallInfo(RemoteCallInfo::remoteCallInfoWithUniqueClientIDConnectionID(
        QStringLiteral("unknown"), QStringLiteral("no-such-connection"), RemoteCallInfo::RingIn,
        QStringLiteral("Carla Diaz"), QStringLiteral("0007")));
    // Keys are "conn" plus the line number plus a suffix: RingIn is published as "ringing" and the
    // party as the name. No number key appears, because no known connection supplies one.
    QVariantMap record = client->publishedRecord();
    EXPECT_EQ(record.value(QStringLiteral("conn0007_state")), QStringLiteral("ringing"));
    EXPECT_EQ(record.value(QStringLiteral("conn0007_name")), QStringLiteral("Carla Diaz"));
    EXPECT_FALSE(record.contains(QStringLiteral("conn0007_number")));
    EXPECT_EQ(record.value(QStringLiteral("statenum")).toLongLong(), first + 1);

    // Going to Connected with an empty party still republishes: the state becomes "connected", the
    // name becomes empty and statenum rises to 10002.
    server->setNewRemoteCallInfo(RemoteCallInfo::remoteCallInfoWithUniqueClientIDConnectionID(
        QStringLiteral("unknown"), QStringLiteral("no-such-connection"), RemoteCallInfo::Connected, QString(),
        QStringLiteral("0007")));
    record = client->publishedRecord();
    EXPECT_EQ(record.value(QStringLiteral("conn0007_state")), QStringLiteral("connected"));
    EXPECT_EQ(record.value(QStringLiteral("conn0007_name")), QString());
    EXPECT_EQ(record.value(QStringLiteral("statenum")).toLongLong(), first + 2);

    // Without a line number nothing is published.
    server->setNewRemoteCallInfo(RemoteCallInfo::remoteCallInfoWithUniqueClientIDConnectionID(
        QStringLiteral("unknown"), QString(), RemoteCallInfo::Idle, QString(), QString()));
    // An unchanged statenum shows that no record was published for this call info.
    EXPECT_EQ(client->publishedRecord().value(QStringLiteral("statenum")).toLongLong(), first + 2);
}

TEST_F(LocalUsersService, showsTheMadeUpColleaguesOfTheScreenshotModeInsteadOfTheNetwork)
{
    // Screenshot mode reads fakeBonjourListConfiguration.plist from this Application Support
    // subfolder; the file is removed at the end of the test.
    const QString folder = KVProcessInfo::pathOfLibraryApplicationSupportSubfolder();
    QDir().mkpath(folder);
    const QString picture = m_folder.filePath(QStringLiteral("greta.png"));
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(Qt::darkMagenta);
    ASSERT_TRUE(image.save(picture));
    // Greta's entry is complete, Ida's has no connectionState, and Jan's comes after Ida's. The
    // test expects Ida's entry to end the list, so Jan never appears.
    const QVariantList entries {
        QVariantMap { { QStringLiteral("remoteUser"), QStringLiteral("Greta Ruf") },
            { QStringLiteral("connectionState"), QStringLiteral("ringing") },
            { QStringLiteral("contactName"), QStringLiteral("Hugo Lenz") },
            { QStringLiteral("remoteUserImagePath"), picture } },
        QVariantMap { { QStringLiteral("remoteUser"), QStringLiteral("Ida Falk") } },
        QVariantMap { { QStringLiteral("remoteUser"), QStringLiteral("Jan Roth") },
            { QStringLiteral("connectionState"), QStringLiteral("idle") } },
    };
    ASSERT_TRUE(KVPropertyList::writeFile(entries, folder + QStringLiteral("/fakeBonjourListConfiguration.plist")));
    // The mode has to be switched on before the server starts, because the made-up list is read
    // when the server starts.
    m_defaults.setBool(true, QStringLiteral("EnableBonjourWindowScreenshotMode"));

    const auto server = startServer();
    const ContactList contacts = server->contacts();
    ASSERT_EQ(contacts.size(), 1) << "the entry without a line state ends the list";
    const ContactPtr greta = contacts.first();
    EXPECT_EQ(greta->name(), QStringLiteral("Greta Ruf"));
    // Made-up colleagues get client IDs numbered from 1 in list order.
    EXPECT_EQ(greta->uniqueClientID(), QStringLiteral("Testclient 1"));
    EXPECT_EQ(greta->photo().size(), QSize(64, 64));
    const RemoteCallInfo line = greta->remoteCallInfos().value(QStringLiteral("0001"));
    EXPECT_EQ(line.callState(), RemoteCallInfo::RingIn);
    EXPECT_EQ(line.partyName(), QStringLiteral("Hugo Lenz"));
    QFile::remove(folder + QStringLiteral("/fakeBonjourListConfiguration.plist"));
}
