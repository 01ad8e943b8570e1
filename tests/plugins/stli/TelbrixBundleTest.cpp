// The Telbrix plug-in bundle as the application loads it: the information
// dictionary, the one exported factory function, the connection class made by
// name, and the bundle's own localisation table.
#include "support/TestEnvironment.h"

#include "KVTelephony/KVBundle.h"
#include "KVTelephony/KVOrvanePlugin.h"
#include "KVTelephony/KVPluginLoader.h"
#include "KVTelephony/KVTelephonyConnection.h"

#include "KVFoundation/KVLocalization.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLibrary>
#include <QProcess>

namespace {

QString bundlePath()
{
    return OrvaneTest::buildDir() + QStringLiteral("/plugins/Telbrix.orvaneconnection");
}

// The plug-in as the connection manager makes it.
std::unique_ptr<KVOrvanePlugin> loadedPlugin()
{
    // Loads the bundle the way the connection manager does; on failure the returned pointer is
    // null, which each test then checks with ASSERT_NE.
    KVPluginLoader::Result loaded = KVPluginLoader::load(bundlePath());
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
    // returning void.
    EXPECT_TRUE(loaded.ok()) << loaded.error.toStdString();
    return std::move(loaded.plugin);
}

} // namespace

TEST(TelbrixBundle, InformationDictionaryDescribesThePlugin)
{
    const KVBundle bundle(bundlePath());
    ASSERT_TRUE(bundle.isValid()) << bundle.errorString().toStdString();
    const QVariantMap info = bundle.infoDictionary();
    EXPECT_EQ(info.value(QStringLiteral("CFBundleIdentifier")).toString(), QStringLiteral("org.orvane.plugin.telbrix"));
    EXPECT_EQ(info.value(QStringLiteral("CFBundleName")).toString(), QStringLiteral("Telbrix"));
    // Both version keys must equal the build's ORVANE_VERSION macro.
    EXPECT_EQ(info.value(QStringLiteral("CFBundleShortVersionString")).toString(), QStringLiteral(ORVANE_VERSION));
    EXPECT_EQ(info.value(QStringLiteral("CFBundleVersion")).toString(), QStringLiteral(ORVANE_VERSION));
    EXPECT_EQ(info.value(QStringLiteral("NSPrincipalClass")).toString(), QStringLiteral("KVTelbrixPlugin"));
    EXPECT_EQ(info.value(QStringLiteral("CFBundleExecutable")).toString(), QStringLiteral("TelbrixPlugin.so"));
    const QVariantMap capabilities = info.value(QStringLiteral("KVPluginCapabilities")).toMap();
    // Each listed capability must be present and true; a missing key reads as false and fails.
    for (const char* key : {"usesServer", "usesPort", "usesExtensionNumber", "hasAdvancedPanel", "canMonitorLine"})
        EXPECT_TRUE(capabilities.value(QString::fromLatin1(key)).toBool()) << key;
    // Unlike the loop above, this passes whether usesPassword is false or absent.
    EXPECT_FALSE(capabilities.value(QStringLiteral("usesPassword")).toBool());
    EXPECT_TRUE(info.value(QStringLiteral("KVConnectionDefaults")).toMap().contains(QStringLiteral("server")));
    // Checks only that the German table ships in the bundle; its texts are tested in
    // TextsComeFromTheBundlesTable.
    EXPECT_FALSE(bundle.pathForResource(QStringLiteral("l10n/TelbrixPlugin.de"), QStringLiteral("json")).isEmpty());
}

TEST(TelbrixBundle, ModuleExportsOnlyTheFactoryFunction)
{
    const KVBundle bundle(bundlePath());
    QProcess nm;
    // Lists only the symbols the shared object itself defines in its dynamic table.
    nm.start(QStringLiteral("nm"), {QStringLiteral("-D"), QStringLiteral("--defined-only"),
                                    bundlePath() + QStringLiteral("/TelbrixPlugin.so")});
    // Fails if nm cannot be started or runs past ten seconds.
    ASSERT_TRUE(nm.waitForFinished(10000));
    QStringList functions;
    for (const QString& line : QString::fromUtf8(nm.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList parts = line.split(u' ', Qt::SkipEmptyParts);
        // Each output line is address, type, name; type T marks a global code symbol, so data
        // symbols and local functions are not counted.
        if (parts.size() == 3 && parts.at(1) == QLatin1String("T"))
            functions << parts.at(2);
    }
    // Any other exported code symbol, or a missing factory, fails this comparison.
    EXPECT_EQ(functions, QStringList{QStringLiteral("orvane_plugin_create")});
}

TEST(TelbrixBundle, FactoryMakesThePluginAndItsConnectionClass)
{
    std::unique_ptr<KVOrvanePlugin> plugin = loadedPlugin();
    ASSERT_NE(plugin, nullptr);
    // The factory refuses to work without a bundle.
    const auto create = reinterpret_cast<KVOrvanePluginCreateFunction>(
        QLibrary::resolve(KVPluginLoader::modulePath(KVBundle(bundlePath())), KVOrvanePluginFactoryFunctionName));
    ASSERT_NE(create, nullptr);
    EXPECT_EQ(create(nullptr), nullptr);
    EXPECT_STREQ(plugin->metaObject()->className(), "KVTelbrixPlugin");
    EXPECT_EQ(plugin->pluginIdentifier(), QStringLiteral("org.orvane.plugin.telbrix"));
    // The version in the type string comes from the same macro as the bundle's version keys.
    EXPECT_EQ(plugin->pluginTypeAndVersionString(), QStringLiteral("Telbrix (plugin: %1)").arg(QStringLiteral(ORVANE_VERSION)));
    EXPECT_EQ(plugin->connectionClassName(), QStringLiteral("KVSTLIConnection"));
    EXPECT_TRUE(plugin->needsAuthorization());
    EXPECT_EQ(plugin->pluginConnectionErrorStringWithConnectionName(QStringLiteral("Office")),
              QStringLiteral("Could not connect to Telbrix server. Please check the settings of the connection 'Office'."));

    QVariantMap configuration = plugin->defaultConfiguration();
    configuration.insert(QStringLiteral("name"), QStringLiteral("Bundle line"));
    // The connection is made through the plug-in, from its defaults plus a name.
    std::unique_ptr<KVTelephonyConnection> connection(plugin->createConnection(configuration));
    ASSERT_NE(connection, nullptr);
    EXPECT_STREQ(connection->metaObject()->className(), "KVSTLIConnection");
    // The connection must point back to this loaded plugin instance, not another one.
    EXPECT_EQ(connection->plugin(), plugin.get());
    EXPECT_TRUE(connection->usesServer());
    EXPECT_TRUE(connection->shouldAutoConnect());
    // The defaults leave server, port, line number and extension to the user.
    EXPECT_EQ(connection->missingMandatoryConnectionSettings(),
              QStringList({QStringLiteral("server"), QStringLiteral("port"), QStringLiteral("trunk number"),
                           QStringLiteral("extension")}));
    connection.reset();
}

TEST(TelbrixBundle, AdvancedPanelEditsKeysOfTheConnection)
{
    std::unique_ptr<KVOrvanePlugin> plugin = loadedPlugin();
    ASSERT_NE(plugin, nullptr);
    // The panel path comes from the plug-in, and the file is read as UTF-8 text.
    QFile panel(plugin->pathToAdvancedConfigurationPanel());
    ASSERT_TRUE(panel.open(QIODevice::ReadOnly)) << panel.fileName().toStdString();
    const QString ui = QString::fromUtf8(panel.readAll());
    // Each key the panel binds is one the STLI connection reads.
    for (const char* key : {"signalledDeviceCode", "localExtensionCodeForRequests",
                            "useInternationalFormatForExtensionNumber", "autoOriginate",
                            "standardNumberSignallingFormat", "standardNumberRequestFormat"})
        EXPECT_TRUE(ui.contains(QStringLiteral("<property name=\"kvConfigurationKey\" stdset=\"0\"><string>%1</string>")
                                    .arg(QLatin1String(key))))
            << key;
    // Together with the loop, a count of six means the panel binds no key beyond the six listed.
    EXPECT_EQ(ui.count(QStringLiteral("name=\"kvConfigurationKey\"")), 6);
}

TEST(TelbrixBundle, TextsComeFromTheBundlesTable)
{
    std::unique_ptr<KVOrvanePlugin> plugin = loadedPlugin();
    ASSERT_NE(plugin, nullptr);
    // The variable switches the bundle's texts to German for the rest of this test.
    qputenv("ORVANE_LANGUAGE", "de");
    EXPECT_EQ(plugin->pluginConnectionErrorStringWithConnectionName(QStringLiteral("Büro")),
              QStringLiteral("Keine Verbindung zum Telbrix-Server. Bitte prüfen Sie die Einstellungen der Verbindung "
                             "'Büro'."));
    // An empty configuration reports five missing settings, one more than the plug-in defaults in
    // the test above, so the defaults must supply one of these.
    std::unique_ptr<KVTelephonyConnection> connection(plugin->createConnection({}));
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(connection->missingMandatoryConnectionSettings(),
              QStringList({QStringLiteral("Server"), QStringLiteral("Port"), QStringLiteral("Ländervorwahl"),
                           QStringLiteral("Anlagenrufnummer"), QStringLiteral("Nebenstelle")}));
    // Restores English so later tests in the same process see English texts.
    qputenv("ORVANE_LANGUAGE", "en");
}
