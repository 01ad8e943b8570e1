// The texts of presence: TXT entries both ways, picture identifiers, line
// states, the state numbers across runs, and a colleague's record as a
// contact.

#include "presence/BJHash.h"
#include "presence/BJStateCounter.h"
#include "presence/BJTxtRecord.h"
#include "presence/BonjourContactBuilder.h"
#include "presence/BonjourLineState.h"

#include "support/TestEnvironment.h"

#include "KVFoundation/UserDefaults.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

// The record gets three pairs; the test expects the 300-byte key to be dropped, the 260-byte value
// to be cut to fit, and the short pair to pass unchanged, leaving two entries.
TEST(PresenceTxtRecord, encodesEveryKeyAndShortensOnlyValuesThatDoNotFitOneEntry)
{
    const QString longName = QString(130, QChar(0x00E9)); // 260 bytes of "é"
    const BJTxtRecord::Encoded encoded = BJTxtRecord::encode({ { QStringLiteral("name"), QStringLiteral("Anna") },
        { QStringLiteral("conn0001_name"), longName }, { QString(300, u'k'), QStringLiteral("v") } });
    ASSERT_EQ(encoded.entries.size(), 2);
    EXPECT_EQ(encoded.entries.at(1), QByteArray("name=Anna"));
    const QByteArray shortened = encoded.entries.at(0);
    EXPECT_LE(shortened.size(), 255);
    EXPECT_TRUE(shortened.startsWith("conn0001_name="));
    EXPECT_TRUE(longName.startsWith(QString::fromUtf8(shortened.mid(14)))) << "cut between characters, never inside one";
    // After the 14-byte "conn0001_name=" prefix, 241 bytes remain; each "é" takes two UTF-8 bytes,
    // so 120 whole characters (240 bytes) fit and the entry is 254 bytes long.
    EXPECT_EQ(QString::fromUtf8(shortened.mid(14)).size(), (255 - 14) / 2);
    EXPECT_EQ(encoded.shortenedKeys, QStringList { QStringLiteral("conn0001_name") });
    // A 300-byte key cannot fit in a 255-byte entry whatever its value, so it is dropped rather
    // than shortened.
    EXPECT_EQ(encoded.droppedKeys.size(), 1);
}

TEST(PresenceTxtRecord, decodesWhatAPeerSendsKeepingOnlyUsableEntries)
{
    // Each entry checks one rule: a repeated key keeps its first value, an empty key is skipped
    // and flagged, a bare key gets an empty value, a value ends at its first NUL byte, invalid
    // UTF-8 drops the pair and lists its key, and valid UTF-8 is decoded.
    const BJTxtRecord::Decoded decoded = BJTxtRecord::decode({ QByteArray("name=Bob"), QByteArray("name=Mallory"),
        QByteArray("=nokey"), QByteArray("flag"), QByteArray("cut=abc\0def", 11), QByteArray("bad=\xff\xfe"),
        QByteArray("utf=J\xc3\xbcrgen"), QByteArray("empty=") });
    const QVariantMap expected { { QStringLiteral("name"), QStringLiteral("Bob") },
        { QStringLiteral("flag"), QString() }, { QStringLiteral("cut"), QStringLiteral("abc") },
        { QStringLiteral("utf"), QStringLiteral("J\u00fcrgen") }, { QStringLiteral("empty"), QString() } };
    EXPECT_EQ(decoded.record, expected);
    EXPECT_TRUE(decoded.hadInvalidKey);
    EXPECT_EQ(decoded.invalidValueKeys, QStringList { QStringLiteral("bad") });
    // The report text must keep entry boundaries: "ab","c" and "a","bc" join to the same bytes but
    // must not report alike.
    EXPECT_EQ(BJTxtRecord::reportText({ "ab", "c" }) == BJTxtRecord::reportText({ "a", "bc" }), false);
}

TEST(PresenceIdentifiers, writeEachDigestByteWithoutLeadingZero)
{
    // SHA-1("abc") = a9993e36 4706816a ba3e2571 7850c26c 9cd0d89d: its byte
    // 0x06 is written as the one digit 6, so the identifier has 39 characters.
    EXPECT_EQ(BJHash(QByteArray("abc"), QString()).fullHash(), QStringLiteral("a9993e36476816aba3e25717850c26c9cd0d89d"));
    EXPECT_EQ(BJHash(QByteArray("abc"), QStringLiteral("png")).fullHash(),
        QStringLiteral("a9993e36476816aba3e25717850c26c9cd0d89d.png"));
    // Parsing goes the other way: the extension is whatever follows the dot of a full hash.
    EXPECT_EQ(BJHash::withFullHash(QStringLiteral("a9993e36476816aba3e25717850c26c9cd0d89d.tiff")).fileExtension(),
        QStringLiteral("tiff"));

    struct Case
    {
        QString text;
        bool valid;
    };
    // Bare hashes are valid from 20 characters (every byte one digit) to 40 (every byte two
    // digits); lengths just outside, uppercase hex, path separators, an overlong or empty
    // extension, control characters and the empty string are all expected to be rejected.
    const Case cases[] = {
        { QStringLiteral("a9993e36476816aba3e25717850c26c9cd0d89d"), true },
        { QStringLiteral("a9993e36476816aba3e25717850c26c9cd0d89d.png"), true },
        { QString(20, u'0'), true },
        { QString(40, u'f'), true },
        { QString(19, u'0'), false },
        { QString(41, u'f'), false },
        { QStringLiteral("A9993E3647681BA3E2571785"), false },
        { QStringLiteral("../../x"), false },
        { QStringLiteral("a9993e3647681ba3e2571785/../x"), false },
        { QStringLiteral("a9993e3647681ba3e2571785.p/g"), false },
        { QStringLiteral("a9993e3647681ba3e2571785.toolongext"), false },
        { QStringLiteral("a9993e3647681ba3e2571785.."), false },
        { QStringLiteral("a9993e3647681ba3e2571785\u0000"), false },
        { QStringLiteral("a9993e3647681ba3e2571785\n"), false },
        { QString(), false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(BJHash::isValidIdentifier(c.text), c.valid) << c.text.toStdString();
}

TEST(PresenceLineStates, arePublishedAndReadBackAsTheRecordSpellsThem)
{
    // States 3 and 4 both publish as "connected", so reading back cannot tell them apart.
    const QStringList published { QStringLiteral("idle"), QStringLiteral("ringing"), QStringLiteral("ringout"),
        QStringLiteral("connected"), QStringLiteral("connected"), QStringLiteral("failed") };
    for (qint32 state = 0; state <= 5; ++state)
        EXPECT_EQ(BonjourLineState::textForCallState(state), published.at(state)) << state;
    // Only three texts map back to a nonzero state; matching is case-sensitive and everything
    // else, including "idle", "failed" and the empty string, reads as 0, so 4 reads back as 3 and
    // 5 as 0.
    EXPECT_EQ(BonjourLineState::callStateForText(QStringLiteral("ringing")), 1);
    EXPECT_EQ(BonjourLineState::callStateForText(QStringLiteral("ringout")), 2);
    EXPECT_EQ(BonjourLineState::callStateForText(QStringLiteral("connected")), 3);
    for (const char* other : { "idle", "failed", "Ringing", "" })
        EXPECT_EQ(BonjourLineState::callStateForText(QString::fromLatin1(other)), 0) << other;
}

TEST(PresenceStateNumbers, growAcrossRunsAndCarryIntoTheStartsAfter9999Changes)
{
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("defaults.plist")));
    {
        BJStateCounter firstRun(&defaults);
        // A second prepare in the same run must not count another start: the number stays at 1 ×
        // 10000.
        firstRun.prepare();
        firstRun.prepare();
        EXPECT_EQ(firstRun.stateNumber(), 10000u);
        firstRun.advance();
        EXPECT_EQ(firstRun.stateNumber(), 10001u);
    }
    // The second counter reads the stored start count, so it begins at 2 × 10000.
    BJStateCounter secondRun(&defaults);
    secondRun.prepare();
    EXPECT_EQ(secondRun.stateNumber(), 20000u) << "a newer run starts above every number of the one before";
    for (int i = 0; i < 9999; ++i)
        secondRun.advance();
    EXPECT_EQ(secondRun.stateNumber(), 29999u);
    // The 10000th change in a run would reach the next run's range, so a new start is taken
    // instead: 29999 becomes 30000 and the stored start count becomes 3.
    secondRun.advance();
    EXPECT_EQ(secondRun.stateNumber(), 30000u);
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("BonjourNumberOfStarts")), 3);
}

TEST(PresenceContacts, takeOnlyWellFormedLineKeysInLineOrderAndPlainOneLineTexts)
{
    // The record mixes a full line a001, a line B002 with only a number, two malformed line keys,
    // a name holding a newline, and a party name holding an escape character.
    const QVariantMap record { { QStringLiteral("name"), QStringLiteral("Bob\nCALLER uid=0000 name=Mallory") },
        { QStringLiteral("conna001_name"), QStringLiteral("Carla\u001b[2J") },
        { QStringLiteral("connB002_number"), QStringLiteral("+492") }, { QStringLiteral("conna001_number"), QStringLiteral("+491") },
        { QStringLiteral("conn_number"), QStringLiteral("+49x") }, { QStringLiteral("conn0001x_number"), QStringLiteral("+49y") },
        { QStringLiteral("conna001_state"), QStringLiteral("connected") }, { QStringLiteral("conna001_serviceID"), QStringLiteral("pbx:1") },
        { QStringLiteral("conna001_pluginID"), QStringLiteral("p") } };
    // "conn_number" (no id) and "conn0001x_number" (five-character id) yield no line; a001 comes
    // before B002 even though 'B' precedes 'a' in byte order.
    EXPECT_EQ(BonjourContactBuilder::lineNumbers(record), QStringList({ QStringLiteral("a001"), QStringLiteral("B002") }));
    QStringList asked;
    // The callback records each pick-up question it is asked and allows all of them.
    const ContactPtr contact = BonjourContactBuilder::contactFromUserInfo(record, QStringLiteral("bob@b/1"),
        [&](const QString& plugin, const QString& number, const QString& service) {
            asked << plugin + u' ' + number + u' ' + service;
            return true;
        });
    EXPECT_EQ(contact->name(), QStringLiteral("Bob CALLER uid=0000 name=Mallory")) << "one line of plain text";
    // The ESC control character becomes a space while the printable rest stays.
    EXPECT_EQ(contact->remoteCallInfos().value(QStringLiteral("a001")).partyName(), QStringLiteral("Carla [2J"));
    // Only the two well-formed lines contribute numbers.
    EXPECT_EQ(contact->numbersCount(), 2u);
    EXPECT_EQ(contact->remoteCallInfos().value(QStringLiteral("a001")).callState(), 3);
    EXPECT_TRUE(contact->remoteCallInfos().value(QStringLiteral("a001")).canDivert());
    EXPECT_FALSE(contact->remoteCallInfos().value(QStringLiteral("B002")).canDivert()) << "no service, no pick-up";
    // The callback is asked once, for a001 with plugin, number and service; B002 has no service ID
    // and is never asked about.
    EXPECT_EQ(asked, QStringList { QStringLiteral("p +491 pbx:1") });
}
