// The administrator's central configuration layered into the user's settings.
#include "core/KVConfigurationMerge.h"
#include "SettingsFixture.h"
#include "support/StderrCapture.h"
#include "support/TestEnvironment.h"

#include "KVFoundation/KVStandardPaths.h"
#include "KVFoundation/KVValues.h"

namespace {

// The settings key that holds the list of connection descriptions. The tests below expect its
// entries to be merged element by element, not replaced as one value.
const QString kConnections = QStringLiteral("ConnectionDescription");

// Builds a connection configuration from the extra keys plus "name". Because insert replaces, the
// given name wins over any "name" already in extra.
QVariantMap config(const QString& name, const QVariantMap& extra = {})
{
    QVariantMap map = extra;
    map.insert(QStringLiteral("name"), name);
    return map;
}

// Wraps a configuration with its plugin identifier, the shape of one element of a connection
// description list.
QVariantMap describe(const QString& plugin, const QVariantMap& configuration)
{
    return { { QStringLiteral("pluginIdentifier"), plugin },
        { QStringLiteral("configuration"), configuration } };
}

const QString kTelbrix = QStringLiteral("org.orvane.plugin.telbrix");
const QString kTiptel = QStringLiteral("org.orvane.plugin.tiptel");
const QString kHost = QStringLiteral("hostname");
const QString kPort = QStringLiteral("port");

} // namespace

// --- the merge operations ---------------------------------------------------

TEST(KVConfigurationMerge, DictionaryMergeOverridesOnlyWhenAskedAndNeverChangesKinds)
{
    // The base holds a text, an array and a nested map, so each kind can be checked against an
    // incoming value for the same key.
    const QVariantMap base { { QStringLiteral("A"), QStringLiteral("user") },
        { QStringLiteral("List"), QVariantList { 1, 2 } },
        { QStringLiteral("Nested"), QVariantMap { { QStringLiteral("x"), 1 } } } };
    // Incoming changes "A", adds "B", offers a text where the base has an array, and brings a
    // nested map that both changes "x" and adds "y".
    const QVariantMap incoming {
        { QStringLiteral("A"), QStringLiteral("admin") }, { QStringLiteral("B"), QStringLiteral("new") },
        { QStringLiteral("List"), QStringLiteral("not a list") },
        { QStringLiteral("Nested"), QVariantMap { { QStringLiteral("x"), 2 }, { QStringLiteral("y"), 3 } } }
    };

    // The result is dereferenced because the merge returns an optional-like value that succeeds
    // here. With the third argument true, existing values are overridden.
    const QVariantMap fixed = *KVConfigurationMerge::dictionaryByMergingDataFrom(base, incoming, true, true);
    EXPECT_EQ(fixed.value(QStringLiteral("A")), QStringLiteral("admin"));
    EXPECT_EQ(fixed.value(QStringLiteral("B")), QStringLiteral("new"));
    EXPECT_EQ(fixed.value(QStringLiteral("List")), (QVariantList { 1, 2 }))
        << "an array is never replaced by a text";
    EXPECT_EQ(fixed.value(QStringLiteral("Nested")),
        (QVariantMap { { QStringLiteral("x"), 2 }, { QStringLiteral("y"), 3 } }));

    const QVariantMap modifiable
        = *KVConfigurationMerge::dictionaryByMergingDataFrom(base, incoming, false, true);
    EXPECT_EQ(modifiable.value(QStringLiteral("A")), QStringLiteral("user"));
    EXPECT_EQ(modifiable.value(QStringLiteral("B")), QStringLiteral("new"));
    EXPECT_EQ(modifiable.value(QStringLiteral("Nested")),
        (QVariantMap { { QStringLiteral("x"), 1 }, { QStringLiteral("y"), 3 } }));
}

TEST(KVConfigurationMerge, ConnectionDescriptionsMergeByNameAndPlugin)
{
    // Existing holds Office on telbrix and Desk on tiptel. Incoming brings Office on telbrix with
    // a new host and a port, Desk on telbrix, and a new Lab.
    const QVariantList existing {
        describe(kTelbrix, config(QStringLiteral("Office"), { { kHost, QStringLiteral("mine") } })),
        describe(kTiptel, config(QStringLiteral("Desk"), { { kPort, QStringLiteral("/dev/ttyUSB0") } }))
    };
    const QVariantList incoming {
        describe(kTelbrix,
            config(QStringLiteral("Office"), { { kHost, QStringLiteral("admin") }, { kPort, 7001 } })),
        describe(kTelbrix, config(QStringLiteral("Desk"), { { kHost, QStringLiteral("other") } })),
        describe(kTelbrix, config(QStringLiteral("Lab")))
    };

    struct Case
    {
        bool override;
        QString officeHost;
        QString deskPlugin;
    };
    // Without override, Office keeps host "mine" and Desk keeps tiptel. With override, Office's
    // host becomes "admin" and Desk moves to telbrix. In both modes the result keeps the order
    // Office, Desk, with Lab appended third.
    for (const Case& c : { Case { false, QStringLiteral("mine"), kTiptel },
             Case { true, QStringLiteral("admin"), kTelbrix } }) {
        SCOPED_TRACE(c.override ? "fixed" : "modifiable");
        const auto merged
            = KVConfigurationMerge::arrayByMergingConnectionDataFrom(existing, incoming, c.override);
        ASSERT_TRUE(merged);
        ASSERT_EQ(merged->size(), 3);
        const QVariantMap office = merged->at(0).toMap().value(QStringLiteral("configuration")).toMap();
        EXPECT_EQ(office.value(kHost), c.officeHost);
        // The port exists only in incoming, so it is added in both modes.
        EXPECT_EQ(office.value(kPort), 7001) << "a missing key is always added";
        EXPECT_EQ(merged->at(1).toMap().value(QStringLiteral("pluginIdentifier")), c.deskPlugin);
        EXPECT_EQ(merged->at(2)
                      .toMap()
                      .value(QStringLiteral("configuration"))
                      .toMap()
                      .value(QStringLiteral("name")),
            QStringLiteral("Lab"));
    }

    // An empty incoming list gives back the existing list unchanged, even with override on.
    EXPECT_EQ(*KVConfigurationMerge::arrayByMergingConnectionDataFrom(existing, {}, true), existing);
    // One malformed element (no name) fails the whole merge.
    const QVariantList malformed { describe(kTelbrix, { { kHost, QStringLiteral("x") } }) };
    EXPECT_FALSE(KVConfigurationMerge::arrayByMergingConnectionDataFrom(existing, malformed, true));
    // The merge also fails when an existing element is not a map, here the number 42.
    EXPECT_FALSE(KVConfigurationMerge::arrayByMergingConnectionDataFrom(QVariantList { 42 }, incoming, true));
    // Inside a settings merge, a failed description merge keeps the user's list.
    const QVariantMap user { { kConnections, existing } };
    // The failure stays contained: the outer dictionary merge still succeeds and keeps the user's
    // value under this key.
    EXPECT_EQ(
        KVConfigurationMerge::dictionaryByMergingDataFrom(user, { { kConnections, malformed } }, true, true)
            ->value(kConnections),
        existing);
}

// --- layering at start --------------------------------------------------------

class CentralConfigurationTest : public SettingsFixture
{
};

// The administrator forces "DisplayCallerID" and offers an "Office" connection
// and an LDAP server: a fresh user gets all of it, an existing user keeps
// their own values and gains only what they lack.
TEST_F(CentralConfigurationTest, FixedWinsAndModifiableFillsGaps)
{
    // The fixed layer goes in the first central folder and the modifiable layer in the second, so
    // one start must apply files from both folders.
    writePlist(central(1) + QStringLiteral("/org.orvane.Orvane.fixed.plist"),
        QVariantMap { { QStringLiteral("DisplayCallerID"), QStringLiteral("NO") } });
    writePlist(central(2) + QStringLiteral("/org.orvane.Orvane.modifiable.plist"),
        QVariantMap { { QStringLiteral("LDAPServer"), QStringLiteral("ldap.corp") },
            { kConnections,
                QVariantList { describe(kTelbrix,
                    config(QStringLiteral("Office"),
                        { { kHost, QStringLiteral("pbx.corp") }, { kPort, 7001 } })) } } });

    // Each case gives the user's settings before start and the values expected after. The fresh
    // user gets the administrator's LDAP server and Office host, while the existing user keeps
    // their own. DisplayCallerID ends up NO for both because the fixed layer wins.
    struct Case
    {
        const char* name;
        QVariantMap user;
        QString ldapServer;
        QString officeHost;
        QString officeID;
    };
    // A known connection ID lets the existing-user case check that the user's own Office entry
    // survives, not a new one.
    const QString userID = QStringLiteral("0A1B2C3D-0000-4000-8000-00000000000A");
    const Case cases[] = {
        { "fresh user", {}, QStringLiteral("ldap.corp"), QStringLiteral("pbx.corp"), QString() },
        { "existing user",
            { { QStringLiteral("DisplayCallerID"), QStringLiteral("YES") },
                { QStringLiteral("LDAPServer"), QStringLiteral("ldap.mine") },
                { kConnections,
                    QVariantList { describe(kTelbrix,
                        config(QStringLiteral("Office"),
                            { { kHost, QStringLiteral("pbx.mine") },
                                { QStringLiteral("connectionID"), userID } })) } } },
            QStringLiteral("ldap.mine"), QStringLiteral("pbx.mine"), userID },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no settings file except the one it writes itself.
        QFile::remove(settingsFile());
        if (!c.user.isEmpty())
            writeUserSettings(c.user);
        auto defaults = makeDefaults();
        auto store = startStore(*defaults);

        // The fixed "NO" wins even over the existing user's "YES".
        EXPECT_FALSE(defaults->boolForKey(QStringLiteral("DisplayCallerID")));
        EXPECT_EQ(defaults->stringForKey(QStringLiteral("LDAPServer")), c.ldapServer);
        // Exactly one entry means the administrator's Office merged into the user's Office instead
        // of being added beside it.
        ASSERT_EQ(store->connectionDescriptions().size(), 1);
        const QVariant office = store->connectionDescriptions().first();
        EXPECT_EQ(configurationOf(office).value(kHost), c.officeHost);
        EXPECT_EQ(configurationOf(office).value(kPort), 7001);
        const QString id = idOf(office);
        // The fresh user's Office gets an ID at start whose value is not known ahead. Only its
        // form is checked here; the exact value is compared just when the case supplies one.
        EXPECT_TRUE(isConnectionID(id)) << id.toStdString();
        if (!c.officeID.isEmpty()) {
            EXPECT_EQ(id, c.officeID);
        }
        // The built-in defaults sit underneath.
        EXPECT_TRUE(defaults->boolForKey(QStringLiteral("BonjourEnabled")));
        // Keys that no layer sets still read the built-in defaults.
        EXPECT_EQ(defaults->integerForKey(QStringLiteral("ContactSearchCacheEntryLifetime")), 600);

        // The next start finds the same connection (same ID) and changes nothing.
        store.reset();
        // On the second start the settings file is read after makeDefaults but before startStore.
        // The comparison below therefore covers only what starting the store writes.
        defaults = makeDefaults();
        const QByteArray before = [&] {
            QFile f(settingsFile());
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();
        store = startStore(*defaults);
        ASSERT_EQ(store->connectionDescriptions().size(), 1);
        EXPECT_EQ(idOf(store->connectionDescriptions().first()), id);
        QFile after(settingsFile());
        ASSERT_TRUE(after.open(QIODevice::ReadOnly));
        // The bytes must be identical: merging the same layers again must not assign a new ID or
        // rewrite the file.
        EXPECT_EQ(after.readAll(), before);
    }
}

// Unusable files in the first folder are skipped, and the search goes on to
// the second folder; the user's own settings are never harmed.
TEST_F(CentralConfigurationTest, BadFilesAreSkippedWithoutHarmingUserSettings)
{
    const QString fixedName = QStringLiteral("/org.orvane.Orvane.fixed.plist");
    // A property-list dictionary whose first entry is an integer instead of a key. The user's
    // "YES" must survive, so the whole file is rejected and not just that entry.
    const QByteArray nonStringKey
        = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
          "<integer>1</integer><string>x</string>"
          "<key>DisplayCallerID</key><string>NO</string></dict></plist>\n";
    struct Case
    {
        const char* name;
        std::function<void(const QString&)> make;
        // Only the folder case checks for a log line; the other cases check no output.
        const char* logLine; // an unconditional line that must be written, or null
    };
    // Each case puts something unusable at the first folder's fixed-file path: a folder, an empty
    // file, text that is no property list, a top-level array, or a dictionary with a non-text key.
    const Case cases[] = {
        { "folder", [](const QString& p) { QDir().mkpath(p); },
            "There is a folder at the configuration file path" },
        { "empty file", [](const QString& p) { writeBytes(p, QByteArray()); }, nullptr },
        { "not a property list", [](const QString& p) { writeBytes(p, "DisplayCallerID = NO;\n"); },
            nullptr },
        { "array",
            [](const QString& p) { writePlist(p, QVariantList { QStringLiteral("DisplayCallerID") }); },
            nullptr },
        { "non-text key", [&](const QString& p) { writeBytes(p, nonStringKey); }, nullptr },
    };
    // A good file in the second folder that must be reached.
    writePlist(central(2) + fixedName,
        QVariantMap { { QStringLiteral("FavoritesCategory"), QStringLiteral("corp") } });
    const QVariantMap user { { QStringLiteral("DisplayCallerID"), QStringLiteral("YES") },
        { kConnections,
            QVariantList { describe(
                kTelbrix, config(QStringLiteral("Office"), { { kHost, QStringLiteral("mine") } })) } } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both a folder and a file are cleared at the path, since the previous case may have left
        // either one.
        const QString path = central(1) + fixedName;
        QDir(path).removeRecursively();
        QFile::remove(path);
        c.make(path);
        // The user settings are rewritten for every case, so each case starts from the same user
        // values.
        writeUserSettings(user);

        // Standard error is captured only around start and restored before the checks, so the test
        // framework's own output stays visible.
        StderrCapture capture;
        auto defaults = makeDefaults();
        auto store = startStore(*defaults);
        capture.restore();

        // The user's "YES" survives because the bad fixed file added nothing. FavoritesCategory
        // from the second folder shows the search went on past the bad file.
        EXPECT_TRUE(defaults->boolForKey(QStringLiteral("DisplayCallerID")));
        EXPECT_EQ(defaults->stringForKey(QStringLiteral("FavoritesCategory")), QStringLiteral("corp"));
        ASSERT_EQ(store->connectionDescriptions().size(), 1);
        EXPECT_EQ(
            configurationOf(store->connectionDescriptions().first()).value(kHost), QStringLiteral("mine"));
        if (c.logLine) {
            EXPECT_TRUE(capture.text().contains(QLatin1String(c.logLine))) << capture.text().toStdString();
        }
    }
}

// A layer with a malformed "ConnectionDescription" leaves the user's list
// alone, in the fixed file as well as in the modifiable one.
TEST_F(CentralConfigurationTest, MalformedConnectionLayerKeepsUserConnections)
{
    const QVariantList userList { describe(
        kTelbrix, config(QStringLiteral("Office"), { { kHost, QStringLiteral("mine") } })) };
    // There are two bad layers: a text where an array belongs, and an array whose second element
    // has a plugin but no configuration. The good Office entry with host "admin" beside it must be
    // dropped too.
    const QVariant badLayers[] = {
        QStringLiteral("not an array"),
        QVariantList {
            describe(kTelbrix, config(QStringLiteral("Office"), { { kHost, QStringLiteral("admin") } })),
            QVariantMap { { QStringLiteral("pluginIdentifier"), kTelbrix } } },
    };
    for (const QVariant& bad : badLayers) {
        // Each bad value is tried in both the fixed and the modifiable file. Host "mine" surviving
        // even the fixed file shows that no override was applied.
        for (const QString& file : { QStringLiteral("fixed"), QStringLiteral("modifiable") }) {
            SCOPED_TRACE(file.toStdString() + ": " + KV::describe(bad).toStdString());
            // The first folder is cleared so that only one central file exists per run.
            QDir(central(1)).removeRecursively();
            writePlist(central(1) + QStringLiteral("/org.orvane.Orvane.%1.plist").arg(file),
                QVariantMap { { kConnections, bad } });
            writeUserSettings({ { kConnections, userList } });
            auto defaults = makeDefaults();
            auto store = startStore(*defaults);
            ASSERT_EQ(store->connectionDescriptions().size(), 1);
            EXPECT_EQ(configurationOf(store->connectionDescriptions().first()).value(kHost),
                QStringLiteral("mine"));
        }
    }
}

// Without the user default the folders come from CentralConfigurationPaths.txt
// in /etc/orvane, else from the built-in list ($XDG_CONFIG_HOME/orvane first
// among those that exist here).
TEST_F(CentralConfigurationTest, FoldersFromPathsFileOrBuiltInList)
{
    // Both folders come from KVStandardPaths. The assertion checks that the system folder lies in
    // the test home before the test writes there.
    const QString etc = KVStandardPaths::systemConfigFolder();
    const QString userConfig = KVStandardPaths::userConfigFolder();
    ASSERT_TRUE(etc.startsWith(OrvaneTest::testHome()))
        << "the test main points /etc/orvane into the test home";
    QDir().mkpath(etc);
    QDir().mkpath(userConfig);
    const QString pathsFile = etc + QStringLiteral("/CentralConfigurationPaths.txt");
    const QString fixedName = QStringLiteral("/org.orvane.Orvane.fixed.plist");
    // Two fixed files with different FavoritesCategory values reveal which folder list was used.
    writePlist(central(1) + fixedName,
        QVariantMap { { QStringLiteral("FavoritesCategory"), QStringLiteral("listed") } });
    writePlist(userConfig + fixedName,
        QVariantMap { { QStringLiteral("FavoritesCategory"), QStringLiteral("builtin") } });

    // The paths file lists a folder that does not exist, then central(1). The expected list keeps
    // both as written, and the setting comes from central(1).
    writeBytes(
        pathsFile, (QStringLiteral("/nonexistent/orvane\n") + central(1) + QStringLiteral("\n")).toUtf8());
    {
        // Each block constructs its own UserDefaults and PreferencesManager, so the layering
        // happens inside the block. The braces end both objects before the files change.
        UserDefaults defaults(settingsFile());
        PreferencesManager store(defaults, kAppID, dataFolder());
        EXPECT_EQ(store.centralConfigurationPaths(),
            (QStringList { QStringLiteral("/nonexistent/orvane"), central(1) }));
        EXPECT_EQ(defaults.stringForKey(QStringLiteral("FavoritesCategory")), QStringLiteral("listed"));
    }
    QFile::remove(pathsFile);
    // The settings file is removed as well, so the value merged in the first block does not carry
    // into the second.
    QFile::remove(settingsFile());
    {
        UserDefaults defaults(settingsFile());
        PreferencesManager store(defaults, kAppID, dataFolder());
        // Without the paths file the built-in list is used, and the test expects the user config
        // folder at position 1 of it. value returns an empty string if the list is shorter.
        EXPECT_EQ(store.centralConfigurationPaths().value(1), userConfig);
        EXPECT_EQ(defaults.stringForKey(QStringLiteral("FavoritesCategory")), QStringLiteral("builtin"));
    }
    // The file is removed so later tests do not find it through the built-in list.
    QFile::remove(userConfig + fixedName);
}
