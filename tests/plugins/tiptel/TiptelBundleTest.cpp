// The Tiptel plug-in as the application meets it: the built bundle
// "Tiptel.orvaneconnection" among the other plug-in bundles of the build,
// loaded as the connection manager loads it, and a connection made by class
// name, on a pseudo-terminal pair.
// This program does not link the plug-in's code: everything comes from the module.
#include "support/TiptelPhoneSimulator.h"

#include "support/TestEnvironment.h"

#include "KVFoundation/NotificationCenter.h"
#include "KVTelephony/KVOrvanePlugin.h"
#include "KVTelephony/KVPluginLoader.h"
#include "KVTelephony/KVTelephonyConnection.h"

#include <QDir>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace {

// Every plug-in bundle of the build folder that loads, by identifier, loaded
// as the connection manager loads them.
std::map<QString, std::unique_ptr<KVOrvanePlugin>> loadBuiltPlugins()
{
    std::map<QString, std::unique_ptr<KVOrvanePlugin>> loaded;
    const QDir dir(OrvaneTest::buildDir() + QStringLiteral("/plugins"));
    const QStringList bundles = dir.entryList({ QStringLiteral("*.orvaneconnection") }, QDir::Dirs);
    for (const QString& name : bundles) {
        KVPluginLoader::Result result = KVPluginLoader::load(dir.filePath(name));
        if (result.ok())
            loaded[result.plugin->pluginIdentifier()] = std::move(result.plugin);
    }
    return loaded;
}

TEST(TiptelBundle, LoadedFromItsBundleItReportsCallsAndDials)
{
    const std::map<QString, std::unique_ptr<KVOrvanePlugin>> plugins = loadBuiltPlugins();
    const auto found = plugins.find(QStringLiteral("org.orvane.plugin.tiptel"));
    ASSERT_NE(found, plugins.end()) << "Tiptel.orvaneconnection not found or not loadable in "
                                    << OrvaneTest::buildDir().toStdString() << "/plugins";
    KVOrvanePlugin* plugin = found->second.get();
    EXPECT_EQ(plugin->pluginName(), QStringLiteral("Tiptel USB"));
    EXPECT_EQ(plugin->connectionClassName(), QStringLiteral("ZEZeduzeConnection"));
    EXPECT_EQ(plugin->pluginConnectionErrorStringWithConnectionName(QStringLiteral("Desk")),
        QStringLiteral(
            "Could not connect to Tiptel phone. Please check the settings of the connection 'Desk'."));
    // The error text comes from the bundle's own table.
    qputenv("ORVANE_LANGUAGE", "de");
    EXPECT_EQ(plugin->pluginConnectionErrorStringWithConnectionName(QStringLiteral("Desk")),
        QStringLiteral("Keine Verbindung zum Tiptel-Telefon. Bitte prüfen Sie die Einstellungen der "
                       "Verbindung 'Desk'."));
    qputenv("ORVANE_LANGUAGE", "en");
    EXPECT_TRUE(plugin->capabilities().value(QStringLiteral("usesCountryCode")).toBool());

    TiptelPhoneSimulator phone;
    QString error;
    ASSERT_TRUE(phone.start(&error)) << error.toStdString();

    // A new connection as the settings would make it: the plug-in's defaults
    // with the line's own values.
    QVariantMap configuration = plugin->defaultConfiguration();
    configuration.insert(QStringLiteral("name"), QStringLiteral("Desk"));
    configuration.insert(QStringLiteral("areaCode"), QStringLiteral("30"));
    configuration.insert(QStringLiteral("companyCode"), QStringLiteral("1234"));
    configuration.insert(QStringLiteral("serialDeviceName"), phone.appPort());
    std::unique_ptr<KVTelephonyConnection> connection(plugin->createConnection(configuration));
    ASSERT_NE(connection, nullptr);
    EXPECT_STREQ(connection->metaObject()->className(), "ZEZeduzeConnection");

    QList<KVNotification> delivered;
    NotificationCenter::defaultCenter().addObserver(connection.get(), QString(KVDeliveredEventNotification),
        connection.get(), [&](const KVNotification& n) { delivered.append(n); });

    connection->buildConnection();
    ASSERT_TRUE(connection->isConnected());
    ASSERT_TRUE(phone.waitForReceived(2));
    phone.clearReceived();

    ASSERT_TRUE(phone.sendMessage(QStringLiteral("A0307654321:")));
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return !delivered.isEmpty(); }));
    EXPECT_EQ(delivered.first().userInfo.value(QStringLiteral("callingDevice")),
        QVariant(QStringLiteral("+49307654321")));
    EXPECT_EQ(delivered.first().userInfo.value(QStringLiteral("alertingDevice")),
        QVariant(QStringLiteral("+49301234")));

    ASSERT_TRUE(connection->makeCallTo(QStringLiteral("+49 30 1234-567")));
    ASSERT_TRUE(phone.waitForReceived(8));
    EXPECT_EQ(phone.received(), QByteArray("\rATD567\r"));
    const auto arrivals = phone.arrivals();
    EXPECT_GE(arrivals.back().time - arrivals.front().time, std::chrono::milliseconds(7 * 30));

    connection.reset();
    phone.stop();
}

} // namespace
