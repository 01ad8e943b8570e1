// The version bookkeeping: splitting and ordering versions (every example
// of the rules), "PreviousVersion" over several starts, the tasks after an
// upgrade and the notice at a milestone.

#include "update/UpdateManager.h"

#include "support/TestEnvironment.h"

#include "KVTelephony/KVTelephonyConnection.h"

#include "KVFoundation/UserDefaults.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Every start() in one test uses the same defaults file in a fresh temporary folder. A manager
// therefore sees what earlier managers of that test stored, while separate tests never share
// values.
class UpdateManagerTest : public ::testing::Test
{
protected:
    // One start of the given version.
    std::unique_ptr<UpdateManager> start(const QString& version, const QStringList& milestones = {})
    {
        // Each call makes a new manager over the shared defaults for one launch of the given
        // version, with no milestones unless some are passed.
        return std::make_unique<UpdateManager>(m_defaults, version, milestones);
    }
    QString stored() const { return m_defaults.stringForKey(QStringLiteral("PreviousVersion")); }

    // This member must stay declared before m_defaults, because members are built in declaration
    // order and the defaults file name is taken from this folder.
    QTemporaryDir m_folder;
    UserDefaults m_defaults { m_folder.filePath(QStringLiteral("defaults.plist")) };
};

} // namespace

// Parts are runs of one character type, so "1.0beta2" gives 1, 0, beta and 2. A separator such as
// '.', ',' or a space ends a part and never becomes one, so "126..2" has only two parts. Each '+'
// stands alone, so "126++2" has two "+" parts.
TEST(UpdateManagerVersions, splitsByCharacterType)
{
    const struct
    {
        const char* version;
        QStringList parts;
    } cases[] = {
        { "126.1+", { QStringLiteral("126"), QStringLiteral("1"), QStringLiteral("+") } },
        { "126a1", { QStringLiteral("126"), QStringLiteral("a"), QStringLiteral("1") } },
        { "126,1,4", { QStringLiteral("126"), QStringLiteral("1"), QStringLiteral("4") } },
        { "126 1 4", { QStringLiteral("126"), QStringLiteral("1"), QStringLiteral("4") } },
        { "126..2", { QStringLiteral("126"), QStringLiteral("2") } },
        { "126++2", { QStringLiteral("126"), QStringLiteral("+"), QStringLiteral("+"), QStringLiteral("2") } },
        { "1.0beta2", { QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("beta"), QStringLiteral("2") } },
        { "", {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(UpdateManager::splitVersionString(QString::fromLatin1(c.version)), c.parts) << c.version;
    EXPECT_EQ(UpdateManager::typeOfCharacter(u'7'), UpdateManager::Digit);
    EXPECT_EQ(UpdateManager::typeOfCharacter(u'+'), UpdateManager::Plus);
    EXPECT_EQ(UpdateManager::typeOfCharacter(u','), UpdateManager::Separator);
    EXPECT_EQ(UpdateManager::typeOfCharacter(u'b'), UpdateManager::Other);
}

// A version whose parts are a prefix of the other's is lower: "126" < "126.1" and "" < "101". '.'
// and ',' split alike. Digit parts are not compared as numbers, so "10" sorts before "9".
TEST(UpdateManagerVersions, ordersPartByPartAsTexts)
{
    const struct
    {
        const char* a;
        const char* b;
        int order;
    } cases[] = {
        { "", "", 0 }, { "", "101", -1 }, { "101", "", 1 },
        { "126", "127", -1 }, { "126", "126.1", -1 }, { "126.1.9", "126.1", 1 },
        { "126+", "126.1", -1 }, { "126.1", "126,1", 0 },
        { "10", "9", -1 }, // parts compare as texts
        { "2.0", "2.0", 0 }, { "1.0a", "1.0b", -1 },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UpdateManager::compareVersion(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.order)
            << c.a << " vs " << c.b;
        // Swapping the arguments must negate the result, so every row also checks antisymmetry;
        // for equal rows -0 is still 0.
        EXPECT_EQ(UpdateManager::compareVersion(QString::fromLatin1(c.b), QString::fromLatin1(c.a)), -c.order)
            << c.b << " vs " << c.a;
    }
}

// The rows run in order on one defaults file, so each row's previousSeen is the storedAfter of the
// row before. The 1.1 row shows that a downgrade reads 1.3 and leaves it stored.
TEST_F(UpdateManagerTest, rememberTheHighestVersionThatEverRan)
{
    const struct
    {
        const char* version;
        const char* previousSeen;
        const char* storedAfter;
        bool upgrade;
    } starts[] = {
        { "1.2", "", "1.2", false },      // first start on this computer
        { "1.2", "1.2", "1.2", false },   // the same version again
        { "1.3", "1.2", "1.3", true },    // an upgrade
        { "1.1", "1.3", "1.3", false },   // an older version keeps the newer one
        { "1.3.1", "1.3", "1.3.1", true },
    };
    for (const auto& s : starts) {
        const auto manager = start(QString::fromLatin1(s.version));
        EXPECT_EQ(manager->previousHighestApplicationVersion(), QString::fromLatin1(s.previousSeen)) << s.version;
        EXPECT_EQ(manager->currentApplicationVersion(), QString::fromLatin1(s.version));
        EXPECT_EQ(stored(), QString::fromLatin1(s.storedAfter)) << s.version;
        EXPECT_EQ(manager->isUpgrade(), s.upgrade) << s.version;
    }
    // After the rows "1.3.1" is stored, so this start reads it as the previous release. That
    // release is at most 1.3.1 and at most 1.4, but it is above 1.3.
    const auto manager = start(QStringLiteral("1.4"));
    EXPECT_TRUE(manager->previousReleaseWasLessOrEqualToVersion(QStringLiteral("1.3.1")));
    EXPECT_TRUE(manager->previousReleaseWasLessOrEqualToVersion(QStringLiteral("1.4")));
    EXPECT_FALSE(manager->previousReleaseWasLessOrEqualToVersion(QStringLiteral("1.3")));
}

// A task for users coming from before version 1.3 runs once, in the first
// start of 1.3 or later, and never on a first start or a downgrade.
TEST_F(UpdateManagerTest, tasksAfterAnUpgradeRunOnce)
{
    struct Start
    {
        const char* version;
        int launchRuns;
        int connectRuns;
    };
    // The third row reads 1.2 as previous, which is below 1.3, so both tasks run. The fourth row
    // finds 1.4 stored. The 1.2 row is a downgrade with 1.4 still stored. The 1.5 row reads 1.4,
    // which is already past 1.3.
    const Start starts[] = {
        { "1.1", 0, 0 }, // first start
        { "1.2", 0, 0 }, // an upgrade that does not reach 1.3
        { "1.4", 1, 2 }, // crosses 1.3: once, and once per connection
        { "1.4", 0, 0 },
        { "1.2", 0, 0 }, // downgrade
        { "1.5", 0, 0 }, // later upgrade, task already done with 1.4
    };
    // Built without a plug-in, because the connection task reads only connectionID.
    KVTelephonyConnection office(
        { { QStringLiteral("connectionID"), QStringLiteral("A") }, { QStringLiteral("name"), QStringLiteral("Office") } },
        nullptr);
    KVTelephonyConnection home(
        { { QStringLiteral("connectionID"), QStringLiteral("B") }, { QStringLiteral("name"), QStringLiteral("Home") } },
        nullptr);
    for (const Start& s : starts) {
        int launchRuns = 0;
        QStringList connected;
        const auto manager = start(QString::fromLatin1(s.version));
        // The tasks are added again to each new manager, so each row tests the stored version
        // rather than anything an earlier manager remembered.
        manager->addTaskAfterLaunch(QStringLiteral("1.3"), [&] { ++launchRuns; });
        manager->addTaskAfterConnecting(
            QStringLiteral("1.3"), [&](KVTelephonyConnection* c) { connected << c->connectionID(); });
        manager->performUpdateTasksAfterApplicationDidFinishLaunching();
        // Called twice, yet the launch task must still count only once.
        manager->performUpdateTasksAfterApplicationDidFinishLaunching();
        // Office appears twice, so an expected connectRuns of 2 shows that each connection gets
        // the task once.
        for (KVTelephonyConnection* c : { &office, &home, &office }) // a reconnect of Office
            manager->performUpdateTasksAfterConnectingTelephonyConnection(c);
        EXPECT_EQ(launchRuns, s.launchRuns) << s.version;
        EXPECT_EQ(connected.size(), s.connectRuns) << s.version;
    }
}

// With milestone 2.0 the notice is expected only when a previous version is stored below 2.0 and
// the current one reaches it. So 1.9 to 2.1 shows it, while 2.0 to 2.1 and 2.1 to 1.9 do not.
TEST_F(UpdateManagerTest, theImportantChangesAreShownWhenAnUpgradeCrossesAMilestone)
{
    const struct
    {
        const char* previous; // empty: first start
        const char* current;
        bool shown;
    } cases[] = {
        { "", "2.0", false },     // a new user needs no notice of changes
        { "1.9", "2.0", true },   { "1.9", "2.1", true }, { "2.0", "2.1", false },
        { "1.8", "1.9", false },  { "2.1", "1.9", false },
    };
    for (const auto& c : cases) {
        // An empty previous text is written as an invalid QVariant, which is how the first-start
        // row leaves no version stored.
        m_defaults.setObject(*c.previous ? QVariant(QString::fromLatin1(c.previous)) : QVariant(),
            QStringLiteral("PreviousVersion"));
        int shown = 0;
        const auto manager = start(QString::fromLatin1(c.current), { QStringLiteral("2.0") });
        // The notice is set after construction and before the launch tasks are performed.
        manager->setMilestoneNotice([&shown] { ++shown; });
        manager->performUpdateTasksAfterApplicationDidFinishLaunching();
        EXPECT_EQ(shown, c.shown ? 1 : 0) << c.previous << " -> " << c.current;
    }
}
