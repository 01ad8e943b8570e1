// The rows of the Logging window and how they are written back: category
// states from "LoggingCategoryActivation", individual trace keys, and the
// order that lets an active category win.

#include "diagnostics/LoggingConfiguration.h"

#include "support/LoggingTestSupport.h"
#include "support/StderrCapture.h"
#include "support/TestEnvironment.h"

#include "KVFoundation/UserDefaults.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using LoggingTest::kCategories;

// Each test gets its own defaults file in a fresh temporary folder, so keys stored by one test
// never reach another; the helpers flatten the configuration's rows into plain lists so that whole
// tables compare in one expectation.
class LoggingConfigurationTest : public ::testing::Test
{
protected:
    // Row states in row order, category rows first, so the result lines up with an expected
    // activation array.
    QList<bool> states(const LoggingConfiguration& configuration) const
    {
        QList<bool> result;
        for (const LoggingRow& row : configuration.rows())
            result << row.state;
        return result;
    }
    QStringList names(const LoggingConfiguration& configuration) const
    {
        QStringList result;
        for (const LoggingRow& row : configuration.rows())
            result << row.displayName;
        return result;
    }
    // Reads the defaults directly, so an invalid QVariant means the key is not set at all.
    QVariant stored(const char* key) const { return m_defaults.objectForKey(QString::fromLatin1(key)); }

    // Must stay declared before m_defaults: members are built in declaration order, and m_defaults
    // takes its file path from this folder.
    QTemporaryDir m_folder;
    UserDefaults m_defaults { m_folder.filePath(QStringLiteral("defaults.plist")) };
};

} // namespace

TEST_F(LoggingConfigurationTest, categoryStatesComeFromTheStoredActivations)
{
    struct Case
    {
        const char* label;
        QVariant stored;
        QList<bool> expected;
    };
    // Each expected list has one entry per category in kCategories, three here. Entries missing
    // from the stored array come out off, and the first entry comes out on even when stored as
    // false. In the last case "true" reads as off while "2" reads as on.
    const Case cases[] = {
        { "absent: only the base category", QVariant(), { true, false, false } },
        { "an array of texts and numbers", QVariantList { false, QStringLiteral("YES"), 0 }, { true, true, false } },
        { "the base stays on when stored off", QVariantList { false, false, true }, { true, false, true } },
        { "a shorter array", QVariantList { true, true }, { true, true, false } },
        { "a single text is an array of one", QStringLiteral("1"), { true, false, false } },
        { "a single boolean is an array of one", true, { true, false, false } },
        { "other values are off", QVariantList { true, QVariantMap { { QStringLiteral("a"), 1 } }, QVariantList { 1 } },
            { true, false, false } },
        { "texts by their truth value", QVariantList { true, QStringLiteral("true"), QStringLiteral("2") },
            { true, false, true } },
    };
    for (const Case& c : cases) {
        // The same key is overwritten on every round, so each configuration is built from that
        // case's value alone.
        m_defaults.setObject(c.stored, QStringLiteral("LoggingCategoryActivation"));
        const LoggingConfiguration configuration(m_defaults, kCategories);
        EXPECT_EQ(states(configuration), c.expected) << c.label;
        // The row states and the activations that are written back must agree, so both are checked
        // against one expected list.
        EXPECT_EQ(configuration.loggingCategoryActivations(), c.expected) << c.label;
    }
}

TEST_F(LoggingConfigurationTest, individualRowsAreTheOtherTraceKeysSortedWithoutRegardToCase)
{
    // Only registered, not stored. Like TraceGUILayout below, it is a key a category names, so it
    // gets no individual row.
    m_defaults.registerDefaults({ { QStringLiteral("TraceCallState"), QStringLiteral("YES") } });
    m_defaults.setObject(QStringLiteral("YES"), QStringLiteral("TraceLDAP"));
    m_defaults.setObject(QStringLiteral("no"), QStringLiteral("Tracebonjour"));
    m_defaults.setObject(2, QStringLiteral("TraceDemo"));
    m_defaults.setObject(QStringLiteral("YES"), QStringLiteral("TraceGUILayout")); // a category's key
    m_defaults.setObject(3, QStringLiteral("TraceNumberConversion")); // a level, never a row
    m_defaults.setObject(QStringLiteral("/tmp/x"), QStringLiteral("TraceBluetoothPath"));
    m_defaults.setObject(QStringLiteral("YES"), QStringLiteral("traceLowerCase")); // not a trace key
    const LoggingConfiguration configuration(m_defaults, kCategories);
    // Row names drop the "Trace" prefix. "bonjour" sorts before "Demo" only because case is
    // ignored; a case-sensitive sort would put it last.
    EXPECT_EQ(names(configuration),
        (QStringList { QStringLiteral("Base logging"), QStringLiteral("Calls"), QStringLiteral("User interface"),
            QStringLiteral("bonjour"), QStringLiteral("Demo"), QStringLiteral("LDAP") }));
    // No activations are stored, so only the base category is on. "no" is off and the number 2 is
    // on.
    EXPECT_EQ(states(configuration), (QList<bool> { true, false, false, false, true, true }));
    EXPECT_EQ(configuration.sortedConfiguredTraceDefaultsKeys(),
        (QStringList { QStringLiteral("Tracebonjour"), QStringLiteral("TraceDemo"), QStringLiteral("TraceLDAP") }));
    // The set holds keys named by categories other than the base one too, such as this key of
    // "User interface".
    EXPECT_TRUE(configuration.traceDefaultKeysInBaseLoggingConfig().contains(QStringLiteral("TraceGUILayout")));
    // Row 0 is the base category, whose state is fixed; row 1, another category, can be toggled.
    EXPECT_FALSE(configuration.isStateEditable(0));
    EXPECT_TRUE(configuration.isStateEditable(1));
}

// Step by step: a category that is switched off sets its keys off, unless an
// active category names them too; individual rows set their keys; a key of
// an active category is on whatever an individual row says.
TEST_F(LoggingConfigurationTest, writingBackLetsActiveCategoriesWin)
{
    // All three categories are active, and the two individual keys become rows 3 and 4 (LDAP,
    // Search). The added rows are therefore 5, 6 and 7.
    m_defaults.setObject(QVariantList { true, true, true }, QStringLiteral("LoggingCategoryActivation"));
    m_defaults.setObject(QStringLiteral("YES"), QStringLiteral("TraceLDAP"));
    m_defaults.setObject(QStringLiteral("YES"), QStringLiteral("TraceSearch"));
    LoggingConfiguration configuration(m_defaults, kCategories);
    configuration.setState(2, false);        // User interface off
    configuration.setState(0, false);        // the base cannot be switched off
    configuration.setState(3, false);        // LDAP off
    configuration.addSetting();              // on, named below
    // The surrounding spaces are trimmed, and a name that already starts with "Trace" is not
    // prefixed again.
    configuration.setLoggingName(5, QStringLiteral("  TraceGUILayout "));
    configuration.addSetting();
    // Given without the prefix, this name is stored as TraceInboundCalls.
    configuration.setLoggingName(6, QStringLiteral("InboundCalls"));
    configuration.setState(6, false);        // a key of the active "Calls"
    configuration.addSetting();              // no name: stores nothing
    configuration.writeBack();

    // The base entry is still true despite setState(0, false); only "User interface" is off.
    EXPECT_EQ(stored("LoggingCategoryActivation"), (QVariantList { true, true, false }));
    const struct
    {
        const char* key;
        bool on;
    } expected[] = {
        { "TraceCallState", true }, { "TraceConfiguration", true }, { "TraceInboundCalls", true },
        { "TraceCallerIDGhostWindow", true }, // off with "User interface", on with "Calls"
        { "TraceGUILayout", true },           // off with "User interface", on by its own row
        { "TraceLDAP", false }, { "TraceSearch", true },
    };
    for (const auto& e : expected) {
        ASSERT_TRUE(stored(e.key).isValid()) << e.key;
        EXPECT_EQ(stored(e.key).toBool(), e.on) << e.key;
    }
    // The unnamed row would have produced the bare key "Trace", and it must not be written.
    EXPECT_FALSE(stored("Trace").isValid());
    // The filter matches "Trace" anywhere in a key, case-sensitively. Exactly the seven keys
    // listed above were written, and nothing else.
    EXPECT_EQ(m_defaults.persistentDomain().keys().filter(QStringLiteral("Trace")).size(), 7);
}

TEST_F(LoggingConfigurationTest, removingARowRemovesItsKeyAtOnceButNeverACategory)
{
    m_defaults.setObject(QStringLiteral("YES"), QStringLiteral("TraceLDAP"));
    LoggingConfiguration configuration(m_defaults, kCategories);
    // Three category rows plus the single TraceLDAP row.
    ASSERT_EQ(configuration.rows().size(), 4);
    // A category row and an index past the end are both refused and report false.
    EXPECT_FALSE(configuration.removeSetting(1));
    EXPECT_FALSE(configuration.removeSetting(9));
    // The key leaves the defaults at once, without a writeBack().
    EXPECT_TRUE(configuration.removeSetting(3));
    EXPECT_FALSE(stored("TraceLDAP").isValid());
    configuration.addSetting();
    // After LDAP was removed, the added row lands at index 3 again: three categories plus the new
    // row.
    EXPECT_TRUE(configuration.removeSetting(3)); // an unnamed row: nothing to remove from the settings
    EXPECT_EQ(configuration.rows().size(), 3);
}

TEST_F(LoggingConfigurationTest, anUnreadableCategoriesFileFallsBackToTheBaseCategory)
{
    QTemporaryDir folder;
    const struct
    {
        const char* label;
        const char* content; // null: no file
    } cases[] = { { "missing", nullptr }, { "not JSON", "[{\"displayName\": " },
        { "not an array", "{\"displayName\": \"Calls\"}" }, { "no category", "[]" } };
    for (const auto& c : cases) {
        const QString path = folder.filePath(QString::fromLatin1(c.label) + QStringLiteral(".json"));
        if (c.content) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.content);
        }
        // Stderr is captured so that the warnings can be counted and read.
        StderrCapture capture;
        const QList<LoggingCategory> categories = LoggingConfiguration::loadCategories(path);
        capture.restore();
        ASSERT_EQ(categories.size(), 1) << c.label;
        EXPECT_EQ(categories[0].displayName, QStringLiteral("Base logging"));
        EXPECT_EQ(categories[0].contents,
            (QStringList { QStringLiteral("TraceCallState"), QStringLiteral("TraceConfiguration") }));
        // Exactly one warning per case. It names LoggingConfig.json whatever path was passed in.
        ASSERT_EQ(capture.messages().size(), 1) << c.label;
        EXPECT_TRUE(capture.messages()[0].startsWith(
            QStringLiteral("Could not read base logging config from LoggingConfig.json: ")))
            << c.label;
    }
}

// The resource shipped with the application: the base category first, every
// key a trace key, and the areas a support engineer asks for.
TEST_F(LoggingConfigurationTest, theShippedCategoriesStartWithTheBase)
{
    StderrCapture capture;
    const QList<LoggingCategory> categories = LoggingConfiguration::loadCategories(
        OrvaneTest::sourceDir() + QStringLiteral("/share/LoggingConfig.json"));
    capture.restore();
    EXPECT_TRUE(capture.messages().isEmpty());
    // At least seven categories are required, which also guards the index 0 access below while
    // leaving room for more categories.
    ASSERT_GE(categories.size(), 7);
    EXPECT_EQ(categories[0].contents,
        (QStringList { QStringLiteral("TraceCallState"), QStringLiteral("TraceConfiguration") }));
    QStringList names;
    for (const LoggingCategory& category : categories)
        names << category.displayName;
    // These areas may appear at any position; only the base category's position is fixed.
    for (const char* area : { "Calls", "Contacts and directory", "Connections and PBX lines", "Presence",
             "Number conversion", "User interface" })
        EXPECT_TRUE(names.contains(QString::fromLatin1(area))) << area;
}
