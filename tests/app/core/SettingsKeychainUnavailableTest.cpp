// The settings store with no Secret Service on the session bus (CTest points
// DBUS_SESSION_BUS_ADDRESS at a socket that does not exist): passwords are
// refused with one log line each and never fall back to a file.
#include "SettingsFixture.h"
#include "StderrCapture.h"

class SettingsKeychainUnavailableTest : public SettingsFixture
{
};

TEST_F(SettingsKeychainUnavailableTest, FailsClosed)
{
    ASSERT_TRUE(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS").contains(QLatin1String("/nonexistent/")))
        << "this test needs the bus address that its CTest entry sets";
    auto defaults = makeDefaults();
    auto store = startStore(*defaults);
    const QString server = QStringLiteral("ldap.example.org");
    const QString dn = QStringLiteral("cn=reader,dc=example,dc=org");
    const QString password = QStringLiteral("never-on-disk-7f3a");

    StderrCapture capture;
    EXPECT_EQ(store->ldapPasswordForServer(server, dn), QString());
    const QStringList afterRead = capture.messages();
    EXPECT_FALSE(store->setLDAPPassword(password, server, dn));
    const QStringList afterWrite = capture.messages();
    capture.restore();

    ASSERT_EQ(afterRead.size(), 1) << capture.text().toStdString();
    EXPECT_TRUE(
        afterRead[0].startsWith(QStringLiteral("Could not retrieve LDAP password from keychain (server=")));
    ASSERT_EQ(afterWrite.size(), 2) << capture.text().toStdString();
    EXPECT_TRUE(afterWrite[1].startsWith(QStringLiteral("SecKeychainAddInternetPassword() returned error")));

    // A connection password stays in memory for this run but never reaches
    // the settings file.
    store->addConnectionDescription(description(kTelbrix,
        { { QStringLiteral("name"), QStringLiteral("Office") }, { QStringLiteral("password"), password } }));
    EXPECT_EQ(configurationOf(store->connectionDescriptions().value(0)).value(QStringLiteral("password")),
        password);
    EXPECT_EQ(filesContaining(root(), password.toUtf8()), QStringList());
    EXPECT_EQ(filesContaining(qEnvironmentVariable("HOME"), password.toUtf8()), QStringList());
}
