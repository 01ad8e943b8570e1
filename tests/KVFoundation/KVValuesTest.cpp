/*
 * Tests of the KV conversions from loosely typed QVariant values to bool, int, float and string,
 * both directly and by dictionary key, and of the textual descriptions. The table lists the
 * expected truth and 32-bit integer side by side for each input. This shows that truth is not
 * simply a non-zero integer, since "YES" is true with integer 0.
 */
#include "support/TestEnvironment.h"

#include "KVFoundation/KVValues.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace {

TEST(KVValues, truthAndIntegerRules)
{
    // Among words, only "yes" in any case is true. Numeric strings read optional leading
    // whitespace and a sign, then digits up to the first non-digit, so "0x10" stops at 0 and "- 4"
    // reads nothing. Out-of-range values clamp to the 32-bit limits, and reals truncate toward
    // zero, so 0.5 and -0.5 are false. Dates, maps and null give false and 0.
    const struct
    {
        QVariant value;
        bool truth;
        qint32 integer;
    } rows[] = {
        {QStringLiteral("YES"), true, 0},
        {QStringLiteral("yes"), true, 0},
        {QStringLiteral("yEs"), true, 0},
        {QStringLiteral("true"), false, 0},
        {QStringLiteral("Y"), false, 0},
        {QStringLiteral("NO"), false, 0},
        {QStringLiteral(""), false, 0},
        {QStringLiteral("1"), true, 1},
        {QStringLiteral("2"), true, 2},
        {QStringLiteral("0"), false, 0},
        {QStringLiteral("007"), true, 7},
        {QStringLiteral(" \t+3 apples"), true, 3},
        {QStringLiteral("-4"), true, -4},
        {QStringLiteral("- 4"), false, 0},
        {QStringLiteral("0x10"), false, 0},
        {QStringLiteral("-99999999999"), true, -2147483647 - 1},
        {2, true, 2},
        {-1, true, -1},
        {0, false, 0},
        {qint64(1) << 40, true, 2147483647},
        {0.5, false, 0},
        {1.5, true, 1},
        {-0.5, false, 0},
        {true, true, 1},
        {false, false, 0},
        {QByteArray("12"), true, 12},
        {QDateTime::currentDateTime(), false, 0},
        {QVariantMap(), false, 0},
        {QVariant(), false, 0},
    };
    for (const auto& row : rows) {
        // toString of a map or of null is empty, so those rows trace with an empty label.
        SCOPED_TRACE(row.value.toString().toStdString());
        EXPECT_EQ(KV::boolValue(row.value), row.truth);
        EXPECT_EQ(KV::intValue(row.value), row.integer);
    }
}

TEST(KVValues, dictionaryLookups)
{
    const QVariantMap map = {
        {QStringLiteral("yes"), QStringLiteral("yes")},   {QStringLiteral("true"), QStringLiteral("true")},
        {QStringLiteral("two"), 2},                        {QStringLiteral("text"), QStringLiteral("12.5 kg")},
        {QStringLiteral("real"), 0.25},                    {QStringLiteral("list"), QVariantList{1, 2}},
        {QStringLiteral("bad"), QStringLiteral("abc")},
    };
    EXPECT_TRUE(KV::boolForKey(map, QStringLiteral("yes")));
    // Lookups follow the same rules as the direct conversions, and a missing key gives false, 0 or
    // 0.0.
    EXPECT_FALSE(KV::boolForKey(map, QStringLiteral("true")));
    EXPECT_TRUE(KV::boolForKey(map, QStringLiteral("two")));
    EXPECT_FALSE(KV::boolForKey(map, QStringLiteral("missing")));
    // Only the leading number of "12.5 kg" is read: 12 as an integer and 12.5 as a float.
    EXPECT_EQ(KV::integerForKey(map, QStringLiteral("text")), 12);
    EXPECT_EQ(KV::integerForKey(map, QStringLiteral("missing")), 0);
    EXPECT_EQ(KV::integerForKey(map, QStringLiteral("bad")), 0);
    EXPECT_FLOAT_EQ(KV::floatForKey(map, QStringLiteral("text")), 12.5f);
    EXPECT_FLOAT_EQ(KV::floatForKey(map, QStringLiteral("real")), 0.25f);
    EXPECT_FLOAT_EQ(KV::floatForKey(map, QStringLiteral("bad")), 0.0f);
    EXPECT_EQ(KV::stringForKey(map, QStringLiteral("two")), QStringLiteral("2"));
    // A list has no string form here, so stringForKey gives an empty string.
    EXPECT_EQ(KV::stringForKey(map, QStringLiteral("list")), QString());
}

TEST(KVValues, descriptions)
{
    EXPECT_EQ(KV::describe(0.1), QStringLiteral("0.1"));
    // A boolean is described as 1, a null value as "(null)", bytes as hex in angle brackets, and a
    // date with a numeric UTC offset.
    EXPECT_EQ(KV::describe(true), QStringLiteral("1"));
    EXPECT_EQ(KV::describe(QVariant()), QStringLiteral("(null)"));
    EXPECT_EQ(KV::describe(QByteArray("\x01\xff", 2)), QStringLiteral("<01ff>"));
    EXPECT_EQ(KV::describe(QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC)), QStringLiteral("2001-01-01 00:00:00 +0000"));
    const QVariantMap nested = {{QStringLiteral("b"), QVariantList{1, QStringLiteral("x")}},
                                {QStringLiteral("A"), QVariantMap{{QStringLiteral("k"), 2}}}};
    // Keys appear in QVariantMap order, where "A" sorts before "b". Each entry ends with a
    // semicolon, list items are separated by commas, and an empty list still keeps two spaces.
    EXPECT_EQ(KV::condensedDescription(nested), QStringLiteral("{ A = { k = 2; }; b = ( 1, x ); }"));
    EXPECT_EQ(KV::condensedDescription(QVariantList()), QStringLiteral("(  )"));
}

} // namespace
