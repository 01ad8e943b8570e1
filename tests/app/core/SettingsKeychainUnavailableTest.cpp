// The settings store on a session bus without a Secret Service (a bus of the
// test's own): no password is ever lost, and none reaches a file that did not
// hold it already.
#include "support/PrivateSessionBus.h"
#include "SettingsFixture.h"
#include "support/StderrCapture.h"

#include "KVFoundation/NotificationCenter.h"

class SettingsKeychainUnavailableTest : public SettingsFixture
{
protected:
    // One bus for the whole program: the process keeps its first connection.
    static PrivateSessionBus& bus()
    {
        static PrivateSessionBus instance;
        return instance;
    }
};

// A password in the settings file (an older version wrote it there, or the
// user typed it in) stays in the file and in memory, at this start and the
// next, with one log line and the keyring notice for the status.
TEST_F(SettingsKeychainUnavailableTest, PasswordInSettingsFileStaysThere)
{
    ASSERT_FALSE(bus().address().isEmpty()) << "dbus-daemon could not be started";
    const QString password = QStringLiteral("plain-text-7f3a");
    writeUserSettings({ { QStringLiteral("ConnectionDescription"),
        QVariantList { description(kTelbrix,
            { { QStringLiteral("name"), QStringLiteral("Office") },
                { QStringLiteral("password"), password } }) } } });
    int notices = 0;
    QObject observer;
    NotificationCenter::defaultCenter().addObserver(&observer,
        QString::fromLatin1(PreferencesManager::kKeyringUnavailableNotification), nullptr,
        [&notices](const KVNotification&) { ++notices; });

    for (int start = 1; start <= 2; ++start) {
        StderrCapture capture;
        auto defaults = makeDefaults();
        auto store = startStore(*defaults);
        ASSERT_TRUE(waitForConnectionPasswords(*store));
        // The failed store of the password is answered after the read.
        ASSERT_TRUE(OrvaneTest::waitFor([&] { return store->keyringIsUnavailable(); }));
        OrvaneTest::waitFor([] { return false; }, std::chrono::milliseconds(300));
        capture.restore();
        EXPECT_EQ(configurationOf(store->connectionDescriptions().value(0)).value(QStringLiteral("password")),
            password);
        EXPECT_EQ(storedConfiguration(0).value(QStringLiteral("password")), password) << "start " << start;
        EXPECT_EQ(capture.text().count(QStringLiteral("The keyring is not available")), 1)
            << capture.text().toStdString();
        EXPECT_FALSE(capture.text().contains(password));
    }
    EXPECT_EQ(notices, 2);
}

// LDAP passwords fail closed; a password typed in this run stays in memory
// and never reaches a file.
TEST_F(SettingsKeychainUnavailableTest, NewPasswordsStayInMemoryOnly)
{
    ASSERT_FALSE(bus().address().isEmpty()) << "dbus-daemon could not be started";
    auto defaults = makeDefaults();
    auto store = startStore(*defaults);
    const QString server = QStringLiteral("ldap.example.org");
    const QString dn = QStringLiteral("cn=reader,dc=example,dc=org");
    const QString password = QStringLiteral("never-on-disk-7f3a");

    StderrCapture capture;
    EXPECT_EQ(readLDAPPassword(*store, server, dn), QString());
    const QStringList afterRead = capture.messages();
    EXPECT_EQ(storeLDAPPassword(*store, password, server, dn), false);
    const QStringList afterWrite = capture.messages();
    capture.restore();
    ASSERT_GE(afterRead.size(), 1) << capture.text().toStdString();
    EXPECT_TRUE(
        afterRead[0].startsWith(QStringLiteral("Could not retrieve LDAP password from keychain (server=")));
    EXPECT_TRUE(afterWrite.last().startsWith(QStringLiteral("SecKeychainAddInternetPassword() returned error")))
        << capture.text().toStdString();

    store->addConnectionDescription(description(kTelbrix,
        { { QStringLiteral("name"), QStringLiteral("Office") }, { QStringLiteral("password"), password } }));
    OrvaneTest::waitFor([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(configurationOf(store->connectionDescriptions().value(0)).value(QStringLiteral("password")),
        password);
    EXPECT_EQ(filesContaining(root(), password.toUtf8()), QStringList());
    EXPECT_EQ(filesContaining(qEnvironmentVariable("HOME"), password.toUtf8()), QStringList());
}
