/*
 * Checks kvFormat, a printf-style formatter returning QString, on ordinary conversions and on %@
 * for QString, QVariant and any type with description(). It also covers positional arguments and
 * %%, and shows that missing or mismatched arguments and a lone trailing % still produce text.
 */
#include "support/TestEnvironment.h"

#include "KVFoundation/KVFormat.h"

#include <gtest/gtest.h>

namespace {

// Any type with a description() method can be passed for %@; this one returns a fixed text.
struct Described
{
    QString description() const { return QStringLiteral("<described>"); }
};

TEST(KVFormat, fillsTheSystemsConversions)
{
    EXPECT_EQ(kvFormat("%@ has %d calls", QStringLiteral("Office"), 3), QStringLiteral("Office has 3 calls"));
    EXPECT_EQ(kvFormat("%ld/%lu/%u/%i", -5L, 7UL, 8u, -9), QStringLiteral("-5/7/8/-9"));
    EXPECT_EQ(kvFormat("%04i", 17), QStringLiteral("0017"));
    EXPECT_EQ(kvFormat("%02x:%x", 10, 255), QStringLiteral("0a:ff"));
    EXPECT_EQ(kvFormat("%.0f %f", 2.5, 1.25), QStringLiteral("2 1.250000"));
    EXPECT_EQ(kvFormat("%s %C", "text", QChar(u'Z')), QStringLiteral("text Z"));
    EXPECT_EQ(kvFormat("100%% %@", Described()), QStringLiteral("100% <described>"));
    EXPECT_EQ(kvFormat("%2$@ before %1$@", QStringLiteral("a"), QStringLiteral("b")), QStringLiteral("b before a"));
    EXPECT_EQ(kvFormat("%@ and %@", QVariant(5), QVariant()), QStringLiteral("5 and (null)"));
    // -1 read as an unsigned 32-bit value wraps to 4294967295.
    EXPECT_EQ(kvFormat("%u", -1), QStringLiteral("4294967295"));
}

TEST(KVFormat, neverCrashesOnMismatchedArguments)
{
    // Missing arguments format as empty text, so only the two separating spaces remain.
    EXPECT_EQ(kvFormat("%d %@ %s"), QStringLiteral("  "));
    // A string given for %d is read up to the end of its leading digits.
    EXPECT_EQ(kvFormat("%d", QStringLiteral("42abc")), QStringLiteral("42"));
    EXPECT_EQ(kvFormat("50%"), QStringLiteral("50%"));
    EXPECT_EQ(kvFormat("trailing %"), QStringLiteral("trailing %"));
}

} // namespace
