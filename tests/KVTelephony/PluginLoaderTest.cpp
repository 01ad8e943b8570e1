// The plug-in loader on bundles made from the test modules: every way a
// bundle can fail names its failure, and a good bundle gives a plug-in whose
// connection class (registered by the module) can be made by name.
#include "support/TestBundles.h"

#include "KVTelephony/KVOrvanePlugin.h"
#include "KVTelephony/KVPluginLoader.h"
#include "KVTelephony/KVTelephonyConnection.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace TestBundles;
using Failure = KVPluginLoader::Failure;

namespace {

// Builds the standard test info dictionary with identifier "t." plus the last path segment of
// value, then sets key to value. For example "../Good.orvaneconnection/module.so" gives identifier
// "t.module.so" and that escaping executable path.
QVariantMap infoWith(const char* key, const QString& value)
{
    QVariantMap info = bundleInfo(QStringLiteral("t.") + value.section(u'/', -1), QStringLiteral("Test"));
    // The check is isNull, not isEmpty: passing QString() removes the key entirely instead of
    // storing an empty text.
    if (value.isNull())
        info.remove(QString::fromLatin1(key));
    else
        info.insert(QString::fromLatin1(key), value);
    return info;
}

} // namespace

// Each row makes a bundle from its own info dictionary and module file, then loads it. The result
// must carry the named failure, no plug-in and an error text that contains the row's fragment.
TEST(PluginLoader, NamesEveryWayABundleFails)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // A plain text file named like a shared object; loading it must fail as ModuleNotLoaded, like
    // a bundle with no module at all.
    const QString garbage = folder.filePath(QStringLiteral("garbage.so"));
    QFile file(garbage);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("this is no shared object\n");
    file.close();

    // Among the rows: Escaping has an executable path that leaves the bundle, which counts as
    // NoModuleName. Anonymous loads a working module, but a bundle without CFBundleIdentifier
    // still yields NoPlugin.
    const struct
    {
        // Folder name of the bundle, also printed with every failed expectation to tell the rows
        // apart.
        const char* bundle;
        QVariantMap info;
        // Module file put into the bundle; the null string in the NoModule row leaves the bundle
        // without one.
        QString module;
        Failure failure;
        // Only a substring of the error is checked, so the surrounding wording may change freely.
        const char* errorPart;
    } rows[] = {
        { "NoInfo", {}, modulePath(QStringLiteral("FakeLine")), Failure::UnreadableBundle, "Info.plist" },
        { "NoExecutable", infoWith("CFBundleExecutable", QString()), modulePath(QStringLiteral("FakeLine")),
            Failure::NoModuleName, "CFBundleExecutable" },
        { "Escaping", infoWith("CFBundleExecutable", QStringLiteral("../Good.orvaneconnection/module.so")),
            modulePath(QStringLiteral("FakeLine")), Failure::NoModuleName, "CFBundleExecutable" },
        { "NoModule", bundleInfo(QStringLiteral("t.nomodule"), QStringLiteral("NoModule")), QString(),
            Failure::ModuleNotLoaded, "module.so" },
        { "Garbage", bundleInfo(QStringLiteral("t.garbage"), QStringLiteral("Garbage")), garbage,
            Failure::ModuleNotLoaded, "module.so" },
        { "NoFactory", bundleInfo(QStringLiteral("t.nofactory"), QStringLiteral("NoFactory")),
            modulePath(QStringLiteral("NoFactory")), Failure::NoFactoryFunction, "orvane_plugin_create" },
        { "Null", bundleInfo(QStringLiteral("t.null"), QStringLiteral("Null")), modulePath(QStringLiteral("Null")),
            Failure::NoPlugin, "no plug-in" },
        { "Throwing", bundleInfo(QStringLiteral("t.throwing"), QStringLiteral("Throwing")),
            modulePath(QStringLiteral("Throwing")), Failure::FactoryThrew, "bundle API not supported" },
        { "Anonymous", infoWith("CFBundleIdentifier", QString()), modulePath(QStringLiteral("FakeLine")),
            Failure::NoPlugin, "CFBundleIdentifier" },
    };
    for (const auto& row : rows) {
        // Every row gets its own folder under the one temporary directory, so the bundles do not
        // overwrite each other.
        const QString path = makeBundle(folder.path(), QString::fromLatin1(row.bundle), row.info, row.module);
        const KVPluginLoader::Result result = KVPluginLoader::load(path);
        EXPECT_EQ(result.failure, row.failure) << row.bundle;
        EXPECT_FALSE(result.ok()) << row.bundle;
        // A failed load must never hand out a partly made plug-in.
        EXPECT_EQ(result.plugin, nullptr) << row.bundle;
        EXPECT_TRUE(result.error.contains(QString::fromLatin1(row.errorPart))) << row.bundle << ": "
                                                                               << result.error.toStdString();
    }
    // The exception's type is kept apart from its text.
    const KVPluginLoader::Result thrown = KVPluginLoader::load(folder.filePath(QStringLiteral("Throwing.orvaneconnection")));
    // The Throwing bundle made in the loop is loaded again: the exception's text ends up in error,
    // its type name in exceptionName.
    EXPECT_EQ(thrown.exceptionName, QStringLiteral("std::invalid_argument"));
}

// A good bundle yields a plug-in whose bundle path is the folder, whose name comes from the info
// dictionary and whose module sits at module.so in the bundle root.
TEST(PluginLoader, MakesThePluginAndKeepsItsModuleLoaded)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = makeBundle(
        folder.path(), QStringLiteral("FakeLine"), bundleInfo(kFakeLineID, QStringLiteral("Fake Line")),
        modulePath(QStringLiteral("FakeLine")));
    KVPluginLoader::Result result = KVPluginLoader::load(path);
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    ASSERT_NE(result.plugin, nullptr);
    EXPECT_EQ(result.plugin->pluginBundle().bundlePath(), path);
    EXPECT_EQ(result.plugin->pluginName(), QStringLiteral("Fake Line"));
    EXPECT_EQ(KVPluginLoader::modulePath(result.plugin->pluginBundle()), path + QStringLiteral("/module.so"));

    // The connection class lives in the module: it is still there after the
    // plug-in that came with it is gone.
    result.plugin.reset();
    // Registration happened when the module was loaded and outlives the plug-in, which shows that
    // the module itself was not unloaded.
    ASSERT_TRUE(KVOrvanePlugin::isConnectionClassRegistered(QStringLiteral("KVFakeLineConnection")));
    // Creation by class name needs no plug-in; a null plug-in is passed and the connection still
    // takes its name from the description.
    std::unique_ptr<KVTelephonyConnection> connection(KVOrvanePlugin::createConnectionOfClass(
        QStringLiteral("KVFakeLineConnection"), { { QStringLiteral("name"), QStringLiteral("Line") } }, nullptr));
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(connection->name(), QStringLiteral("Line"));
}
