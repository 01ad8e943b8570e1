/*
 * Builds the shared test pieces: the path of the built Telbrix bundle, trace switches set through
 * the argument domain of the standard defaults, plug-in description maps, and the fake-line
 * fixture. SetUp makes defaults in a temporary folder and a manager backed by the in-memory store.
 * It then writes a FakeLine bundle into that folder and registers plug-ins from it, so addLine can
 * add connections of that plug-in.
 */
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

QString telbrixBundlePath()
{
    return builtBundlePath(QStringLiteral("Telbrix"));
}

void setTraceKeys(const QStringList& keys)
{
    QVariantMap arguments;
    // Each key maps to "YES"; an empty list leaves an empty argument domain.
    for (const QString& key : keys)
        arguments.insert(key, QStringLiteral("YES"));
    UserDefaults::standard().setArgumentDomain(arguments);
    // Called only after the argument domain is set, so the trace settings see the new keys.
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
    // The manager gets a raw pointer, so m_defaults must outlive it; m_defaults is declared before
    // m_manager and so is destroyed after it.
    m_manager = std::make_unique<KVConnectionManager>(m_defaults.get());
    m_manager->setDescriptionStore(&m_store);
    makeBundle(m_folder.path(), QStringLiteral("FakeLine"),
        bundleInfo(kFakeLineID, QStringLiteral("Fake Line")), modulePath(QStringLiteral("FakeLine")));
    m_manager->registerPluginsAtPath(m_folder.path());
    // Stops the test here if the bundle written above was not registered.
    ASSERT_NE(m_manager->pluginWithBundleIdentifier(kFakeLineID), nullptr);
}

void FakeLineFixture::TearDown()
{
    // Drops the manager, and with it its connections, before the trace keys are cleared.
    m_manager.reset();
    setTraceKeys({});
}

KVTelephonyConnection* FakeLineFixture::addLine(const QString& name, QVariantMap configuration)
{
    configuration.insert(QStringLiteral("name"), name);
    // Lines are active by default, but a caller may pass "isActive" as "NO".
    if (!configuration.contains(QStringLiteral("isActive")))
        configuration.insert(QStringLiteral("isActive"), QStringLiteral("YES"));
    // A fresh upper-case UUID without braces gives every added line its own ID.
    configuration.insert(
        QStringLiteral("connectionID"), QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    return m_manager->addConnectionForDescription(description(kFakeLineID, configuration));
}

} // namespace ConnectionsTest
