// Choosing the default connection: the launch argument, flagged defaults and
// the fallback to the first valid line.
#include "ConnectionsTestSupport.h"

#include "KVTelephony/KVTelephonyConnection.h"

#include "KVFoundation/KVValues.h"
#include "KVFoundation/NotificationCenter.h"

using namespace ConnectionsTest;

namespace {

// Checks which connection the manager reports as default, and how the isDefault flags are
// rewritten as lines are added.
class DefaultConnection : public FakeLineFixture
{
protected:
    // Flags a line as default; passing false also makes it inactive.
    static QVariantMap flagged(bool active = true)
    {
        return { { QStringLiteral("isDefault"), QStringLiteral("YES") },
            { QStringLiteral("isActive"), active ? QStringLiteral("YES") : QStringLiteral("NO") } };
    }
    // A configuration whose "missing" entry lists "server"; the tests below expect lines made from
    // it to count as invalid.
    static QVariantMap invalid()
    {
        return { { QStringLiteral("missing"), QStringList { QStringLiteral("server") } } };
    }
    // Reads each line's isDefault flag, in the manager's list order.
    QList<bool> flags() const
    {
        QList<bool> result;
        for (KVTelephonyConnection* c : m_manager->connectionList().connections())
            result << KV::boolValue(c->configurationValue(QStringLiteral("isDefault")));
        return result;
    }
};

} // namespace

// Office is flagged, but the launch argument names Home, which is inactive. Home is expected to
// become the default and active, and Office to lose its flag.
TEST_F(DefaultConnection, launchArgumentMakesAnInactiveValidLineActiveAndDefaultOncePerRun)
{
    m_defaults->setArgumentDomain({ { QStringLiteral("DefaultConnection"), QStringLiteral("Home") } });
    KVTelephonyConnection* office = addLine(QStringLiteral("Office"), flagged());
    KVTelephonyConnection* home
        = addLine(QStringLiteral("Home"), { { QStringLiteral("isActive"), QStringLiteral("NO") } });

    EXPECT_EQ(m_manager->defaultConnection(), home);
    EXPECT_TRUE(home->isActive());
    EXPECT_EQ(flags(), QList<bool>({ false, true }));

    // Later in the same run the argument is not applied again.
    home->setIsDefault(false);
    // Moving the flag by hand now decides the default, so the argument was not applied a second
    // time.
    office->setIsDefault(true);
    EXPECT_EQ(m_manager->defaultConnection(), office);
}

// Each pass builds a fresh manager that reads the argument the first time it chooses. "Broken"
// names an invalid line and "Nowhere" names no line; either way Office, the only valid line, is
// expected to win.
TEST_F(DefaultConnection, launchArgumentNamingAnInvalidOrUnknownLineIsPassedOver)
{
    for (const char* name : { "Broken", "Nowhere" }) {
        m_defaults->setArgumentDomain({ { QStringLiteral("DefaultConnection"), QString::fromLatin1(name) } });
        KVConnectionManager manager(m_defaults.get());
        manager.registerPluginsAtPath(m_folder.path());
        auto add = [&](const QString& lineName, QVariantMap configuration) {
            configuration.insert(QStringLiteral("name"), lineName);
            // The argument text is added to the ID so the lines of the two passes never share an
            // ID.
            configuration.insert(QStringLiteral("connectionID"), lineName + QString::fromLatin1(name));
            return manager.addConnectionForDescription(description(kFakeLineID, configuration));
        };
        add(QStringLiteral("Broken"), invalid());
        KVTelephonyConnection* office
            = add(QStringLiteral("Office"), { { QStringLiteral("isActive"), QStringLiteral("YES") } });
        EXPECT_EQ(manager.defaultConnection(), office) << name;
    }
}

// Both lines are flagged and valid; the first keeps its flag and the second's flag is cleared.
TEST_F(DefaultConnection, ofTwoFlaggedValidLinesTheFirstStaysDefault)
{
    KVTelephonyConnection* first = addLine(QStringLiteral("First"), flagged());
    addLine(QStringLiteral("Second"), flagged());
    EXPECT_EQ(m_manager->defaultConnection(), first);
    EXPECT_EQ(flags(), QList<bool>({ true, false }));
}

// Invalid and Inactive are both flagged, but both lose the flag. Plain, the first valid line, gets
// it, and Later stays unflagged, which gives false, false, true, false.
TEST_F(DefaultConnection, flaggedInactiveOrInvalidLinesLoseTheFlagAndTheFirstValidLineIsChosen)
{
    QVariantMap flaggedInvalid = flagged();
    flaggedInvalid.insert(invalid());
    addLine(QStringLiteral("Invalid"), flaggedInvalid);
    addLine(QStringLiteral("Inactive"), flagged(false));
    KVTelephonyConnection* plain = addLine(QStringLiteral("Plain"));
    addLine(QStringLiteral("Later"));
    EXPECT_EQ(m_manager->defaultConnection(), plain);
    EXPECT_EQ(flags(), QList<bool>({ false, false, true, false }));
}

// With no lines at all there is no default.
TEST_F(DefaultConnection, withoutAValidLineThereIsNoDefaultAndNoFlag)
{
    EXPECT_EQ(m_manager->defaultConnection(), nullptr);
    QVariantMap flaggedInvalid = flagged();
    flaggedInvalid.insert(invalid());
    addLine(QStringLiteral("Invalid"), flaggedInvalid);
    addLine(QStringLiteral("Inactive"), flagged(false));
    EXPECT_EQ(m_manager->defaultConnection(), nullptr);
    EXPECT_EQ(flags(), QList<bool>({ false, false }));
}

TEST_F(DefaultConnection, settingTheDefaultMovesTheFlagAndPostsTheNewDefault)
{
    KVTelephonyConnection* office = addLine(QStringLiteral("Office"), flagged());
    KVTelephonyConnection* home = addLine(QStringLiteral("Home"));
    QList<QObject*> posted;
    QObject context;
    // The observer is tied to a context object that lives until the end of the test, and it only
    // takes notices posted by this manager.
    NotificationCenter::defaultCenter().addObserver(&context,
        QString(kKVDefaultConnectionChangedNotification), m_manager.get(), [&](const KVNotification& n) {
            posted << n.userInfo.value(QStringLiteral("defaultConnection")).value<QObject*>();
        });

    // Setting the line that is already the default is expected to post nothing.
    m_manager->setDefaultConnection(office);
    EXPECT_TRUE(posted.isEmpty()) << "already the default";
    m_manager->setDefaultConnection(home);
    EXPECT_EQ(posted, QList<QObject*> { home });
    EXPECT_EQ(flags(), QList<bool>({ false, true }));
    EXPECT_EQ(m_manager->defaultConnection(), home);
}
