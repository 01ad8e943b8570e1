// The life of a Tiptel connection on a real pseudo-terminal pair: opening the
// device, the guards, the system-version bookkeeping, disconnecting, sleep and
// wake, and the telephone being unplugged and plugged back in.
#include "tiptel/ZEZeduzeConnection.h"
#include "TiptelTestLine.h"

#include "support/TestEnvironment.h"

#include "KVFoundation/UserDefaults.h"
#include "KVTelephony/KVRecordingTimerSource.h"
#include "KVTelephony/KVTelephonyConnection.h"
#include "KVTelephony/KVTelephonyConnectionManager.h"

#include <gtest/gtest.h>

namespace {

// The defaults key that holds the highest system version known to work.
const QString kHighestWorkingOsVersion = QStringLiteral("TiptelHighestWorkingOsVersion");
const QString kDidClose = QString(KVConnectionDidCloseNotification);
const QString kDelivered = QString(KVDeliveredEventNotification);

// A manager that reports the system as asleep, so connecting must be refused.
class SleepingManager : public KVTelephonyConnectionManager
{
public:
    bool systemIsAwake() override { return false; }
};

using TiptelConnection = TiptelLineFixture;

TEST_F(TiptelConnection, CreationStoresTheStarAndHashSwitch)
{
    // Without the switch in the configuration, creation stores "NO"; a given "YES" is kept. A new
    // connection has no dial running and nothing buffered.
    createConnection();
    EXPECT_EQ(connection->configurationValue(QStringLiteral("EnableDialingOfStarAndHash")),
        QVariant(QStringLiteral("NO")));
    createConnection({ { QStringLiteral("EnableDialingOfStarAndHash"), QStringLiteral("YES") } });
    EXPECT_EQ(connection->configurationValue(QStringLiteral("EnableDialingOfStarAndHash")),
        QVariant(QStringLiteral("YES")));
    EXPECT_FALSE(connection->dialOperationInProgress());
    EXPECT_TRUE(connection->receivedData().isEmpty());
}

TEST_F(TiptelConnection, ConnectingOpensTheDeviceAndWritesTwoZeroBytes)
{
    connectToPhone(); // asserts Ready and the two zero bytes
    // The port is opened at 9600 baud, 8 data bits, no parity and one stop bit.
    EXPECT_EQ(connection->serialPort()->baudRate(), 9600);
    EXPECT_EQ(connection->serialPort()->dataBits(), QSerialPort::Data8);
    EXPECT_EQ(connection->serialPort()->parity(), QSerialPort::NoParity);
    EXPECT_EQ(connection->serialPort()->stopBits(), QSerialPort::OneStop);
    // After connecting, the name and version from the test os-release file are stored as the
    // highest working version.
    EXPECT_EQ(UserDefaults::standard().stringForKey(kHighestWorkingOsVersion),
        QStringLiteral("Debian GNU/Linux 12"));

    // Already connected: the device is not opened a second time.
    QSerialPort* port = connection->serialPort();
    connection->connectTelephonyConnection();
    EXPECT_EQ(connection->serialPort(), port);
    // Waits 100 ms to show that a second connect writes no further zero bytes.
    OrvaneTest::waitFor([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_TRUE(phone.received().isEmpty());
}

TEST_F(TiptelConnection, GuardsRefuseToConnect)
{
    // An inactive connection never opens a port.
    createConnection({ { QStringLiteral("isActive"), QStringLiteral("NO") } });
    connection->connectTelephonyConnection();
    EXPECT_FALSE(connection->isConnected());
    EXPECT_EQ(connection->serialPort(), nullptr);

    SleepingManager sleeping;
    createConnection();
    connection->setManager(&sleeping);
    // With the system asleep the connection is neither connected nor left half-way connecting.
    connection->connectTelephonyConnection();
    EXPECT_FALSE(connection->isConnected());
    EXPECT_FALSE(connection->isConnecting());
    EXPECT_EQ(connection->serialPort(), nullptr);
}

// A stored version that is absent or lower than the current one is replaced, an equal or higher
// one stays. Versions compare by the text after the last blank, so 12 is above "11.7" and below
// 13.
TEST_F(TiptelConnection, SystemVersionBookkeeping)
{
    const struct
    {
        const char* stored; // null: absent
        const char* after;
    } rows[] = {
        { nullptr, "Debian GNU/Linux 12" },
        { "Debian GNU/Linux 11", "Debian GNU/Linux 12" },
        { "Debian GNU/Linux 12", "Debian GNU/Linux 12" },
        { "Debian GNU/Linux 13", "Debian GNU/Linux 13" },
        { "11.7", "Debian GNU/Linux 12" },
    };
    createConnection();
    for (const auto& row : rows) {
        if (row.stored)
            UserDefaults::standard().setString(QString::fromLatin1(row.stored), kHighestWorkingOsVersion);
        else
            UserDefaults::standard().removeObjectForKey(kHighestWorkingOsVersion);
        // Called directly for each row, without opening the device.
        connection->connectionSucceeded();
        EXPECT_TRUE(connection->isConnected());
        EXPECT_EQ(
            UserDefaults::standard().stringForKey(kHighestWorkingOsVersion), QString::fromLatin1(row.after))
            << (row.stored ? row.stored : "(absent)");
    }
}

// With the simulator stopped the device is missing, so connecting fails and schedules a retry
// after 0.25 s on the recording timer source. A retry that fails schedules another. Once the
// simulator runs again, the next retry connects and the two zero bytes arrive.
TEST_F(TiptelConnection, MissingDeviceFailsAndIsRetriedUntilItAppears)
{
    phone.stop();
    KVRecordingTimerSource timers;
    createConnection();
    connection->setTimerSource(&timers);
    connection->connectTelephonyConnection();
    EXPECT_FALSE(connection->isConnected());
    EXPECT_FALSE(connection->isConnecting());
    EXPECT_EQ(connection->serialPort(), nullptr);
    ASSERT_EQ(timers.scheduledDelays(), QList<double> { 0.25 });

    ASSERT_TRUE(timers.fireNext());
    EXPECT_EQ(timers.scheduledDelays(), (QList<double> { 0.25, 0.25 }));

    QString error;
    ASSERT_TRUE(phone.start(&error)) << error.toStdString();
    ASSERT_TRUE(timers.fireNext());
    EXPECT_TRUE(connection->isConnected());
    EXPECT_TRUE(phone.waitForReceived(2));
}

TEST_F(TiptelConnection, DisconnectClosesAndWakeReconnects)
{
    connectToPhone();
    ASSERT_TRUE(phone.sendMessage(QStringLiteral("A0301234567")));
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return connection->callState() == KVCallStateAlerting; }));

    // Disconnecting ends the ringing call and posts one close notification.
    EXPECT_TRUE(connection->disconnect());
    EXPECT_FALSE(connection->isConnected());
    EXPECT_FALSE(connection->isConnecting());
    EXPECT_EQ(connection->callState(), KVCallStateNone);
    EXPECT_EQ(recorder->count(kDidClose), 1);

    // A disconnected line reports no calls.
    ASSERT_TRUE(phone.sendMessage(QStringLiteral("A0301234567:")));
    OrvaneTest::waitFor([] { return false; }, std::chrono::milliseconds(150));
    EXPECT_EQ(recorder->count(kDelivered), 0);

    // Waking reconnects an active connection and writes the two zero bytes again.
    connection->systemWokeUp();
    ASSERT_TRUE(connection->isConnected());
    ASSERT_TRUE(phone.waitForReceived(2));
    EXPECT_EQ(phone.received(), QByteArray(2, '\0'));
    play({ QStringLiteral("A0301234567:") }, 1);
    EXPECT_EQ(recorder->count(kDelivered), 1);

    // Going to sleep closes the line, so the close count reaches 2.
    connection->systemWillSleep();
    EXPECT_FALSE(connection->isConnected());
    EXPECT_EQ(recorder->count(kDidClose), 2);

    // An inactive connection stays asleep.
    connection->setIsActive(false);
    connection->systemWokeUp();
    EXPECT_FALSE(connection->isConnected());
}

TEST_F(TiptelConnection, UnpluggedPhoneClosesAndComesBackWhenReplugged)
{
    connectToPhone();
    // Stopping the simulator removes the device under an open connection, which closes once and
    // ends the call state.
    phone.stop();
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return recorder->count(kDidClose) == 1; }));
    EXPECT_FALSE(connection->isConnected());
    EXPECT_EQ(connection->callState(), KVCallStateNone);

    // Still unplugged a while later: retried, not connected.
    OrvaneTest::waitFor([] { return false; }, std::chrono::milliseconds(400));
    EXPECT_FALSE(connection->isConnected());
    EXPECT_EQ(recorder->count(kDidClose), 1);

    QString error;
    ASSERT_TRUE(phone.start(&error)) << error.toStdString();
    // Allows up to 15 s for a retry to find the device again.
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return connection->isConnected(); }, std::chrono::seconds(15)));
    ASSERT_TRUE(phone.waitForReceived(2));
    recorder->clear();
    play({ QStringLiteral("A0301234567:") }, 1);
    EXPECT_EQ(recorder->count(kDelivered), 1);
}

TEST_F(TiptelConnection, ChangedDeviceNeedsReconnect)
{
    createConnection();
    // A display configuration equal to the active one needs no reconnect; a different serial
    // device does.
    connection->setDisplayConfiguration(connection->configuration());
    EXPECT_FALSE(connection->needsReconnectForChangedConfiguration());
    QVariantMap changed = connection->configuration();
    changed.insert(QStringLiteral("serialDeviceName"), QStringLiteral("/dev/ttyUSB7"));
    connection->setDisplayConfiguration(changed);
    EXPECT_TRUE(connection->needsReconnectForChangedConfiguration());
}

} // namespace
