// What a hostile or broken telephone system can do to the log: lines too
// short to be events, tens of kilobytes each, sent by orvane-pbx-sim over a
// real link. Each is logged cut to a few hundred characters with its full
// length, so the log grows by far less than the PBX sends.
#include "stli/KVSTLIConnection.h"
#include "support/PbxSimProcess.h"
#include "StliTestSupport.h"
#include "support/TestEnvironment.h"

#include "KVTelephony/KVRecordingAlertPresenter.h"
#include "KVTelephony/KVRecordingTimerSource.h"

#include <gtest/gtest.h>

using namespace StliTest;

TEST(StliPeerLines, tooShortHugeLinesAreLoggedCut)
{
    PbxSimProcess sim;
    ASSERT_TRUE(sim.start(0));
    KVRecordingTimerSource timers;
    KVRecordingAlertPresenter alerts;
    KVSTLIConnection connection(lineConfiguration(sim.port()), telbrixPlugin());
    connection.setAlertPresenter(&alerts);
    connection.setTimerSource(&timers);
    SessionStarter starter(&connection);
    NotificationRecorder recorder(&connection);
    connection.buildConnection();
    ASSERT_TRUE(recorder.waitFor(KVLoginSuccessfulNotification));
    ASSERT_GE(sim.waitForOutput(QStringLiteral("monitor 1 201")), 0);

    // "Delivered" with one long word: too few parameters for the event.
    constexpr int kLines = 200;
    constexpr int kLength = 60000;
    const QString line = QStringLiteral("Delivered ") + QString(kLength, u'7');
    LogCapture log;
    for (int i = 0; i < kLines; ++i)
        ASSERT_TRUE(sim.command(QStringLiteral("raw ") + line, 20000).startsWith(QLatin1String("ok")));
    // A last, ordinary event shows that every line before it was handled.
    ASSERT_TRUE(sim.command(QStringLiteral("incoming 00301234567 201")).startsWith(QLatin1String("ok")));
    ASSERT_TRUE(recorder.waitFor(KVDeliveredEventNotification, 1, 30000));
    // Identical lines within a second are written once and summed up.
    const int cutLines = log.occurrencesOf(QStringLiteral("(%1 characters)").arg(line.size()));
    log.restore();

    const qint64 sent = qint64(kLines) * (line.size() + 1);
    EXPECT_LT(log.bytes().size(), sent / 50) << "log " << log.bytes().size() << " bytes for " << sent << " sent";
    EXPECT_EQ(cutLines, kLines);
    EXPECT_TRUE(connection.isConnected());
}
