/*
 * Table-driven tests of the KV string and collection helpers: trimming, splitting on line breaks
 * and character sets, small queries, unique names, URL encoding, digests and base64, appending to
 * files, and wrapping text as a bidirectional isolate. Each helper is a free function in namespace
 * KV, called with literal input and checked against the exact expected output. Only appendToFile
 * touches the file system, in a temporary directory, and only the isolate test uses Qt's text
 * layout to measure the visible effect.
 */
#include "support/TestEnvironment.h"

#include "KVFoundation/KVCollectionExtensions.h"
#include "KVFoundation/KVStringExtensions.h"

#include <QFile>
#include <QFont>
#include <QTextLayout>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace KV;

TEST(KVStringExtensions, trimming)
{
    EXPECT_EQ(trim(QStringLiteral("   x  ")), QStringLiteral("x"));
    // Comparing with QString() also accepts an empty non-null result, since QString equality does
    // not tell null from empty.
    EXPECT_EQ(trim(QStringLiteral("    ")), QString());
    // Control characters such as 0x01 are trimmed along with whitespace.
    EXPECT_EQ(trim(QStringLiteral("\t\x01 a b\r\n")), QStringLiteral("a b"));
    const KVCharacterSet zeros = KVCharacterSet::withCharacters(QStringLiteral("0"));
    // Only the given set is trimmed: leading zeros go from the left, trailing ones from the right,
    // and an all-zero string trims to empty.
    EXPECT_EQ(trimLeftCharactersOfCharacterSet(QStringLiteral("00100"), zeros), QStringLiteral("100"));
    EXPECT_EQ(trimRightCharactersOfCharacterSet(QStringLiteral("00100"), zeros), QStringLiteral("001"));
    EXPECT_EQ(trimCharactersOfCharacterSet(QStringLiteral("000"), zeros), QString());
}

TEST(KVStringExtensions, lineBreakSplitting)
{
    struct Row
    {
        QString text;
        QStringList lines;
    };
    // A CR LF pair counts as one break, as does LF followed by CR, while two CRs are two breaks,
    // so "a\n\rb\r\rc" gives a, b, an empty line and c. A trailing break yields a final empty
    // line, and U+2028 is a break too.
    const QList<Row> rows = {
        { QString(), {} },
        { QStringLiteral("a\nb"), { QStringLiteral("a"), QStringLiteral("b") } },
        { QStringLiteral("a\r\n"), { QStringLiteral("a"), QString() } },
        { QStringLiteral("\n"), { QString(), QString() } },
        { QStringLiteral("a\n\rb\r\rc"),
            { QStringLiteral("a"), QStringLiteral("b"), QString(), QStringLiteral("c") } },
        { QStringLiteral("a\u2028b"), { QStringLiteral("a"), QStringLiteral("b") } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        EXPECT_EQ(componentsSeparatedByLineBreak(row.text), row.lines);
    }
    // The CR LF in the input becomes a plain LF in the output, with the prefix before each line.
    EXPECT_EQ(stringByIndentingLinesWithString(QStringLiteral("a\r\nb"), QStringLiteral("> ")),
        QStringLiteral("> a\n> b"));
    EXPECT_EQ(addMissingNewline(QStringLiteral("a")), QStringLiteral("a\n"));
    // A text that already ends in CR counts as ended, and an empty text gets no newline.
    EXPECT_EQ(addMissingNewline(QStringLiteral("a\r")), QStringLiteral("a\r"));
    EXPECT_EQ(addMissingNewline(QString()), QString());
}

TEST(KVStringExtensions, characterSetSplittingTreatsRunsAsOneSeparator)
{
    // A run of spaces splits only once, but leading and trailing whitespace still give empty first
    // and last parts.
    EXPECT_EQ(componentsSeparatedByWhitespace(QStringLiteral("a  b")),
        QStringList({ QStringLiteral("a"), QStringLiteral("b") }));
    EXPECT_EQ(componentsSeparatedByWhitespace(QStringLiteral("  a b ")),
        QStringList({ QString(), QStringLiteral("a"), QStringLiteral("b"), QString() }));
    const KVCharacterSet digits = KVCharacterSet::withCharacters(QStringLiteral("0123456789"));
    // Replacement works per character, so two digits become two # signs rather than one.
    EXPECT_EQ(stringByReplacingEveryOccurrenceOfCharactersFromSet(
                  QStringLiteral("a12b"), digits, QStringLiteral("#")),
        QStringLiteral("a##b"));
    EXPECT_EQ(stringByRemovingEveryOccurrenceOfCharactersFromSet(QStringLiteral("a12b"), digits),
        QStringLiteral("ab"));
}

TEST(KVStringExtensions, smallQueries)
{
    // The result is the text after the first "=", so later separators stay in it; a text without
    // the separator gives nullopt.
    EXPECT_EQ(substringFromEndOfString(QStringLiteral("key=value=x"), QStringLiteral("=")),
        QStringLiteral("value=x"));
    EXPECT_EQ(substringFromEndOfString(QStringLiteral("key"), QStringLiteral("=")), std::nullopt);
    // A nullopt needle is never contained, and a third argument of true makes the match ignore
    // case.
    EXPECT_FALSE(containsString(QStringLiteral("abc"), std::nullopt));
    EXPECT_TRUE(containsString(QStringLiteral("aBc"), QStringLiteral("bC"), true));
    EXPECT_FALSE(containsString(QStringLiteral("aBc"), QStringLiteral("bC")));
    EXPECT_TRUE(containsDecimalDigit(QStringLiteral("ab3")));
    EXPECT_FALSE(containsDecimalDigit(QStringLiteral("abc")));
    // Longer texts first.
    EXPECT_EQ(compareLength(QStringLiteral("abc"), QStringLiteral("a")), -1);
    EXPECT_EQ(compareLength(QStringLiteral("a"), QStringLiteral("abc")), 1);
    EXPECT_EQ(stringByRepeating(QStringLiteral("ab"), 3), QStringLiteral("ababab"));
    // A negative count gives an empty string rather than failing.
    EXPECT_EQ(stringByRepeating(QStringLiteral("ab"), -1), QString());
    // The UUID must be uppercase hexadecimal in the 8-4-4-4-12 layout, and two calls must give
    // different values.
    static const QRegularExpression uuid(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    const QString first = stringWithNewUUID();
    EXPECT_TRUE(uuid.match(first).hasMatch()) << first.toStdString();
    EXPECT_NE(first, stringWithNewUUID());
}

TEST(KVStringExtensions, uniqueNames)
{
    // With "Connection" and "Connection 1" taken, the first free suffix is 2. An untaken name
    // comes back unchanged, and a null separator joins the number directly.
    const QSet<QString> taken = { QStringLiteral("Connection"), QStringLiteral("Connection 1") };
    EXPECT_EQ(uniqueStringForString(taken, QStringLiteral("Connection"), QStringLiteral(" "), 100),
        QStringLiteral("Connection 2"));
    EXPECT_EQ(uniqueStringForString(taken, QStringLiteral("Other"), QStringLiteral(" "), 100),
        QStringLiteral("Other"));
    EXPECT_EQ(uniqueStringForString(taken, QStringLiteral("Connection"), QString(), 100),
        QStringLiteral("Connection1"));
    // A limit that is too small yields nullopt rather than a taken name.
    EXPECT_EQ(
        uniqueStringForString(taken, QStringLiteral("Connection"), QStringLiteral(" "), 1), std::nullopt);
    EXPECT_EQ(
        uniqueStringForString(taken, QStringLiteral("Connection"), QStringLiteral(" "), 0), std::nullopt);
    const QVariantMap dictionary = { { QStringLiteral("k"), 1 } };
    // The first suffix tried is 1, so one existing key gives "k-1".
    EXPECT_EQ(uniqueKeyForKey(dictionary, QStringLiteral("k"), QStringLiteral("-")), QStringLiteral("k-1"));
}

TEST(KVStringExtensions, urlEncodingAndDecoding)
{
    // Unreserved characters and !'()* stay as they are, while /, ?, = and the space are escaped,
    // and é is escaped as its two UTF-8 bytes.
    EXPECT_EQ(urlEncodedString(QStringLiteral("a b/c?d=é!'()*-._~")),
        QStringLiteral("a%20b%2Fc%3Fd%3D%C3%A9!'()*-._~"));
    // The path form keeps / but escapes ? and #; the query form keeps =, & and ? but escapes # and
    // the space.
    EXPECT_EQ(urlPathEncodedString(QStringLiteral("/a b/c?#")), QStringLiteral("/a%20b/c%3F%23"));
    EXPECT_EQ(urlQueryEncodedString(QStringLiteral("q=a b&c?#")), QStringLiteral("q=a%20b&c?%23"));
    // With ~ given as the exception, ~ is escaped while / is left as it is.
    EXPECT_EQ(
        urlEncodedStringWithExceptions(QStringLiteral("a~/"), QStringLiteral("~")), QStringLiteral("a%7E/"));
    EXPECT_EQ(urlDecodedString(QStringLiteral("a%20b%C3%A9")), QStringLiteral("a bé"));
    // Escapes that do not form valid UTF-8 make decoding fail with nullopt instead of returning
    // replacement characters.
    EXPECT_EQ(urlDecodedString(QStringLiteral("bad%FF%FE")), std::nullopt);
}

TEST(KVStringExtensions, digestsAndBase64)
{
    // These are the standard MD5 test values for the empty string and "abc", written as lowercase
    // hex.
    EXPECT_EQ(md5String(QString()), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
    EXPECT_EQ(md5String(QStringLiteral("abc")), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
    const QByteArray data(100, 'x');
    // 100 bytes make 136 base64 characters, which in lines of 64 gives lines of 64, 64 and 8
    // characters, joined by CR LF with none at the end.
    const QString lines = base64EncodedString(data, true);
    const QStringList parts = lines.split(QStringLiteral("\r\n"));
    ASSERT_EQ(parts.size(), 3);
    EXPECT_EQ(parts[0].size(), 64);
    EXPECT_FALSE(lines.endsWith(QStringLiteral("\r\n")));
    EXPECT_EQ(dataFromBase64String(lines), data);
    // Two input bytes give three characters and one = pad.
    EXPECT_EQ(base64EncodedString(QByteArrayLiteral("ab")), QStringLiteral("YWI="));
    // Characters outside the alphabet are skipped; a lone final character is dropped.
    EXPECT_EQ(dataFromBase64String(QStringLiteral(" YWJj\r\nZA==\n")), QByteArrayLiteral("abcd"));
    EXPECT_EQ(dataFromBase64String(QStringLiteral("YWJjZ")), QByteArrayLiteral("abc"));
}

TEST(KVStringExtensions, appendToFileCreatesAndAppends)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.txt"));
    // The first call writes é as one Latin-1 byte and the second adds x in the default encoding.
    // The file must hold both bytes, so appending does not replace earlier content.
    EXPECT_TRUE(appendToFile(QStringLiteral("é"), path, QStringConverter::Latin1));
    EXPECT_TRUE(appendToFile(QStringLiteral("x"), path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("\xe9x"));
    // An empty path fails, and so does a path whose parent folder is missing.
    EXPECT_FALSE(appendToFile(QStringLiteral("x"), QString()));
    EXPECT_FALSE(appendToFile(QStringLiteral("x"), dir.filePath(QStringLiteral("missing/out.txt"))));
}

TEST(KVCollectionExtensions, duplicatesAndCounts)
{
    const QVariantList list = { 1, QStringLiteral("a"), 1, 2, QStringLiteral("a") };
    // The first occurrence of each value is kept, in its original order.
    EXPECT_EQ(arrayByRemovingDuplicateObjects(list), (QVariantList { 1, QStringLiteral("a"), 2 }));
    // Like compareLength, compareCount returns -1 when the first list is longer.
    EXPECT_EQ(compareCount(QList<int> { 1, 2 }, QList<int> { 1 }), -1);
    EXPECT_EQ(compareCount(QList<int> {}, QList<int> { 1 }), 1);
}

// Outside text wrapped as an isolate: Qt's own bidirectional layout keeps
// what follows it in order, however the text tries to reverse it.
TEST(KVStringExtensions, isolatedTextKeepsTheRestOfTheLineInOrder)
{
    // FSI and PDI open and close an isolate; RLO is a right-to-left override and RLI a
    // right-to-left isolate.
    const QChar fsi(0x2068), pdi(0x2069), rlo(0x202E), rli(0x2067);
    struct Row
    {
        QString text;
        QString isolated;
    } rows[] = {
        { QString(), QString() },
        { QStringLiteral("Anna"), fsi + QStringLiteral("Anna") + pdi },
        { QStringLiteral("Eve") + rlo + QStringLiteral("live"), fsi + QStringLiteral("Eve") + rlo + QStringLiteral("live") + pdi },
        // An isolate end of the text's own that would close ours early is dropped.
        { QStringLiteral("a") + pdi + rlo + QStringLiteral("b"), fsi + QStringLiteral("a") + rlo + QStringLiteral("b") + pdi },
        // One it opens and leaves open is closed before ours.
        { QStringLiteral("a") + rli + QStringLiteral("b"), fsi + QStringLiteral("a") + rli + QStringLiteral("b") + pdi + pdi },
    };
    // An empty text stays empty, with no marks added.
    for (const Row& row : rows)
        EXPECT_EQ(isolatedText(row.text), row.isolated) << row.text.toStdString();

    // Where each character of " GHI" ends up on the line, laid out by Qt.
    const auto positionsAfter = [](const QString& name) {
        // No line width is set, so the whole text falls on one line, and cursorToX gives the x
        // position of each of the last three characters.
        const QString line = name + QStringLiteral(" GHI");
        QTextLayout layout(line, QFont());
        layout.beginLayout();
        QTextLine textLine = layout.createLine();
        layout.endLayout();
        QList<qreal> x;
        for (qsizetype i = line.size() - 3; i < line.size(); ++i)
            x << textLine.cursorToX(int(i));
        return x;
    };
    const QString hostile = QStringLiteral("ABC") + rlo + QStringLiteral("DEF");
    const QList<qreal> raw = positionsAfter(hostile);
    // With the unclosed override, G lies to the right of I, so the trailing text is shown
    // reversed.
    EXPECT_GT(raw[0], raw[2]) << "without isolation the override reverses what follows";
    const QList<qreal> isolated = positionsAfter(isolatedText(hostile));
    EXPECT_LT(isolated[0], isolated[1]);
    EXPECT_LT(isolated[1], isolated[2]);
}
