/*
 * Builds plug-in bundle folders for tests: paths to the test modules and to bundles of the build
 * tree, a default information dictionary, and functions that make or copy a bundle folder.
 * Failures inside makeBundle and copyBundle are GoogleTest expectations, not assertions, so the
 * test goes on and the bundle path is still returned when a step failed.
 */
#include "support/TestBundles.h"

#include "support/TestEnvironment.h"

#include "KVFoundation/KVPropertyList.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace TestBundles {

QString modulePath(const QString& name)
{
    // ORVANE_TEST_MODULE_DIR is joined to the literal at compile time; "FakeLine" gives <module
    // dir>/TestModuleFakeLine.so.
    return QStringLiteral(ORVANE_TEST_MODULE_DIR "/TestModule%1.so").arg(name);
}

QString builtBundlePath(const QString& name)
{
    return OrvaneTest::buildDir() + QStringLiteral("/plugins/%1.orvaneconnection").arg(name);
}

QVariantMap bundleInfo(const QString& identifier, const QString& name)
{
    // The executable is always "module.so", the name makeBundle copies the module to, and the
    // principal class is the name plus "Plugin", so "Fake" gives "FakePlugin".
    return QVariantMap {
        { QStringLiteral("CFBundleIdentifier"), identifier },
        { QStringLiteral("CFBundleName"), name },
        { QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.2") },
        { QStringLiteral("CFBundleVersion"), QStringLiteral("120") },
        { QStringLiteral("CFBundleExecutable"), QStringLiteral("module.so") },
        { QStringLiteral("NSPrincipalClass"), name + QStringLiteral("Plugin") },
    };
}

QString makeBundle(
    const QString& folder, const QString& bundleName, const QVariantMap& info, const QString& modulePath)
{
    const QString bundle = QDir(folder).filePath(bundleName + QStringLiteral(".orvaneconnection"));
    // mkpath also succeeds when the folder already exists, so a second call into the same folder
    // passes this check.
    EXPECT_TRUE(QDir().mkpath(bundle));
    if (!info.isEmpty()) {
        EXPECT_TRUE(KVPropertyList::writeFile(info, bundle + QStringLiteral("/Info.plist")));
    }
    if (!modulePath.isEmpty()) {
        EXPECT_TRUE(QFile::copy(modulePath, bundle + QStringLiteral("/module.so")))
            << modulePath.toStdString();
    }
    return bundle;
}

QString copyBundle(const QString& bundle, const QString& toFolder)
{
    const QString target = QDir(toFolder).filePath(QFileInfo(bundle).fileName());
    // Only files are visited, so an empty subfolder of the bundle is not recreated in the copy.
    QDirIterator it(bundle, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        // The part after the bundle path is kept: file "/a/X.orvaneconnection/sub/m.so" with
        // bundle "/a/X.orvaneconnection" gives target + "/sub/m.so".
        const QString copy = target + file.mid(bundle.size());
        QDir().mkpath(QFileInfo(copy).absolutePath());
        // QFile::copy does not overwrite, so copying into a folder that already holds the bundle
        // fails this expectation.
        EXPECT_TRUE(QFile::copy(file, copy));
    }
    return target;
}

} // namespace TestBundles
