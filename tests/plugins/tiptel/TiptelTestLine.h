#pragma once

// What the Tiptel connection tests share: a plug-in object made from the
// plug-in's own Info.plist, the configuration of the test line, and a
// recorder of the notifications a connection posts.

#include "KVFoundation/NotificationCenter.h"
#include "KVTelephony/KVOrvanePlugin.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <memory>

namespace TiptelTestLine {

// The information dictionary of the plug-in as built ($ORVANE_BUILD_DIR)
// or, before the bundle exists, from the source tree.
QVariantMap infoDictionary();
std::unique_ptr<KVOrvanePlugin> makePlugin();

// Country code 49, area code 30, line number 1234, local dial
// prefix 0, long-distance prefix 00 and international prefix 000 (both
// including the local one), on the given serial device.
QVariantMap configuration(const QString& serialDevice);

} // namespace TiptelTestLine

#include "support/NotificationRecorder.h"
#include "support/TiptelPhoneSimulator.h"

#include <gtest/gtest.h>

class ZEZeduzeConnection;

// A telephone simulator on its own socat pair and a connection to it.
class TiptelLineFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Makes the connection (extra configuration values override the line's).
    void createConnection(const QVariantMap& extra = {});
    // Connects and waits until the two opening zero bytes have arrived;
    // the simulator's record is cleared afterwards.
    void connectToPhone();
    // Sends framed messages and waits until the connection has posted as
    // many call-state changes more (every handled A, V, L or S message sets
    // the call state once).
    void play(const QStringList& messages, int callStateChanges);

    TiptelPhoneSimulator phone;
    std::unique_ptr<KVOrvanePlugin> plugin;
    std::unique_ptr<ZEZeduzeConnection> connection;
    std::unique_ptr<NotificationRecorder> recorder;
};
