#include "ConnectionsTestSupport.h"

#include "support/TestEnvironment.h"

#include "KVFoundation/KVLog.h"
#include "KVFoundation/KVPropertyList.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QUuid>

#include <fcntl.h>
#include <unistd.h>

namespace ConnectionsTest {

QString modulePath(const QString& name)
{
    return QStringLiteral(CONNMGR_MODULE_DIR "/ConnMgr%1.so").arg(name);
}

QString telbrixBundlePath()
{
    return OrvaneTest::buildDir() + QStringLiteral("/plugins/Telbrix.orvaneconnection");
}

QVariantMap bundleInfo(const QString& identifier, const QString& name)
{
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
    QDirIterator it(bundle, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString copy = target + file.mid(bundle.size());
        QDir().mkpath(QFileInfo(copy).absolutePath());
        EXPECT_TRUE(QFile::copy(file, copy));
    }
    return target;
}

void setTraceKeys(const QStringList& keys)
{
    QVariantMap arguments;
    for (const QString& key : keys)
        arguments.insert(key, QStringLiteral("YES"));
    UserDefaults::standard().setArgumentDomain(arguments);
    KVLog::initializeTraceDefaultsDict();
}

QVariantMap description(const QString& pluginIdentifier, const QVariantMap& configuration)
{
    return QVariantMap { { QStringLiteral("pluginIdentifier"), pluginIdentifier },
        { QStringLiteral("configuration"), configuration } };
}

void FakeLineFixture::SetUp()
{
    ASSERT_TRUE(m_folder.isValid());
    m_defaults = std::make_unique<UserDefaults>(m_folder.filePath(QStringLiteral("defaults.plist")));
    m_manager = std::make_unique<KVConnectionManager>(m_defaults.get());
    m_manager->setDescriptionStore(&m_store);
    makeBundle(m_folder.path(), QStringLiteral("FakeLine"),
        bundleInfo(kFakeLineID, QStringLiteral("Fake Line")), modulePath(QStringLiteral("FakeLine")));
    m_manager->registerPluginsAtPath(m_folder.path());
    ASSERT_NE(m_manager->pluginWithBundleIdentifier(kFakeLineID), nullptr);
}

void FakeLineFixture::TearDown()
{
    m_manager.reset();
    setTraceKeys({});
}

KVTelephonyConnection* FakeLineFixture::addLine(const QString& name, QVariantMap configuration)
{
    configuration.insert(QStringLiteral("name"), name);
    if (!configuration.contains(QStringLiteral("isActive")))
        configuration.insert(QStringLiteral("isActive"), QStringLiteral("YES"));
    configuration.insert(
        QStringLiteral("connectionID"), QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    return m_manager->addConnectionForDescription(description(kFakeLineID, configuration));
}

} // namespace ConnectionsTest
