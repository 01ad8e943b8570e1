// The vCard reader against golden files (one text dump per fixture under
// tests/data/vcard/expected) and against damaged input.
#include "support/TestEnvironment.h"
#include "contacts/VCardParser.h"
#include "contacts/VCardPhoneLabel.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The dump format of the expected files: one block per card.
QString dump(const VCardRecord& card)
{
    QStringList lines { QStringLiteral("card ") + card.uid };
    // A group card writes only its name and member list and returns early, so person fields on a
    // group card never reach the dump.
    if (card.isGroup) {
        lines << QStringLiteral(" group: [%1] %2")
                     .arg(card.formattedName, card.memberUids.join(QLatin1String(", ")));
        return lines.join(QLatin1Char('\n'));
    }
    lines << QStringLiteral(" name: [%1]").arg(card.fullName());
    // The parts line appears only when at least one of the five name parts is non-empty, which
    // joining them with an empty separator tests; empty parts stay as adjacent bars, e.g.
    // "Dr.|Ann||Lee|".
    const QStringList parts { card.title, card.firstName, card.middleName, card.lastName, card.suffix };
    if (!parts.join(QString()).isEmpty())
        lines << QStringLiteral(" parts: ") + parts.join(QLatin1Char('|'));
    if (!card.nickname.isEmpty())
        lines << QStringLiteral(" nickname: ") + card.nickname;
    if (!card.maidenName.isEmpty())
        lines << QStringLiteral(" maiden: ") + card.maidenName;
    if (!card.organisation.isEmpty())
        lines << QStringLiteral(" organisation: ") + card.organisation;
    for (const QString& email : card.emailAddresses)
        lines << QStringLiteral(" email: ") + email;
    for (const VCardPhone& phone : card.phones)
        lines << QStringLiteral(" phone: %1 = %2").arg(phone.label, phone.number);
    // Only the decoded photo's byte count is dumped, so the expected files hold no image data,
    // only its size.
    if (!card.photo.isEmpty())
        lines << QStringLiteral(" photo: %1 bytes").arg(card.photo.size());
    if (!card.categories.isEmpty())
        lines << QStringLiteral(" categories: ") + card.categories.join(QLatin1String(", "));
    return lines.join(QLatin1Char('\n'));
}

class VCardGoldenTest : public ::testing::TestWithParam<const char*>
{
};

TEST_P(VCardGoldenTest, ParsesLikeTheExpectedDump)
{
    const QString name = QString::fromLatin1(GetParam());
    const QString base = OrvaneTest::dataPath(QStringLiteral("vcard"));
    // The fixture's relative name is passed as the source name as well as used to find the file.
    const VCardParseResult result = VCardParser::parse(readAll(base + QLatin1Char('/') + name), name);
    // A golden fixture must parse with no problem at all; the joined problems are printed on
    // failure.
    EXPECT_TRUE(result.problems.isEmpty()) << result.problems.join(QLatin1String("; ")).toStdString();
    QStringList cards;
    for (const VCardRecord& card : result.records)
        cards << dump(card);
    QString expectedName = name;
    // The expected dump keeps the fixture's relative path with .vcf swapped for .txt, e.g.
    // vdir/vdir-card-1.vcf is compared with expected/vdir/vdir-card-1.txt.
    expectedName.replace(QLatin1String(".vcf"), QLatin1String(".txt"));
    const QString expected
        = QString::fromUtf8(readAll(base + QStringLiteral("/expected/") + expectedName)).trimmed();
    // readAll gives an empty array for a file it cannot open, and a fixture that yields no card
    // also dumps to an empty string; this check keeps a missing expected file from passing as a
    // match.
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_EQ(cards.join(QLatin1Char('\n')), expected);
}

// Names are relative to the vcard data folder; the vdir entries lie in a subfolder of it.
INSTANTIATE_TEST_SUITE_P(Fixtures, VCardGoldenTest,
    ::testing::Values("apple-export.vcf", "google-export.vcf", "folded-lines.vcf", "quoted-printable-21.vcf",
        "no-numbers.vcf", "organisation-only.vcf", "group.vcf", "vdir/vdir-card-1.vcf",
        "vdir/vdir-card-2.vcf", "vdir/vdir-card-3.vcf"));

TEST(VCardPhoneLabelTest, MapsTypeParameters)
{
    struct Case
    {
        QStringList types;
        const char* label;
    };
    // Each case lists TYPE parameters as they arrive. They show that a quoted or comma-joined
    // value maps like separate parameters, that IPHONE wins over CELL, and that FAX combines with
    // HOME or WORK and has its own label when alone. VOICE with PREF, or no type at all, gives the
    // plain "Phone" label.
    const Case cases[] = {
        { { QStringLiteral("WORK"), QStringLiteral("VOICE") }, "_$!<Work>!$_" },
        { { QStringLiteral("\"work,voice\"") }, "_$!<Work>!$_" },
        { { QStringLiteral("home") }, "_$!<Home>!$_" },
        { { QStringLiteral("CELL") }, "_$!<Mobile>!$_" },
        { { QStringLiteral("IPHONE"), QStringLiteral("CELL") }, "iPhone" },
        { { QStringLiteral("MAIN") }, "_$!<Main>!$_" },
        { { QStringLiteral("FAX"), QStringLiteral("HOME") }, "_$!<HomeFAX>!$_" },
        { { QStringLiteral("work,fax") }, "_$!<WorkFAX>!$_" },
        { { QStringLiteral("FAX") }, "_$!<OtherFAX>!$_" },
        { { QStringLiteral("PAGER") }, "_$!<Pager>!$_" },
        { { QStringLiteral("OTHER") }, "_$!<Other>!$_" },
        { { QStringLiteral("VOICE"), QStringLiteral("PREF") }, "Phone" },
        { {}, "Phone" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(VCardPhoneLabel::labelForTypes(c.types), QLatin1String(c.label))
            << c.types.join(QLatin1Char(';')).toStdString();
}

TEST(VCardParserTest, DamagedInputCostsOnlyTheDamagedCard)
{
    const QByteArray good
        = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Good Card\r\nTEL:030 1\r\nUID:good\r\nEND:VCARD\r\n";
    const QByteArray brokenPhoto = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Bad Photo\r\nTEL:030 2\r\n"
                                   "PHOTO;ENCODING=b;TYPE=PNG:@@not*base64!!\r\nUID:photo\r\nEND:VCARD\r\n";
    // The literal holds NUL and control bytes; building the QByteArray with the length sizeof
    // minus one keeps them, while construction from the pointer alone would stop at the first NUL.
    const char binaryText[] = "BEGIN:VCARD\r\nFN:x\0\x01\x02\r\nEND:VCARD\r\n";
    const QByteArray binary(binaryText, sizeof(binaryText) - 1);
    // No END:VCARD and a cut-off TEL value: the input ends inside the fourth card.
    const QByteArray truncated = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Cut Off\r\nTEL:030";

    const VCardParseResult result
        = VCardParser::parse(good + brokenPhoto + binary + truncated, QStringLiteral("f.vcf"));
    // Four cards go in; only the intact card and the one with the bad photo come out, in input
    // order.
    ASSERT_EQ(result.records.size(), 2);
    EXPECT_EQ(result.records.at(0).uid, QStringLiteral("good"));
    EXPECT_EQ(result.records.at(1).uid, QStringLiteral("photo"));
    // The undecodable photo is dropped, but the rest of that card, including its one number, is
    // kept.
    EXPECT_TRUE(result.records.at(1).photo.isEmpty());
    EXPECT_EQ(result.records.at(1).phones.size(), 1);
    const QString problems = result.problems.join(QLatin1String("; "));
    // Problems name the card by its 1-based position in the input: the binary card is the third,
    // the bad photo the second.
    EXPECT_TRUE(problems.contains(QLatin1String("binary data in card 3"))) << problems.toStdString();
    EXPECT_TRUE(problems.contains(QLatin1String("broken photo in card 2"))) << problems.toStdString();
    EXPECT_TRUE(problems.contains(QLatin1String("truncated"))) << problems.toStdString();

    // A fixed byte pattern, identical on every run; parsing it must yield no card and at least one
    // problem.
    QByteArray garbage(4096, '\0');
    for (int i = 0; i < garbage.size(); ++i)
        garbage[i] = char((i * 131 + 7) % 256);
    const VCardParseResult noise = VCardParser::parse(garbage, QStringLiteral("g.vcf"));
    EXPECT_TRUE(noise.records.isEmpty());
    EXPECT_FALSE(noise.problems.isEmpty());
}

TEST(VCardParserTest, LegacyCharsetAndStableUidsWithoutUidLine)
{
    // Windows-1252 bytes in an old export (no CHARSET) and Latin-1 with one.
    const QByteArray latin
        = "BEGIN:VCARD\r\nVERSION:2.1\r\nN:M\xfcller;J\xf6rg\r\nORG;CHARSET=ISO-8859-1:B\xe4"
          "ckerei\r\n"
          "TEL;CELL:0171 1\r\nEND:VCARD\r\nBEGIN:VCARD\r\nVERSION:2.1\r\nFN:Second\r\nEND:VCARD\r\n";
    const VCardParseResult first = VCardParser::parse(latin, QStringLiteral("/book/old.vcf"));
    ASSERT_EQ(first.records.size(), 2);
    // The N line has no CHARSET and is decoded as Windows-1252, the ORG line by its ISO-8859-1
    // parameter; fullName puts the given name before the family name.
    EXPECT_EQ(first.records.at(0).fullName(), QStringLiteral("J\u00f6rg M\u00fcller"));
    EXPECT_EQ(first.records.at(0).organisation, QStringLiteral("B\u00e4ckerei"));
    // Cards without a UID line get the source name, "#" and their 1-based position in the file.
    EXPECT_EQ(first.records.at(0).uid, QStringLiteral("/book/old.vcf#1"));
    EXPECT_EQ(first.records.at(1).uid, QStringLiteral("/book/old.vcf#2"));
    // A second parse of the same bytes under the same name gives the same generated uid, so uids
    // stay stable across reads.
    EXPECT_EQ(VCardParser::parse(latin, QStringLiteral("/book/old.vcf")).records.at(1).uid,
        first.records.at(1).uid);
}

} // namespace
