// Passwords of the settings store against a real Secret Service
// (gnome-keyring on the session bus that scripts/test starts).
#include "SettingsFixture.h"
#include "support/StderrCapture.h"

#include "KVFoundation/KVLog.h"
#include "KVFoundation/NotificationCenter.h"

#include <QProcess>
#include <QUuid>

namespace {

// secret-tool over the same session bus; answers its output, or nothing when
// it fails (no such item).
std::optional<QString> secretTool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("secret-tool"), arguments);
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput());
}

const QString kNoItem = QStringLiteral("<no item>");

// The secret of the item, or kNoItem.
QString lookup(const QString& service, const QString& key)
{
    return secretTool(
        { QStringLiteral("lookup"), QStringLiteral("server"), service, QStringLiteral("user"), key })
        .value_or(kNoItem);
}

// A fresh, unguessable password per test so that no earlier run can satisfy
// a check.
QString freshPassword(const char* tag)
{
    return QString::fromLatin1(tag) + u'-' + QUuid::createUuid().toString(QUuid::Id128)
        + QStringLiteral("-äß");
}

} // namespace

class SettingsKeychainTest : public SettingsFixture
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "no session bus: run through scripts/test, which starts gnome-keyring";
        m_defaults = makeDefaults();
        m_store = startStore(*m_defaults);
    }

    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<PreferencesManager> m_store;
    const QString m_ldapService = QString::fromLatin1(PreferencesManager::kLDAPKeychainService);
    const QString m_server = QStringLiteral("ldap.example.org");
};

// The password lands in the keyring under the server and bind DN, a second
// write replaces it, and no file of the settings or data folders holds it.
TEST_F(SettingsKeychainTest, LdapPasswordGoesToKeyringOnly)
{
    const QString dn
        = QStringLiteral("cn=reader,ou=system,dc=example,dc=org,uid=") + QUuid::createUuid().toString();
    const QString first = freshPassword("first");
    const QString second = freshPassword("second");
    const QString key = PreferencesManager::ldapKeychainKey(m_server, dn);

    ASSERT_EQ(storeLDAPPassword(*m_store, first, m_server, dn), true);
    EXPECT_EQ(lookup(m_ldapService, key), first);
    ASSERT_EQ(storeLDAPPassword(*m_store, second, m_server, dn), true);
    EXPECT_EQ(readLDAPPassword(*m_store, m_server, dn), second);
    EXPECT_EQ(lookup(m_ldapService, key), second);
    const auto items = secretTool({ QStringLiteral("search"), QStringLiteral("--all"),
        QStringLiteral("server"), m_ldapService, QStringLiteral("user"), key });
    ASSERT_TRUE(items);
    EXPECT_EQ(items->count(QStringLiteral("secret = ")), 1) << "exactly one item";

    for (const QString& folder : { root(), qEnvironmentVariable("HOME") }) {
        EXPECT_EQ(filesContaining(folder, second.toUtf8()), QStringList());
        EXPECT_EQ(filesContaining(folder, first.toUtf8()), QStringList());
    }
}

// The directory source asks for the password on every connect: it is read
// from the keyring once, in the background, and then answered from memory
// (a change behind Orvane's back is not seen before the next start); a
// password stored through the settings store replaces the kept one.
TEST_F(SettingsKeychainTest, LdapPasswordReadOnceAndKeptForTheRun)
{
    const QString dn = QStringLiteral("cn=cached-") + QUuid::createUuid().toString(QUuid::Id128);
    const QString original = freshPassword("original");
    ASSERT_EQ(storeLDAPPassword(*m_store, original, m_server, dn), true);
    m_store.reset();
    m_defaults->setString(m_server, QStringLiteral("LDAPServer"));
    m_defaults->setString(dn, QStringLiteral("LDAPUserDN"));
    m_defaults->setString(QStringLiteral("YES"), QStringLiteral("LDAPEnabled"));

    int loaded = 0;
    QObject observer;
    NotificationCenter::defaultCenter().addObserver(&observer,
        QString::fromLatin1(PreferencesManager::kLDAPPasswordLoadedNotification), nullptr,
        [&loaded](const KVNotification&) { ++loaded; });
    m_store = startStore(*m_defaults);
    // Nothing waits for the keyring: the read is under way when the store is made.
    EXPECT_EQ(m_store->knownLDAPPassword(), std::nullopt);
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return loaded == 1; }));
    EXPECT_EQ(m_store->knownLDAPPassword(), original);

    const QString behindTheBack = freshPassword("other");
    QProcess store;
    store.start(QStringLiteral("secret-tool"),
        { QStringLiteral("store"), QStringLiteral("--label=test"), QStringLiteral("server"), m_ldapService,
            QStringLiteral("user"), PreferencesManager::ldapKeychainKey(m_server, dn) });
    ASSERT_TRUE(store.waitForStarted());
    store.write(behindTheBack.toUtf8());
    store.closeWriteChannel();
    ASSERT_TRUE(store.waitForFinished(10000));
    EXPECT_EQ(m_store->knownLDAPPassword(), original);
    EXPECT_EQ(loaded, 1);

    const QString newer = freshPassword("newer");
    ASSERT_EQ(storeLDAPPassword(*m_store, newer, m_server, dn), true);
    EXPECT_EQ(m_store->knownLDAPPassword(), newer);

    // Without a server or bind name there is nothing to read.
    m_defaults->setString(QString(), QStringLiteral("LDAPUserDN"));
    EXPECT_EQ(m_store->knownLDAPPassword(), QString());
}

TEST_F(SettingsKeychainTest, LdapPasswordMissingOrNotWritten)
{
    const QString dn = QStringLiteral("cn=nobody-") + QUuid::createUuid().toString(QUuid::Id128);
    {
        StderrCapture capture;
        EXPECT_EQ(readLDAPPassword(*m_store, m_server, dn), QString());
        capture.restore();
        EXPECT_EQ(capture.messages().size(), 1) << capture.text().toStdString();
        EXPECT_TRUE(capture.text().contains(
            QStringLiteral("Could not retrieve LDAP password from keychain (server=%1, userDN=%2, error 1 [")
                .arg(m_server, dn)))
            << capture.text().toStdString();
        // A missing item is no keyring problem.
        EXPECT_FALSE(m_store->keyringIsUnavailable());
    }
    {
        // An empty bind DN never reaches the keyring: no line at all.
        m_defaults->setString(m_server, QStringLiteral("LDAPServer"));
        m_defaults->setString(QString(), QStringLiteral("LDAPUserDN"));
        StderrCapture capture;
        EXPECT_EQ(m_store->defaultLDAPPassword(), QString());
        EXPECT_EQ(capture.text(), QString());
    }
    // The administrator provisions the password: the store answers YES and
    // writes nothing.
    m_defaults->setString(QStringLiteral("YES"), QStringLiteral("LDAPPasswordUseSystemKeychain"));
    EXPECT_EQ(storeLDAPPassword(*m_store, freshPassword("admin"), m_server, dn), true);
    EXPECT_EQ(lookup(m_ldapService, PreferencesManager::ldapKeychainKey(m_server, dn)), kNoItem);
}

// A connection's "password" is kept in the keyring under its connection ID,
// filled back in at the next start, and masked in every trace.
TEST_F(SettingsKeychainTest, ConnectionPasswordsLeaveTheSettingsFile)
{
    UserDefaults::standard().setArgumentDomain(
        { { QStringLiteral("TraceTelephonyConnections"), QStringLiteral("YES") } });
    KVLog::initializeTraceDefaultsDict();
    const QString service = QString::fromLatin1(ConnectionPasswordVault::kService);
    const QString password = freshPassword("pbx");
    m_store->addConnectionDescription(description(kTelbrix,
        { { QStringLiteral("name"), QStringLiteral("Office") }, { QStringLiteral("password"), password } }));
    const QString id = idOf(m_store->connectionDescriptions().value(0));
    EXPECT_EQ(configurationOf(m_store->connectionDescriptions().value(0)).value(QStringLiteral("password")),
        password);
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return lookup(service, id) == password; }));
    EXPECT_FALSE(storedConfiguration(0).contains(QStringLiteral("password")));

    StderrCapture capture;
    m_store.reset();
    m_defaults = makeDefaults();
    m_store = startStore(*m_defaults);
    ASSERT_TRUE(waitForConnectionPasswords(*m_store));
    capture.restore();
    EXPECT_EQ(configurationOf(m_store->connectionDescriptions().value(0)).value(QStringLiteral("password")),
        password);
    EXPECT_TRUE(capture.text().contains(QStringLiteral("connectionDescriptions from user defaults")));
    EXPECT_FALSE(capture.text().contains(password));

    // A configuration without a password (a connection made before the
    // keyring answered) leaves the password alone; an empty one removes it.
    QVariantMap configuration = configurationOf(m_store->connectionDescriptions().value(0));
    configuration.remove(QStringLiteral("password"));
    m_store->setConnectionConfigurations({ configuration });
    EXPECT_EQ(configurationOf(m_store->connectionDescriptions().value(0)).value(QStringLiteral("password")),
        password);
    EXPECT_EQ(lookup(service, id), password);

    // Removing the connection removes its keyring item.
    m_store->removeConnectionDescriptionWithID(id);
    EXPECT_TRUE(OrvaneTest::waitFor([&] { return lookup(service, id) == kNoItem; }));
    EXPECT_EQ(filesContaining(root(), password.toUtf8()), QStringList());
    UserDefaults::standard().setArgumentDomain({});
    KVLog::initializeTraceDefaultsDict();
}

// A settings file written before passwords moved to the keyring keeps its
// password until the keyring has confirmed that it holds it.
TEST_F(SettingsKeychainTest, PasswordInSettingsFileMovesToKeyring)
{
    const QString password = freshPassword("legacy");
    m_store.reset();
    writeUserSettings({ { QStringLiteral("ConnectionDescription"),
        QVariantList { description(kTelbrix,
            { { QStringLiteral("name"), QStringLiteral("Old") },
                { QStringLiteral("password"), password } }) } } });
    m_defaults = makeDefaults();
    m_store = startStore(*m_defaults);
    const QString id = idOf(m_store->connectionDescriptions().value(0));
    EXPECT_EQ(configurationOf(m_store->connectionDescriptions().value(0)).value(QStringLiteral("password")),
        password);
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return filesContaining(root(), password.toUtf8()).isEmpty(); }));
    EXPECT_EQ(lookup(QString::fromLatin1(ConnectionPasswordVault::kService), id), password);
    EXPECT_FALSE(m_store->keyringIsUnavailable());
}

// Central configuration may hand out a connection password: the fixed layer
// forces it, the modifiable layer only fills a gap and never replaces the
// user's own. Neither ever lands in the user's settings file.
TEST_F(SettingsKeychainTest, CentralPasswordsFixedForcedModifiableFillsGap)
{
    const QString service = QString::fromLatin1(ConnectionPasswordVault::kService);
    const QString mine = freshPassword("mine");
    const QString offered = freshPassword("offered");
    const QString forced = freshPassword("forced");
    const auto office = [](const QString& password) {
        return QVariantMap { { QStringLiteral("ConnectionDescription"),
            QVariantList { description(kTelbrix,
                { { QStringLiteral("name"), QStringLiteral("Office") },
                    { QStringLiteral("password"), password } }) } } };
    };
    const auto settingsFolder = [this] { return QFileInfo(settingsFile()).absolutePath(); };
    const auto restartedPassword = [&] {
        m_store.reset();
        m_defaults = makeDefaults();
        m_store = startStore(*m_defaults);
        EXPECT_TRUE(waitForConnectionPasswords(*m_store));
        return configurationOf(m_store->connectionDescriptions().value(0))
            .value(QStringLiteral("password"))
            .toString();
    };
    const QString modifiable = central(1) + QStringLiteral("/org.orvane.Orvane.modifiable.plist");
    writePlist(modifiable, office(offered));

    // A fresh user gets the offered password.
    EXPECT_EQ(restartedPassword(), offered);
    const QString id = idOf(m_store->connectionDescriptions().value(0));
    EXPECT_TRUE(OrvaneTest::waitFor([&] { return lookup(service, id) == offered; }));
    EXPECT_EQ(filesContaining(settingsFolder(), offered.toUtf8()), QStringList());

    // The user changes it; the offer no longer applies.
    QVariantMap configuration = configurationOf(m_store->connectionDescriptions().value(0));
    configuration.insert(QStringLiteral("password"), mine);
    m_store->setConnectionConfigurations({ configuration });
    EXPECT_TRUE(OrvaneTest::waitFor([&] { return lookup(service, id) == mine; }));
    EXPECT_EQ(restartedPassword(), mine);
    EXPECT_EQ(lookup(service, id), mine);

    // The fixed layer wins.
    writePlist(central(1) + QStringLiteral("/org.orvane.Orvane.fixed.plist"), office(forced));
    EXPECT_EQ(restartedPassword(), forced);
    EXPECT_TRUE(OrvaneTest::waitFor([&] { return lookup(service, id) == forced; }));
    EXPECT_EQ(filesContaining(settingsFolder(), forced.toUtf8()), QStringList());
    EXPECT_EQ(filesContaining(settingsFolder(), mine.toUtf8()), QStringList());
}
