/*
 * Supplies what the Tiptel connection tests share and runs the fixture's lifecycle. SetUp clears
 * the stored defaults the connection reads and writes, starts the simulated telephone and makes
 * the plug-in. createConnection builds a connection on the simulator's app-side port with a
 * recorder watching it, and connectToPhone creates one if none exists yet. play sends framed
 * messages and waits for call-state notifications counted from the current total. TearDown
 * releases the recorder before the connection it observes, and the connection before the simulator
 * it talks to.
 */
#include "TiptelTestLine.h"

#include "support/TestEnvironment.h"
#include "tiptel/ZEZeduzePlugin.h"

#include "tiptel/ZEZeduzeConnection.h"

#include "KVFoundation/KVPropertyList.h"
#include "KVFoundation/UserDefaults.h"
#include "KVTelephony/KVBundle.h"
#include "KVTelephony/KVTelephonyConnection.h"

#include <QFileInfo>

namespace TiptelTestLine {

QVariantMap infoDictionary()
{
    // The built bundle's Info.plist is preferred; the source-tree copy serves until the build has
    // produced one.
    QString path = OrvaneTest::buildDir() + QStringLiteral("/plugins/Tiptel.orvaneconnection/Info.plist");
    if (!QFileInfo::exists(path))
        path = OrvaneTest::sourceDir() + QStringLiteral("/plugins/tiptel/Info.plist");
    return KVPropertyList::readFile(path).value.toMap();
}

std::unique_ptr<KVOrvanePlugin> makePlugin()
{
    // The bundle gets an empty path and carries only the info dictionary.
    return std::make_unique<ZEZeduzePlugin>(KVBundle(QString(), infoDictionary()));
}

QVariantMap configuration(const QString& serialDevice)
{
    return {
        { QStringLiteral("name"), QStringLiteral("Tiptel test line") },
        { QStringLiteral("connectionID"), QStringLiteral("7a1d2c44-0000-4000-8000-000000000001") },
        { QStringLiteral("isActive"), QStringLiteral("YES") },
        { QStringLiteral("countryCode"), QStringLiteral("49") },
        { QStringLiteral("areaCode"), QStringLiteral("30") },
        { QStringLiteral("companyCode"), QStringLiteral("1234") },
        { QStringLiteral("localCallPrefix"), QStringLiteral("0") },
        { QStringLiteral("longDistanceCallPrefix"), QStringLiteral("00") },
        { QStringLiteral("internationalCallPrefix"), QStringLiteral("000") },
        { QStringLiteral("longDistanceAndInternationalDialPrefixesIncludeLocalDialPrefix"),
            QStringLiteral("1") },
        { QStringLiteral("standardNumberSignallingFormat"), 11 },
        { QStringLiteral("serialDeviceName"), serialDevice },
    };
}

} // namespace TiptelTestLine

void TiptelLineFixture::SetUp()
{
    // Removes the gate time, the highest working system version and the active connection list
    // that an earlier test may have left, so each test starts with these values absent.
    for (const char* key :
        { "TiptelDeliveredGateTime", "TiptelHighestWorkingOsVersion", "ActiveConnections" })
        UserDefaults::standard().removeObjectForKey(QString::fromLatin1(key));
    QString error;
    // An assertion in SetUp ends the test at once when the simulator cannot start.
    ASSERT_TRUE(phone.start(&error)) << error.toStdString();
    plugin = TiptelTestLine::makePlugin();
}

void TiptelLineFixture::TearDown()
{
    recorder.reset();
    connection.reset();
    phone.stop();
}

void TiptelLineFixture::createConnection(const QVariantMap& extra)
{
    // The line is configured on the simulator's app-side port. Values in extra are inserted over
    // the line's own, so a test can override any of them.
    QVariantMap configuration = TiptelTestLine::configuration(phone.appPort());
    for (auto it = extra.begin(); it != extra.end(); ++it)
        configuration.insert(it.key(), it.value());
    connection = std::make_unique<ZEZeduzeConnection>(configuration, plugin.get());
    // The version bookkeeping reads a fixed os-release file from the test data.
    connection->setOsReleasePath(OrvaneTest::dataPath(QStringLiteral("tiptel/os-release-debian12")));
    recorder = std::make_unique<NotificationRecorder>(connection.get());
}

void TiptelLineFixture::connectToPhone()
{
    if (!connection)
        createConnection();
    // A fresh connection must have written exactly two zero bytes. Clearing the simulator's record
    // and the recorder makes later checks see only what follows.
    connection->connectTelephonyConnection();
    ASSERT_TRUE(connection->isConnected());
    ASSERT_TRUE(phone.waitForReceived(2));
    ASSERT_EQ(phone.received(), QByteArray(2, '\0'));
    phone.clearReceived();
    recorder->clear();
}

void TiptelLineFixture::play(const QStringList& messages, int callStateChanges)
{
    const QString changed = QString(KVConnectionCallStateChangedNotification);
    // The target is relative to the current count, so earlier notifications cannot satisfy the
    // wait: with 3 changes so far and callStateChanges 1, it waits for 4.
    const int expected = recorder->count(changed) + callStateChanges;
    for (const QString& message : messages)
        ASSERT_TRUE(phone.sendMessage(message));
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return recorder->count(changed) >= expected; }))
        << "call-state changes: " << recorder->count(changed) << " of " << expected;
}
