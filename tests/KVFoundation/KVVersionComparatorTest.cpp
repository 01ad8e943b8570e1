/*
 * Tests of KVVersionComparator: splitting a version into runs of digits, letters and separators,
 * and the three comparison functions, each checked both ways through checkRows. A row's expected
 * value is -1, 0 or 1 for a against b.
 */
#include "support/TestEnvironment.h"

#include "KVFoundation/KVVersionComparator.h"

#include <gtest/gtest.h>

namespace {

struct Row
{
    const char* a;
    const char* b;
    int expected;
};

void checkRows(const QList<Row>& rows, int (*compare)(const QString&, const QString&))
{
    for (const Row& row : rows) {
        // A null pointer becomes a null QString, so a row can compare null with empty.
        const QString a = row.a ? QString::fromLatin1(row.a) : QString();
        const QString b = row.b ? QString::fromLatin1(row.b) : QString();
        SCOPED_TRACE(std::string(row.a ? row.a : "(none)") + " vs " + (row.b ? row.b : "(none)"));
        EXPECT_EQ(compare(a, b), row.expected);
        // The ordering is antisymmetric.
        EXPECT_EQ(compare(b, a), -row.expected);
    }
}

} // namespace

TEST(KVVersionComparator, splitsIntoRunsOfOneType)
{
    EXPECT_EQ(KVVersionComparator::splitVersionString(QStringLiteral("5.12b3")),
        QStringList({ QStringLiteral("5"), QStringLiteral("."), QStringLiteral("12"), QStringLiteral("b"),
            QStringLiteral("3") }));
    // Consecutive separators stay separate tokens, and an empty string gives no tokens.
    EXPECT_EQ(KVVersionComparator::splitVersionString(QStringLiteral("1..0rc")),
        QStringList({ QStringLiteral("1"), QStringLiteral("."), QStringLiteral("."), QStringLiteral("0"),
            QStringLiteral("rc") }));
    EXPECT_TRUE(KVVersionComparator::splitVersionString(QString()).isEmpty());
    // typeOfCharacter classifies a whole token, such as "12", not only a single character.
    EXPECT_EQ(KVVersionComparator::typeOfCharacter(QStringLiteral(".")), KVVersionComparator::Separator);
    EXPECT_EQ(KVVersionComparator::typeOfCharacter(QStringLiteral("12")), KVVersionComparator::Number);
    EXPECT_EQ(KVVersionComparator::typeOfCharacter(QStringLiteral("b")), KVVersionComparator::String);
}

TEST(KVVersionComparator, ordersVersionsAsUsersReadThem)
{
    // A missing component ranks below a zero, a letter suffix ranks below the release it marks,
    // and later letters rank higher. A number ranks above a letter or a separator.
    checkRows(
        {
            { "1.10", "1.9", 1 },
            { "1.0", "1.0", 0 },
            { "2", "2.0", -1 },
            { "1.0.1", "1.0", 1 },
            { "1.0b2", "1.0b1", 1 },
            { "1.0b2", "1.0", -1 },
            { "1.0rc", "1.0b", 1 },
            { "1.0", "1.a", 1 },
            { "1.0", "1..0", 1 },
            { "B", "a", -1 }, // character code order, case-sensitive
            { "99999999999", "2147483647", 0 }, // too long for 32 bits: saturates, never wraps
            { nullptr, "", 0 },
            { "", "1", -1 },
        },
        &KVVersionComparator::compareVersion);
}

TEST(KVVersionComparator, trailingPlusMeansThisOrALaterBuild)
{
    // 1.2+ equals 1.2.0, ranks above 1.2 and ranks below 1.2.1.
    checkRows(
        { { "1.2+", "1.2.0", 0 }, { "1.2+", "1.2", 1 }, { "1.2+", "1.2.1", -1 }, { "1.2+", "1.2+", 0 } },
        &KVVersionComparator::compareVersionWithPlus);
}

TEST(KVVersionComparator, majorVersionIgnoresTheLastComponents)
{
    checkRows({ { "5.2.7", "5.2.1", 0 }, { "5.3.0", "5.2", 1 }, { "5.2.1.4", "5.2", 0 }, { "6", "5", 1 },
                  { "5", "5.9", 0 } },
        &KVVersionComparator::compareMajorVersion);
}
