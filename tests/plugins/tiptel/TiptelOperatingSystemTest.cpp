// The system facts recorded after a working connection and the version order
// that notices an upgrade.
#include "tiptel/TiptelOperatingSystem.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

using namespace TiptelOperatingSystem;

// The version comes from the os-release file and the display string joins name and version. A file
// without a version yields an empty version and "(unknown version)". A missing file yields an
// empty string.
TEST(TiptelOperatingSystem, ReadsNameAndVersionFromOsRelease)
{
    const QString debian = OrvaneTest::dataPath(QStringLiteral("tiptel/os-release-debian12"));
    EXPECT_EQ(osVersionString(debian), QStringLiteral("12"));
    EXPECT_EQ(osNameAndVersionString(debian), QStringLiteral("Debian GNU/Linux 12"));

    const QString noVersion = OrvaneTest::dataPath(QStringLiteral("tiptel/os-release-noversion"));
    EXPECT_EQ(osVersionString(noVersion), QString());
    EXPECT_EQ(osNameAndVersionString(noVersion), QStringLiteral("Rolling (unknown version)"));

    const QString missing = OrvaneTest::dataPath(QStringLiteral("tiptel/no-such-file"));
    EXPECT_EQ(osNameAndVersionString(missing), QString());
}

// With nothing after the last blank, as in "Debian ", the whole string comes back unchanged.
TEST(TiptelOperatingSystem, VersionPartIsTheTextAfterTheLastBlank)
{
    EXPECT_EQ(versionPartOf(QStringLiteral("Debian GNU/Linux 12")), QStringLiteral("12"));
    EXPECT_EQ(versionPartOf(QStringLiteral("12.4")), QStringLiteral("12.4"));
    EXPECT_EQ(versionPartOf(QStringLiteral("Debian ")), QStringLiteral("Debian "));
}

// Every row is checked both ways, so the order must be antisymmetric. Parts compare as numbers
// (1.10 above 1.9), an absent part is lower (2 below 2.0), a suffixed pre-release is below the
// plain release, and rc is above b.
TEST(TiptelOperatingSystem, CompareVersion)
{
    const struct
    {
        const char* a;
        const char* b;
        int order;
    } rows[] = {
        { "1.10", "1.9", 1 },
        { "1.0", "1.0", 0 },
        { "2", "2.0", -1 },
        { "1.0b2", "1.0b1", 1 },
        { "1.0b2", "1.0", -1 },
        { "1.0rc", "1.0b", 1 },
        { "1.0", "1.a", 1 },
        { "1.0", "1..0", 1 },
        { "13", "12", 1 },
        { "12", "12.4", -1 },
        { "24.04", "22.10", 1 },
        { "", "", 0 },
    };
    for (const auto& row : rows) {
        const QString a = QString::fromLatin1(row.a);
        const QString b = QString::fromLatin1(row.b);
        EXPECT_EQ(compareVersion(a, b), row.order) << row.a << " vs " << row.b;
        EXPECT_EQ(compareVersion(b, a), -row.order) << row.b << " vs " << row.a;
    }
}

} // namespace
