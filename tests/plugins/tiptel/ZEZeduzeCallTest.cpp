// Calls over a real pseudo-terminal pair: the simulated telephone sends framed
// messages, the connection turns them into call events, and dialling reaches
// the telephone one character at a time.
#include "TiptelTestLine.h"
#include "tiptel/ZEZeduzeConnection.h"

#include "support/StderrCapture.h"
#include "support/TestEnvironment.h"

#include "KVFoundation/KVValues.h"
#include "KVFoundation/UserDefaults.h"
#include "KVTelephony/KVTelephonyConnection.h"

#include <gtest/gtest.h>

namespace {

// Notification names whose occurrences the recorder counts.
const QString kDelivered = QString(KVDeliveredEventNotification);
const QString kEstablished = QString(KVEstablishedEventNotification);
const QString kOriginated = QString(KVOriginatedEventNotification);
const QString kCleared = QString(KVConnectionClearedEventNotification);
// The caller of the "A0301234567" messages in international form: country code 49 replaces the
// leading local prefix 0.
const QString kCaller = QStringLiteral("+49301234567");

QString device(const KVNotification& notification, const char* key)
{
    // A missing key gives an empty string.
    return notification.userInfo.value(QString::fromLatin1(key)).toString();
}

// --- framing on the line -------------------------------------------------------------------

struct LineCase
{
    const char* name;
    QList<QByteArray> chunks; // written one after the other, each read on its own
    // The number of Delivered notifications expected after the closing L frame.
    int delivered;
};

class TiptelLineFrames : public TiptelLineFixture, public ::testing::WithParamInterface<LineCase>
{
};

TEST_P(TiptelLineFrames, OnlyCompleteFramesBecomeCalls)
{
    const LineCase& c = GetParam();
    connectToPhone();
    for (qsizetype i = 0; i < c.chunks.size(); ++i) {
        ASSERT_TRUE(phone.send(c.chunks.at(i)));
        // The chunks before the last end inside a frame, which is kept until the rest arrives.
        if (i + 1 < c.chunks.size()) {
            // Waits until the connection holds the partial frame, so the next chunk arrives as a
            // read of its own.
            ASSERT_TRUE(OrvaneTest::waitFor([&] { return !connection->receivedData().isEmpty(); }));
        }
    }
    // Every row ends with a complete "L" frame: once it is handled, so is everything before it.
    play({ QStringLiteral("L") }, 1);
    const QList<KVNotification> delivered = recorder->named(kDelivered);
    ASSERT_EQ(delivered.size(), c.delivered);
    if (c.delivered > 0) {
        // For an incoming call the caller is the calling device, and the own line is both alerting
        // and called device.
        EXPECT_EQ(device(delivered.first(), "callingDevice"), kCaller);
        EXPECT_EQ(device(delivered.first(), "alertingDevice"), connection->internationalNumber());
        EXPECT_EQ(device(delivered.first(), "calledDevice"), connection->internationalNumber());
    }
    // Nothing may stay buffered: garbage and frames without the marker are discarded, not kept.
    EXPECT_TRUE(connection->receivedData().isEmpty()) << connection->receivedData().toHex().toStdString();
}

const QByteArray kCallFrame = TiptelPhoneSimulator::frame(QStringLiteral("A0301234567:"));

// ThirdByteNotTheMarker and NoFrameStart deliver no call, yet the closing L frame is still found
// and handled after them.
INSTANTIATE_TEST_SUITE_P(Frames, TiptelLineFrames,
    ::testing::Values(LineCase { "WholeFrame", { kCallFrame }, 1 },
        LineCase { "FrameSplitOverTwoReads", { kCallFrame.left(7), kCallFrame.mid(7) }, 1 },
        LineCase { "GarbageBeforeTheFrameStart", { QByteArray("\xff\x13z") + kCallFrame }, 1 },
        LineCase { "ThirdByteNotTheMarker", { QByteArray("\x02\x0c\x15", 3) + "A0301234567:" }, 0 },
        LineCase { "NoFrameStart", { QByteArray("RING 0301234567\r\n") }, 0 }),
    [](const ::testing::TestParamInfo<LineCase>& row) { return std::string(row.param.name); });

// --- the repeated-caller gate ----------------------------------------------------------------

struct GateCase
{
    const char* name;
    QVariant gateSetting; // invalid: not set
    const char* second; // the second "A" message
    // How far the injected clock moves between the two A messages.
    int secondsLater;
    // Whether an L message ends the first call before the second A.
    bool hangUpBetween;
    int delivered;
};

class TiptelGate : public TiptelLineFixture, public ::testing::WithParamInterface<GateCase>
{
};

TEST_P(TiptelGate, RepeatedCallerMessagesWhileRinging)
{
    const GateCase& c = GetParam();
    if (c.gateSetting.isValid())
        UserDefaults::standard().setObject(c.gateSetting, QStringLiteral("TiptelDeliveredGateTime"));
    // The connection reads time only through the injected clock, so each row's interval is exact.
    QDateTime now = QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);
    createConnection();
    // now is captured by reference, so moving it later moves the connection's clock too.
    connection->setClock([&now] { return now; });
    connectToPhone();

    play({ QStringLiteral("A0301234567:") }, 1);
    if (c.hangUpBetween)
        play({ QStringLiteral("L") }, 1);
    now = now.addSecs(c.secondsLater);
    play({ QString::fromLatin1(c.second) }, 1);

    // Only one Delivered notification is expected when the gate suppresses the repeat; either way
    // the line stays alerting.
    EXPECT_EQ(recorder->count(kDelivered), c.delivered);
    EXPECT_EQ(connection->callState(), KVCallStateAlerting);
}

// The default gate is 15 s and inclusive: 15 s later is still suppressed, 16 s delivers again. A
// different caller or a hang-up delivers at once. A setting of 0.5 still behaves as 15 s, and 30,
// as a number or a string, moves the limit to 30 s.
INSTANTIATE_TEST_SUITE_P(Gate, TiptelGate,
    ::testing::Values(GateCase { "SameWithin15s", {}, "A0301234567:", 10, false, 1 },
        GateCase { "SameAtExactly15s", {}, "A0301234567:", 15, false, 1 },
        GateCase { "SameAfter16s", {}, "A0301234567:", 16, false, 2 },
        GateCase { "DifferentCaller", {}, "A0307654321:", 5, false, 2 },
        GateCase { "HungUpInBetween", {}, "A0301234567:", 5, true, 2 },
        GateCase { "HalfSecondCountsAs15Within", 0.5, "A0301234567:", 14, false, 1 },
        GateCase { "HalfSecondCountsAs15After", 0.5, "A0301234567:", 16, false, 2 },
        GateCase { "ThirtyWithin", 30.0, "A0301234567:", 29, false, 1 },
        GateCase { "ThirtyAfter", QStringLiteral("30"), "A0301234567:", 31, false, 2 }),
    [](const ::testing::TestParamInfo<GateCase>& row) { return std::string(row.param.name); });

// --- incoming and outgoing calls -------------------------------------------------------------

class TiptelCalls : public TiptelLineFixture
{
};

TEST_F(TiptelCalls, IncomingCallIsAnsweredAndEnds)
{
    connectToPhone();
    const QString own = connection->internationalNumber();
    // The own number must not be empty, because every device field below is compared with it.
    ASSERT_FALSE(own.isEmpty());

    // A message without ":" only marks the line as ringing.
    play({ QStringLiteral("A0301234567") }, 1);
    EXPECT_EQ(connection->callState(), KVCallStateAlerting);
    EXPECT_EQ(recorder->count(kDelivered), 0);

    // Only A, V, L and S messages change the call state, so the C message adds none; the A with
    // ':' now yields the one Delivered event.
    play({ QStringLiteral("C\x01\xe4"), QStringLiteral("A0301234567:1") }, 1);
    ASSERT_EQ(recorder->count(kDelivered), 1);

    play({ QStringLiteral("V0301234567") }, 1);
    ASSERT_EQ(recorder->count(kEstablished), 1);
    const KVNotification established = recorder->named(kEstablished).first();
    // When the call is answered, the own line is both the answering and the called device.
    EXPECT_EQ(device(established, "answeringDevice"), own);
    EXPECT_EQ(device(established, "callingDevice"), kCaller);
    EXPECT_EQ(device(established, "calledDevice"), own);
    EXPECT_EQ(connection->callState(), KVCallStateConnected);

    // A second "V" on a connected line changes nothing.
    play({ QStringLiteral("V0301234567"), QStringLiteral("S") }, 1);
    EXPECT_EQ(recorder->count(kEstablished), 1);
    ASSERT_EQ(recorder->count(kCleared), 1);
    EXPECT_EQ(device(recorder->named(kCleared).first(), "monitoredDevice"), own);
    EXPECT_EQ(connection->callState(), KVCallStateNone);
}

struct DialCase
{
    const char* name;
    QVariantMap configuration;
    const char* number;
    // The exact bytes the telephone must receive.
    QByteArray sent;
    // The pause expected between characters.
    int pauseMs;
};

class TiptelDialling : public TiptelLineFixture, public ::testing::WithParamInterface<DialCase>
{
};

// The pause is measured where the telephone receives the characters; the
// bounds leave room for a busy machine but not for a different pause.
TEST_P(TiptelDialling, SendsTheCommandOneCharacterAtATime)
{
    const DialCase& c = GetParam();
    createConnection(c.configuration);
    connectToPhone();
    ASSERT_TRUE(connection->makeCallTo(QString::fromLatin1(c.number)));
    ASSERT_TRUE(phone.waitForReceived(c.sent.size()));
    EXPECT_EQ(phone.received(), c.sent);
    EXPECT_TRUE(OrvaneTest::waitFor([&] { return !connection->dialOperationInProgress(); }));

    const std::vector<TiptelPhoneSimulator::Arrival> arrivals = phone.arrivals();
    const double spanMs
        = std::chrono::duration<double, std::milli>(arrivals.back().time - arrivals.front().time).count();
    // Eight characters in "\rATD567\r" leave seven gaps, so at 40 ms the span is about 280 ms. The
    // accepted mean then lies between 32 and 90 ms.
    const double meanPauseMs = spanMs / double(arrivals.size() - 1);
    EXPECT_GE(meanPauseMs, 0.8 * c.pauseMs);
    EXPECT_LE(meanPauseMs, 1.5 * c.pauseMs + 30);
}

INSTANTIATE_TEST_SUITE_P(Dialling, TiptelDialling,
    ::testing::Values(DialCase { "OwnLineExtension", {}, "+49 30 1234-567", "\rATD567\r", 40 },
        DialCase { "StarAndHashEnabled",
            { { QStringLiteral("EnableDialingOfStarAndHash"), QStringLiteral("YES") } }, "*21#",
            "\rATD*21#\r", 40 },
        DialCase { "SlowDialling", { { QStringLiteral("slowDialingActivated"), QStringLiteral("YES") } },
            "+49 30 1234-567", "\rATD567\r", 200 },
        DialCase { "MillisecondDelayOverridesSlow",
            { { QStringLiteral("slowDialingActivated"), QStringLiteral("YES") },
                { QStringLiteral("TiptelDialingMillisecondDelay"), 100 } },
            "+49 30 1234-567", "\rATD567\r", 100 }),
    [](const ::testing::TestParamInfo<DialCase>& row) { return std::string(row.param.name); });

TEST_F(TiptelCalls, OutgoingCallIsAnsweredWithTheDialledNumber)
{
    connectToPhone();
    const QString own = connection->internationalNumber();
    ASSERT_TRUE(connection->makeCallTo(QStringLiteral("030 9876-5")));
    EXPECT_EQ(connection->callState(), KVCallStateInitiated);
    ASSERT_EQ(recorder->count(kOriginated), 1);
    const KVNotification originated = recorder->named(kOriginated).first();
    EXPECT_EQ(device(originated, "callingDevice"), own);
    // Blanks and the dash are dropped, and the local prefix 0 becomes +49, so "030 9876-5" becomes
    // "+493098765".
    EXPECT_EQ(device(originated, "calledDevice"), QStringLiteral("+493098765"));

    // Built from the dialled number now, because the refused call below replaces what dialedNumber
    // returns.
    const QByteArray sent = "\rATD" + connection->dialedNumber().toLatin1() + "\r";

    // Refused while the characters are still going out, but remembered.
    EXPECT_FALSE(connection->makeCallTo(QStringLiteral("0301111")));
    EXPECT_NE(connection->dialedNumber(), QString::fromLatin1(sent.mid(4, sent.size() - 5)));
    EXPECT_TRUE(connection->dialedNumber().endsWith(QStringLiteral("1111")));
    EXPECT_EQ(recorder->count(kOriginated), 1);
    ASSERT_TRUE(phone.waitForReceived(sent.size()));
    EXPECT_EQ(phone.received(), sent);

    play({ QStringLiteral("V") }, 1);
    ASSERT_EQ(recorder->count(kEstablished), 1);
    const KVNotification established = recorder->named(kEstablished).first();
    // For an outgoing call the dialled number answers, and the own line is the caller.
    EXPECT_EQ(device(established, "answeringDevice"), QStringLiteral("+493098765"));
    EXPECT_EQ(device(established, "callingDevice"), own);
    EXPECT_EQ(device(established, "calledDevice"), QStringLiteral("+493098765"));
}

TEST_F(TiptelCalls, HangingUpReplacesTheCharactersNotYetSent)
{
    connectToPhone();
    ASSERT_TRUE(connection->makeCallTo(QStringLiteral("0301234567")));
    // Only the first CR of the dial command has gone out; the hang-up sequence "\rATH\r" replaces
    // the rest, six bytes in all.
    ASSERT_TRUE(connection->clearCall());
    ASSERT_TRUE(phone.waitForReceived(6));
    EXPECT_TRUE(OrvaneTest::waitFor([&] { return !connection->dialOperationInProgress(); }));
    // Waits 150 ms so any left-over dial characters would have arrived before the check.
    OrvaneTest::waitFor([] { return false; }, std::chrono::milliseconds(150));
    EXPECT_EQ(phone.received(), QByteArray("\r\rATH\r"));
}

// Whatever a link carries, only a dial command reaches the telephone.
TEST_F(TiptelCalls, OnlyDialCharactersGoIntoTheCommand)
{
    createConnection({ { QStringLiteral("EnableDialingOfStarAndHash"), QStringLiteral("YES") } });
    connectToPhone();
    ASSERT_TRUE(connection->makeCallTo(QStringLiteral("*21#\rATZ\r+,;x9")));
    ASSERT_TRUE(phone.waitForReceived(10));
    EXPECT_TRUE(OrvaneTest::waitFor([&] { return !connection->dialOperationInProgress(); }));
    // CR, letters, +, comma and semicolon are dropped; digits, and * and # with the switch on, are
    // kept, so "*21#" and "9" remain.
    EXPECT_EQ(phone.received(), QByteArray("\rATD*21#9\r"));
}

// Dropping the characters would dial another number: "*21*0891234#" is a
// forwarding code, not 210891234.
TEST_F(TiptelCalls, NumbersWithStarOrHashAreRefusedWhileTheyCannotBeDialled)
{
    createConnection();
    connectToPhone();
    // Without the switch, each number containing * or # is refused and logged exactly once, with
    // the connection's name.
    for (const char* number : { "*21*0891234#", "#31#0301234567", "0301234567#", "*" }) {
        StderrCapture log;
        EXPECT_FALSE(connection->makeCallTo(QString::fromLatin1(number))) << number;
        EXPECT_EQ(log.occurrencesOf(QStringLiteral("(Tiptel test line) '%1' contains * or #").arg(QString::fromLatin1(number))), 1)
            << number;
    }
    // Waits 150 ms to show that nothing goes out later.
    OrvaneTest::waitFor([] { return false; }, std::chrono::milliseconds(150));
    EXPECT_TRUE(phone.received().isEmpty()) << phone.received().toStdString();
    EXPECT_EQ(recorder->count(kOriginated), 0);
    EXPECT_EQ(connection->callState(), KVCallStateNone);
}

TEST_F(TiptelCalls, NothingIsSentWithoutALink)
{
    createConnection();
    // Without an open link, dialling and hanging up both fail, and no call starts.
    EXPECT_FALSE(connection->makeCallTo(QStringLiteral("0301234567")));
    EXPECT_FALSE(connection->clearCall());
    EXPECT_EQ(recorder->count(kOriginated), 0);
    EXPECT_EQ(connection->callState(), KVCallStateNone);

    // Nothing dialable at all would only take the line off-hook.
    connectToPhone();
    // After connecting, "*#" is still refused, and no dial operation starts.
    EXPECT_FALSE(connection->makeCallTo(QStringLiteral("*#")));
    EXPECT_FALSE(connection->dialOperationInProgress());
}

} // namespace
