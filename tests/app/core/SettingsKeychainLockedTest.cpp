// The settings store while the keyring is locked (a gnome-keyring of the
// test's own, locked and unlocked without a prompt by its service script):
// nothing is lost while it is locked, the user is told once, and once it is
// unlocked the directory password is read and waiting passwords move into
// it without a restart.
#include "core/ConnectionPasswordVault.h"
#include "SettingsFixture.h"
#include "support/StderrCapture.h"
#include "support/TestService.h"

#include "KVFoundation/NotificationCenter.h"

#include <QProcess>
#include <QTest>

namespace {

// The private keyring, started before the process first uses the session
// bus (a process keeps its first connection).
TestService& keyring()
{
    static TestService* service = [] {
        auto* s = new TestService(QStringLiteral("keyring.sh"));
        if (s->start())
            qputenv("DBUS_SESSION_BUS_ADDRESS", s->value("DBUS_SESSION_BUS_ADDRESS").toUtf8());
        return s;
    }();
    return *service;
}

std::optional<QString> secretTool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("secret-tool"), arguments);
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

class SettingsKeychainLockedTest : public SettingsFixture
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(keyring().isRunning()) << keyring().errorText().toStdString();
        ASSERT_TRUE(keyring().run({ QStringLiteral("unlock") })) << keyring().errorText().toStdString();
    }
    void TearDown() override { keyring().run({ QStringLiteral("unlock") }); }
    static bool lock() { return keyring().run({ QStringLiteral("lock") }).has_value(); }
    static bool unlock() { return keyring().run({ QStringLiteral("unlock") }).has_value(); }
    // Counts a notification for the life of the test.
    int* count(const char* name)
    {
        auto counter = std::make_shared<int>(0);
        NotificationCenter::defaultCenter().addObserver(&m_observer, QString::fromLatin1(name), nullptr,
            [counter](const KVNotification&) { ++*counter; });
        m_counters.push_back(counter);
        return counter.get();
    }

    QObject m_observer;
    std::vector<std::shared_ptr<int>> m_counters;
};

// The directory password is in the keyring, which is locked at start: the
// directory cannot be searched, which the user is told once. Unlocked, the
// next look-up reads the password and the status hint goes away.
TEST_F(SettingsKeychainLockedTest, TheDirectoryPasswordIsReadOnceTheKeyringIsUnlocked)
{
    const QString server = QStringLiteral("ldap.example.org");
    const QString dn = QStringLiteral("cn=reader,dc=example,dc=org");
    const QString password = QStringLiteral("directory-7c1e");
    {
        auto defaults = makeDefaults();
        auto store = startStore(*defaults);
        ASSERT_EQ(storeLDAPPassword(*store, password, server, dn), std::optional<bool>(true));
    }
    int* unavailable = count(PreferencesManager::kKeyringUnavailableNotification);
    int* available = count(PreferencesManager::kKeyringAvailableNotification);
    ASSERT_TRUE(lock());

    auto defaults = makeDefaults();
    defaults->setObject(server, QStringLiteral("LDAPServer"));
    defaults->setObject(dn, QStringLiteral("LDAPUserDN"));
    defaults->setBool(true, QStringLiteral("LDAPEnabled"));
    StderrCapture log;
    auto store = startStore(*defaults);
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return store->keyringIsUnavailable(); }));
    EXPECT_NE(store->knownLDAPPassword(), std::optional<QString>(password));
    EXPECT_EQ(*unavailable, 1);

    ASSERT_TRUE(unlock());
    // The next look-up asks for the password again.
    store->knownLDAPPassword();
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return store->knownLDAPPassword() == std::optional<QString>(password); }))
        << log.text().toStdString();
    EXPECT_FALSE(store->keyringIsUnavailable());
    EXPECT_EQ(*available, 1);
    log.restore();
    EXPECT_EQ(log.occurrencesOf(QStringLiteral("The keyring is not available")), 1) << log.text().toStdString();
    EXPECT_EQ(log.occurrencesOf(QStringLiteral("The keyring is available again")), 1) << log.text().toStdString();
    EXPECT_FALSE(log.text().contains(password));
}

// A connection password in the settings file cannot move into a locked
// keyring: it stays in the file; once the keyring is unlocked it moves there
// by itself and leaves the file.
TEST_F(SettingsKeychainLockedTest, APasswordWaitingInTheSettingsFileMovesInOnceUnlocked)
{
    const QString password = QStringLiteral("line-password-93b2");
    writeUserSettings({ { QStringLiteral("ConnectionDescription"),
        QVariantList { description(kTelbrix,
            { { QStringLiteral("name"), QStringLiteral("Office") }, { QStringLiteral("password"), password } }) } } });
    ASSERT_TRUE(lock());
    auto defaults = makeDefaults();
    auto store = startStore(*defaults);
    store->setKeyringRetryInterval(std::chrono::milliseconds(300));
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return store->keyringIsUnavailable(); }));
    QTest::qWait(1000); // retries while locked change nothing
    EXPECT_EQ(storedConfiguration(0).value(QStringLiteral("password")), password);
    const QString id = storedConfiguration(0).value(QStringLiteral("connectionID")).toString();

    ASSERT_TRUE(unlock());
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return !storedConfiguration(0).contains(QStringLiteral("password")); }))
        << "the password should have left the settings file";
    EXPECT_EQ(secretTool({ QStringLiteral("lookup"), QStringLiteral("server"),
                  QString::fromLatin1(ConnectionPasswordVault::kService), QStringLiteral("user"), id }),
        std::optional<QString>(password));
    EXPECT_EQ(configurationOf(store->connectionDescriptions().value(0)).value(QStringLiteral("password")), password);
    EXPECT_FALSE(store->keyringIsUnavailable());
}
