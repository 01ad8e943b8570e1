// Finding and loading plug-in bundles in the four plug-in folders.
#include "ConnectionsTestSupport.h"

#include "support/TestEnvironment.h"

#include "KVTelephony/KVOrvanePlugin.h"

#include "KVFoundation/KVStandardPaths.h"

#include <QDir>
#include <QFile>

using namespace ConnectionsTest;

namespace {

// Points three of the plug-in folders at a temporary tree through environment variables. The user
// folder comes from the real user data folder, so it is emptied before and after each test.
class PluginDiscovery : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        for (const char* folder : { "builtin", "computer/PlugIns", "site/PlugIns" })
            QDir().mkpath(m_root.filePath(QString::fromLatin1(folder)));
        // Each variable is set before any manager is made, since the tests below read the folder
        // list from them.
        qputenv("ORVANE_PLUGIN_DIR", m_root.filePath(QStringLiteral("builtin")).toUtf8());
        qputenv("ORVANE_COMPUTER_SHARE_DIR", m_root.filePath(QStringLiteral("computer")).toUtf8());
        qputenv("ORVANE_SITE_DIR", m_root.filePath(QStringLiteral("site")).toUtf8());
        m_userFolder = KVStandardPaths::userDataFolder() + QStringLiteral("/PlugIns");
        // Removing and then recreating the folder makes sure it starts empty.
        QDir(m_userFolder).removeRecursively();
        QDir().mkpath(m_userFolder);
    }
    // Unsets the variables so later tests see the normal folders, and turns off the trace keys set
    // here.
    void TearDown() override
    {
        qunsetenv("ORVANE_PLUGIN_DIR");
        qunsetenv("ORVANE_COMPUTER_SHARE_DIR");
        qunsetenv("ORVANE_SITE_DIR");
        QDir(m_userFolder).removeRecursively();
        setTraceKeys({});
    }
    QString folder(const char* name) const { return m_root.filePath(QString::fromLatin1(name)); }

    QTemporaryDir m_root;
    QString m_userFolder;
};

} // namespace

// The expected order is built-in, user, computer and then site; once ORVANE_SITE_DIR is unset,
// only three folders remain.
TEST_F(PluginDiscovery, searchesTheFourFoldersInOrderAndTheSiteOnlyWhenSet)
{
    EXPECT_EQ(KVConnectionManager::pluginFolders(),
        QStringList({ folder("builtin"), m_userFolder, folder("computer/PlugIns"), folder("site/PlugIns") }));
    qunsetenv("ORVANE_SITE_DIR");
    EXPECT_EQ(KVConnectionManager::pluginFolders().size(), 3);
}

// Three bundles sit in three folders. The user folder's copy claims Telbrix's identifier with a
// FakeLine module and another name.
TEST_F(PluginDiscovery, anEarlierFolderWinsOverALaterOneWithTheSameIdentifier)
{
    const QString builtIn = copyBundle(telbrixBundlePath(), folder("builtin"));
    // The user's copy claims the same identifier under another name.
    QVariantMap info = bundleInfo(kTelbrixID, QStringLiteral("Telbrix Copy"));
    makeBundle(m_userFolder, QStringLiteral("Telbrix"), info, modulePath(QStringLiteral("FakeLine")));
    makeBundle(folder("site/PlugIns"), QStringLiteral("FakeLine"),
        bundleInfo(kFakeLineID, QStringLiteral("Fake Line")), modulePath(QStringLiteral("FakeLine")));

    // Built without a defaults object; registerPlugins walks every folder returned by
    // pluginFolders.
    KVConnectionManager manager;
    manager.registerPlugins();
    // Two plug-ins are expected: the duplicate identifier yields one, and the built-in copy is the
    // one kept.
    ASSERT_EQ(manager.plugins().size(), 2u);
    EXPECT_EQ(manager.pluginWithBundleIdentifier(kTelbrixID)->pluginBundle().bundlePath(), builtIn);
    // Type names follow folder order, and the name of the dropped copy resolves to a null
    // identifier.
    EXPECT_EQ(manager.availableConnectionTypeNames(),
        QStringList({ QStringLiteral("Telbrix"), QStringLiteral("Fake Line") }));
    EXPECT_EQ(manager.connectionIdentifierForName(QStringLiteral("Fake Line")), kFakeLineID);
    EXPECT_TRUE(manager.connectionIdentifierForName(QStringLiteral("Telbrix Copy")).isNull());
}

// Fills the computer folder with bundles that fail in different ways, plus one good bundle. It
// checks that only the good one registers and that the log names each failure.
TEST_F(PluginDiscovery, logsEveryBundleThatCannotBeLoadedOrCreatedAndGoesOn)
{
    const QString computer = folder("computer/PlugIns");
    // Made without a module, then given a module.so file of plain text, so loading it must fail.
    const QString broken = makeBundle(computer, QStringLiteral("Broken"),
        bundleInfo(QStringLiteral("t.broken"), QStringLiteral("Broken")), QString());
    QFile garbage(broken + QStringLiteral("/module.so"));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("this is no shared object\n");
    garbage.close();
    // With an empty info dictionary, the log is expected to hold no loading line for this bundle
    // at all.
    const QString noInfo
        = makeBundle(computer, QStringLiteral("NoInfo"), {}, modulePath(QStringLiteral("FakeLine")));
    // Built from the NoFactory module, so no principal class can be found.
    const QString noClass = makeBundle(computer, QStringLiteral("NoClass"),
        bundleInfo(QStringLiteral("t.noclass"), QStringLiteral("NoClass")),
        modulePath(QStringLiteral("NoFactory")));
    // This module's plug-in throws while being created. Both the caught exception and the failure
    // to allocate are expected in the log.
    const QString throwing = makeBundle(computer, QStringLiteral("Throwing"),
        bundleInfo(QStringLiteral("t.throwing"), QStringLiteral("Throwing")),
        modulePath(QStringLiteral("Throwing")));
    const QString nothing = makeBundle(computer, QStringLiteral("Nothing"),
        bundleInfo(QStringLiteral("t.nothing"), QStringLiteral("Nothing")),
        modulePath(QStringLiteral("Null")));
    // Built without CFBundleIdentifier, and expected to fail at allocation.
    QVariantMap anonymousInfo = bundleInfo(QString(), QStringLiteral("Anonymous"));
    anonymousInfo.remove(QStringLiteral("CFBundleIdentifier"));
    const QString anonymous = makeBundle(
        computer, QStringLiteral("Anonymous"), anonymousInfo, modulePath(QStringLiteral("FakeLine")));
    // A good bundle under a name without the extension is not looked at.
    const QString other = makeBundle(computer, QStringLiteral("NotABundle"),
        bundleInfo(QStringLiteral("t.other"), QStringLiteral("Other")),
        modulePath(QStringLiteral("FakeLine")));
    // After the rename the bundle keeps a working module, but it is skipped because of its
    // extension, so its name never appears in the log.
    ASSERT_TRUE(QDir().rename(other, computer + QStringLiteral("/NotABundle.plugin")));
    // A module name that points out of its bundle is not loaded.
    QVariantMap escapingInfo = bundleInfo(QStringLiteral("t.escaping"), QStringLiteral("Escaping"));
    // The executable path climbs out of the bundle with "..", and loading it is expected to fail.
    escapingInfo.insert(
        QStringLiteral("CFBundleExecutable"), QStringLiteral("../Good.orvaneconnection/module.so"));
    const QString escaping = makeBundle(computer, QStringLiteral("Escaping"), escapingInfo, QString());
    makeBundle(computer, QStringLiteral("Good"), bundleInfo(kFakeLineID, QStringLiteral("Good")),
        modulePath(QStringLiteral("FakeLine")));

    // Only TraceTelephonyPlugins is switched on for this run.
    setTraceKeys({ QStringLiteral("TraceTelephonyPlugins") });
    // Capture starts before the manager exists, so everything it logs is collected.
    LogCapture log;
    KVConnectionManager manager;
    manager.registerPluginsAtPath(computer);
    const QString text = log.text();

    // Prints the whole log if the count is wrong, to show which bundle misbehaved.
    ASSERT_EQ(manager.plugins().size(), 1u) << text.toStdString();
    EXPECT_EQ(manager.plugins().front()->pluginBundle().bundleIdentifier(), kFakeLineID);
    EXPECT_TRUE(text.contains(QStringLiteral("Looking for telephony plugins in '%1'").arg(computer)));
    EXPECT_TRUE(text.contains(QStringLiteral("Loading telephony plugin from '%1' failed").arg(broken)));
    EXPECT_TRUE(text.contains(
        QStringLiteral("Could not get principal class for telephony plugin at '%1'").arg(noClass)));
    EXPECT_TRUE(
        text.contains(QStringLiteral("Plugin class ThrowingPlugin does not support the initWithBundle: API. "
                                     "Caught exception: std::invalid_argument / bundle API not supported")));
    EXPECT_TRUE(text.contains(
        QStringLiteral("Could not allocate telephony plugin from bundle at '%1'").arg(throwing)));
    EXPECT_TRUE(text.contains(
        QStringLiteral("Could not allocate telephony plugin from bundle at '%1'").arg(nothing)));
    EXPECT_TRUE(text.contains(
        QStringLiteral("Could not allocate telephony plugin from bundle at '%1'").arg(anonymous)));
    EXPECT_TRUE(text.contains(QStringLiteral("Loading telephony plugin from '%1' failed").arg(escaping)));
    // The prefix alone is checked, so neither a "Looking" nor a "failed" line may mention NoInfo.
    EXPECT_FALSE(text.contains(QStringLiteral("Loading telephony plugin from '%1'").arg(noInfo)));
    EXPECT_FALSE(text.contains(QStringLiteral("NotABundle")));
    EXPECT_TRUE(text.contains(QStringLiteral("Registered Good 1.2 v120")));
}

TEST_F(PluginDiscovery, theRegisteredLineNamesWhatTheBundleLacks)
{
    // A row of name, short version and version; a null pointer means the key is left out of the
    // info dictionary.
    struct Case
    {
        const char* name;
        const char* shortVersion;
        const char* version;
        QString expected;
    };
    // Each row drops one or more of the keys and gives the "Registered" line expected for it. The
    // nameless row uses %1 for the bundle path.
    const Case cases[] = {
        { "A", "1.0", nullptr, QStringLiteral("Registered A 1.0 -- no CFBundleVersion!") },
        { "B", nullptr, "7", QStringLiteral("Registered B v7 -- no CFBundleShortVersionString!") },
        { "C", nullptr, nullptr,
            QStringLiteral("Registered C -- no CFBundleShortVersionString, no CFBundleVersion!") },
        { nullptr, "1.0", "7",
            QStringLiteral("Registered orvane telephony plugin (%1) -- no CFBundleName!") },
    };
    // An unrelated trace key is on, yet the "Registered" lines are still expected.
    setTraceKeys({ QStringLiteral("TraceSomethingElse") });
    int row = 0;
    for (const Case& c : cases) {
        // Each row gets its own folder and manager, so each log holds only that row's bundle.
        QTemporaryDir dir;
        // Rows get distinct identifiers, t.row0 through t.row3.
        QVariantMap info = bundleInfo(QStringLiteral("t.row%1").arg(row++), QString());
        // All three keys are removed first, so only those the row gives are put back.
        info.remove(QStringLiteral("CFBundleName"));
        info.remove(QStringLiteral("CFBundleShortVersionString"));
        info.remove(QStringLiteral("CFBundleVersion"));
        if (c.name)
            info.insert(QStringLiteral("CFBundleName"), QString::fromLatin1(c.name));
        if (c.shortVersion)
            info.insert(QStringLiteral("CFBundleShortVersionString"), QString::fromLatin1(c.shortVersion));
        if (c.version)
            info.insert(QStringLiteral("CFBundleVersion"), QString::fromLatin1(c.version));
        const QString bundle
            = makeBundle(dir.path(), QStringLiteral("Row"), info, modulePath(QStringLiteral("FakeLine")));
        LogCapture log;
        KVConnectionManager manager;
        manager.registerPluginsAtPath(dir.path());
        // The bundle path is filled in only when the expected text has %1, which only the nameless
        // row does.
        EXPECT_TRUE(log.text().contains(
            c.expected.contains(QLatin1String("%1")) ? c.expected.arg(bundle) : c.expected))
            << log.text().toStdString();
        // A plug-in without CFBundleName is expected to be listed under the type name "<?>".
        if (!c.name) {
            EXPECT_EQ(manager.availableConnectionTypeNames(), QStringList { QStringLiteral("<?>") });
        }
    }
}
