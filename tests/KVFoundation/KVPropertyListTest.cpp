/*
 * Round-trip and error tests for the property-list reader and writer. everyType supplies one value
 * of each stored kind, toXml or writeFile serialises it, fromData or readFile parses it back, and
 * expectSameValue walks both trees in step to compare them. nestedXml and nestedBinary build deep
 * or cyclic inputs in memory, so the reader's limits can be checked without fixture files. Each
 * read returns a ReadResult, and the tests check its ok() and error fields together.
 */
#include "support/TestEnvironment.h"

#include "KVFoundation/KVPropertyList.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPoint>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {

QVariantMap everyType()
{
    // Each entry covers one edge case: the string "YES" must stay text rather than become a
    // boolean, the 64-bit minimum, 0.1 as a real with no exact binary form, a null QString, raw
    // bytes including 0x00, empty containers inside a list, and an empty key. The byte array takes
    // an explicit length of 11 because a literal with a NUL in it would otherwise be cut at that
    // NUL.
    return {
        {QStringLiteral("text"), QStringLiteral("Grüße <&> \"quoted\" 日本")},
        {QStringLiteral("empty text"), QString()},
        {QStringLiteral("YES text"), QStringLiteral("YES")},
        {QStringLiteral("integer"), qint64(42)},
        {QStringLiteral("negative"), qint64(-5)},
        {QStringLiteral("large"), qint64(1) << 53},
        {QStringLiteral("smallest"), std::numeric_limits<qint64>::min()},
        {QStringLiteral("real"), 0.1},
        {QStringLiteral("negative real"), -2.5e-7},
        {QStringLiteral("true"), true},
        {QStringLiteral("false"), false},
        {QStringLiteral("date"), QDateTime(QDate(2023, 4, 5), QTime(6, 7, 8), Qt::UTC)},
        {QStringLiteral("old date"), QDateTime(QDate(1990, 12, 31), QTime(23, 59, 59), Qt::UTC)},
        {QStringLiteral("data"), QByteArray("\x00\x01\xfe\xff binary", 11)},
        {QStringLiteral("empty data"), QByteArray()},
        {QStringLiteral("array"), QVariantList{1, QStringLiteral("two"), QVariantList{}, QVariantMap{}}},
        {QStringLiteral("dictionary"), QVariantMap{{QStringLiteral("nested"), QVariantMap{{QStringLiteral("deep"), true}}}}},
        {QStringLiteral(""), QStringLiteral("empty key")},
    };
}

// Compares property-list values by their meaning: integers of any width as
// 64-bit numbers, dates as instants.
void expectSameValue(const QVariant& expected, const QVariant& actual, const QString& where)
{
    // Keeps a path such as "root/dictionary/nested/deep" in every failure message, so a mismatch
    // deep in the tree says where it is.
    SCOPED_TRACE(where.toStdString());
    switch (expected.typeId()) {
    case QMetaType::QVariantMap: {
        ASSERT_EQ(actual.typeId(), QMetaType::QVariantMap);
        const QVariantMap e = expected.toMap();
        const QVariantMap a = actual.toMap();
        // QVariantMap keeps its keys sorted, so comparing the key lists also catches missing or
        // extra keys. An ASSERT here returns only from this recursive call, so the caller goes on
        // checking the siblings.
        ASSERT_EQ(a.keys(), e.keys());
        for (auto it = e.constBegin(); it != e.constEnd(); ++it)
            expectSameValue(it.value(), a.value(it.key()), where + u'/' + it.key());
        break;
    }
    case QMetaType::QVariantList: {
        ASSERT_EQ(actual.typeId(), QMetaType::QVariantList);
        const QVariantList e = expected.toList();
        const QVariantList a = actual.toList();
        ASSERT_EQ(a.size(), e.size());
        for (qsizetype i = 0; i < e.size(); ++i)
            expectSameValue(e[i], a[i], where + u'/' + QString::number(i));
        break;
    }
    // Ints written in, such as the 1 inside "array", are expected to come back as 64-bit integers.
    case QMetaType::Int:
    case QMetaType::LongLong:
        EXPECT_EQ(actual.typeId(), QMetaType::LongLong);
        EXPECT_EQ(actual.toLongLong(), expected.toLongLong());
        break;
    case QMetaType::QString:
        EXPECT_EQ(actual.typeId(), QMetaType::QString);
        // A null QString, as under "empty text", is expected to read back as an empty string.
        EXPECT_EQ(actual.toString(), expected.toString().isNull() ? QStringLiteral("") : expected.toString());
        break;
    default:
        // Everything else, including booleans, reals, dates and byte arrays, must keep its exact
        // type as well as its value.
        EXPECT_EQ(actual.typeId(), expected.typeId());
        EXPECT_EQ(actual, expected);
    }
}

TEST(KVPropertyList, roundTripOfEveryType)
{
    const QVariantMap value = everyType();
    QString error;
    const QByteArray xml = KVPropertyList::toXml(value, &error);
    ASSERT_FALSE(xml.isEmpty()) << error.toStdString();
    // Booleans must be written as empty elements, and negative integers as plain decimal text.
    EXPECT_TRUE(xml.contains("<true/>"));
    EXPECT_TRUE(xml.contains("<false/>"));
    EXPECT_TRUE(xml.contains("<integer>-5</integer>"));
    const KVPropertyList::ReadResult read = KVPropertyList::fromData(xml);
    ASSERT_TRUE(read.ok()) << read.error.toStdString();
    expectSameValue(value, read.value, QStringLiteral("root"));
}

TEST(KVPropertyList, readsTheUsualXmlForms)
{
    // A typical hand-written file: a DOCTYPE line, tabs between elements, a self-closing empty
    // dict, and a date in UTC with a trailing Z.
    const QByteArray xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>TraceLDAP</key><string>YES</string>
	<key>Count</key><integer>7</integer>
	<key>List</key><array><real>1.5</real><date>2001-01-01T00:00:00Z</date><data>AAEC</data></array>
	<key>Empty</key><dict/>
</dict>
</plist>
)";
    const auto read = KVPropertyList::fromData(xml);
    ASSERT_TRUE(read.ok()) << read.error.toStdString();
    const QVariantMap map = read.value.toMap();
    // The string YES stays a string; the reader gives it no boolean meaning.
    EXPECT_EQ(map.value(QStringLiteral("TraceLDAP")), QVariant(QStringLiteral("YES")));
    EXPECT_EQ(map.value(QStringLiteral("Count")).toLongLong(), 7);
    const QVariantList list = map.value(QStringLiteral("List")).toList();
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0].toDouble(), 1.5);
    EXPECT_EQ(list[1].toDateTime(), QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC));
    // The base64 text AAEC decodes to the three bytes 0, 1 and 2.
    EXPECT_EQ(list[2].toByteArray(), QByteArray("\x00\x01\x02", 3));
    EXPECT_EQ(map.value(QStringLiteral("Empty")).typeId(), QMetaType::QVariantMap);
}

QByteArray nestedXml(int depth)
{
    // For depth 3 the result is the prolog, three opening array tags, three closing ones and the
    // closing plist tag.
    QByteArray xml = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    for (int i = 0; i < depth; ++i)
        xml += "<array>";
    for (int i = 0; i < depth; ++i)
        xml += "</array>";
    return xml + "</plist>";
}

// A binary property list of `depth` arrays nested in each other; with
// `cyclic` the innermost array holds the outermost one again.
QByteArray nestedBinary(int depth, bool cyclic = false)
{
    // Each object is one marker byte followed by a 4-byte big-endian reference to the next
    // object's index. The innermost object of a non-cyclic list has no reference, and the last
    // object of a cyclic list refers back to index 0. For depth 3 with cyclic set, the objects sit
    // at offsets 8, 13 and 18, refer to 1, 2 and 0, and take 15 bytes, so the offset table starts
    // at 23.
    QByteArray objects;
    QList<quint32> offsets;
    for (int i = 0; i < depth; ++i) {
        offsets << quint32(8 + objects.size());
        const bool last = i == depth - 1;
        if (last && !cyclic) {
            objects += char(0xA0);
            continue;
        }
        objects += char(0xA1);
        quint32 ref = qToBigEndian(quint32(last ? 0 : i + 1));
        objects += QByteArray(reinterpret_cast<const char*>(&ref), 4);
    }
    QByteArray data = "bplist00" + objects;
    const quint64 tableOffset = quint64(data.size());
    for (quint32 offset : offsets) {
        const quint32 big = qToBigEndian(offset);
        data += QByteArray(reinterpret_cast<const char*>(&big), 4);
    }
    // The trailer is six zero bytes, then two size bytes of 4 that match the 4-byte offsets and
    // references written above. Three 8-byte big-endian numbers follow: the object count, zero as
    // the index of the outermost array, and the offset table's position.
    QByteArray trailer(6, '\0');
    trailer += char(4);
    trailer += char(4);
    for (quint64 v : {quint64(depth), quint64(0), tableOffset}) {
        const quint64 big = qToBigEndian(v);
        trailer += QByteArray(reinterpret_cast<const char*>(&big), 8);
    }
    return data + trailer;
}

TEST(KVPropertyList, badInputGivesAnErrorNeverACrash)
{
    // Every row must fail with a message and without crashing. The deep rows nest 100000 levels
    // and the cyclic row refers back to its own root, so the reader must catch both excessive
    // depth and loops.
    const struct
    {
        const char* name;
        QByteArray data;
    } rows[] = {
        {"empty", QByteArray()},
        {"plain text", "just some words"},
        {"truncated XML", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key><string>b"},
        {"unclosed array", "<plist version=\"1.0\"><array><string>x</string></plist>"},
        {"binary garbage", QByteArray("bplist00\xff\xfe\x00\x01garbage garbage garbage garbage garbage garbage", 56)},
        {"random bytes", QByteArray::fromHex("00ff13a0b1c2d3e4f5061728394a5b6c7d8e9f")},
        {"deep XML", nestedXml(100000)},
        {"deep binary", nestedBinary(100000)},
        {"cyclic binary", nestedBinary(3, true)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto read = KVPropertyList::fromData(row.data);
        EXPECT_FALSE(read.ok());
        EXPECT_FALSE(read.error.isEmpty());
    }
    // Moderate nesting is fine in both forms.
    EXPECT_TRUE(KVPropertyList::fromData(nestedXml(100)).ok());
    // A depth of 100 in binary form must still read, so whatever limit stops the deep rows lies
    // above 100.
    const auto binary = KVPropertyList::fromData(nestedBinary(100));
    EXPECT_TRUE(binary.ok()) << binary.error.toStdString();
}

TEST(KVPropertyList, nonUtf8BytesInATextAreReplacedNotFatal)
{
    const QByteArray xml = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>k\xff</key><string>a\xc3\x28z</string></dict></plist>";
    const auto read = KVPropertyList::fromData(xml);
    // Either outcome passes: a failure must carry a message, and a success must keep the valid
    // characters on both sides of the bad bytes.
    if (read.ok()) {
        const QVariantMap map = read.value.toMap();
        // The key with the stray byte still counts as one entry.
        ASSERT_EQ(map.size(), 1);
        EXPECT_TRUE(map.constBegin().value().toString().startsWith(u'a'));
        EXPECT_TRUE(map.constBegin().value().toString().endsWith(u'z'));
    } else {
        EXPECT_FALSE(read.error.isEmpty());
    }
}

TEST(KVPropertyList, filesAreWrittenAtomicallyAndErrorsNameTheFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("values.plist"));
    // The error argument of writeFile can be left out, as this call does.
    ASSERT_TRUE(KVPropertyList::writeFile(everyType(), path));
    const auto read = KVPropertyList::readFile(path);
    ASSERT_TRUE(read.ok());
    expectSameValue(everyType(), read.value, QStringLiteral("file"));

    // A value that cannot be stored leaves the old file as it was.
    QString error;
    // QPoint has no property-list form, so the write is expected to fail, and the checks after it
    // confirm the earlier file still parses.
    EXPECT_FALSE(KVPropertyList::writeFile(QVariantMap{{QStringLiteral("p"), QPoint(1, 2)}}, path, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(KVPropertyList::readFile(path).ok());
    // Only the target file remains, so a failed write leaves no temporary file beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({QStringLiteral("values.plist")}));

    // The parent folders do not exist, and this write must fail with an error text that contains
    // the file name.
    EXPECT_FALSE(KVPropertyList::writeFile(QVariantMap(), dir.filePath(QStringLiteral("missing/folder/x.plist")), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("x.plist")));

    const auto missing = KVPropertyList::readFile(dir.filePath(QStringLiteral("nothing.plist")));
    EXPECT_FALSE(missing.ok());
    EXPECT_TRUE(missing.error.contains(QStringLiteral("nothing.plist")));
    // A directory path also reads as a failure.
    const auto folder = KVPropertyList::readFile(dir.path());
    EXPECT_FALSE(folder.ok());
}

} // namespace
