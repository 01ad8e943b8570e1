// The scripting side of the application delegate on a plain Berlin line: the
// texts of each handler (run through a real recording script), the choice of
// the script, switching the feature off, and the list of scripts to choose
// from in the four script folders.

#include "scripts/AppControllerScripting.h"
#include "scripts/KVAppleScriptLauncher.h"
#include "ScriptTestSupport.h"

#include "support/TestEnvironment.h"

#include "KVTelephony/KVRecordingAlertPresenter.h"
#include "KVTelephony/KVRecordingTimerSource.h"
#include "KVTelephony/KVTelephonyConnection.h"

#include "KVFoundation/UserDefaults.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// The caller in international form; the line below has country code 49 and area code 30, so the
// caller is in the same country but another area.
const QString kCaller = QStringLiteral("+49891234567");

// Each test gets a fresh temporary folder holding the settings file, the recorder script and the
// record it writes, with call processing switched on and the recorder chosen.
class Scripting : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        m_record = m_folder.filePath(QStringLiteral("record"));
        // The record path is set before any script is launched, so every run below writes to this
        // test's file.
        qputenv("ORVANE_TEST_RECORD", m_record.toUtf8());
        m_recorder
            = ScriptTest::writeScript(m_folder.path(), QStringLiteral("recorder"), ScriptTest::kRecorder);
        m_defaults.setObject(QStringLiteral("YES"), QStringLiteral("ProcessCalls"));
        m_defaults.setString(m_recorder, QStringLiteral("ActiveCallScript"));
    }

    QTemporaryDir m_folder;
    QString m_record;
    QString m_recorder;
    // Members are built in declaration order, so m_folder must precede the defaults stored in it,
    // and the defaults, alerts and timers must precede the launcher and scripting that take their
    // addresses; the spy must follow the launcher it watches.
    UserDefaults m_defaults { m_folder.filePath(QStringLiteral("defaults.plist")) };
    KVRecordingAlertPresenter m_alerts;
    KVRecordingTimerSource m_timers;
    KVAppleScriptLauncher m_launcher { &m_defaults, &m_timers };
    QSignalSpy m_finished { &m_launcher, &KVAppleScriptLauncher::callFinished };
    AppControllerScripting m_scripting { { &m_defaults, &m_alerts, &m_launcher } };
    // The line name contains "; " to show it reaches the script as one argument; the codes give
    // country 49, area 30 and long-distance prefix 0.
    KVTelephonyConnection m_line { QVariantMap { { QStringLiteral("name"), QStringLiteral("Office; Berlin") },
                                       { QStringLiteral("countryCode"), QStringLiteral("49") },
                                       { QStringLiteral("areaCode"), QStringLiteral("30") },
                                       { QStringLiteral("companyCode"), QStringLiteral("1234") },
                                       { QStringLiteral("deviceCode"), QStringLiteral("201") },
                                       { QStringLiteral("localCallPrefix"), QStringLiteral("0") },
                                       { QStringLiteral("longDistanceCallPrefix"), QStringLiteral("0") },
                                       { QStringLiteral("internationalCallPrefix"), QStringLiteral("00") } },
        nullptr };
};

TEST_F(Scripting, EachHandlerGetsItsTextsInOrderWithTheNumberInTheChosenFormat)
{
    // Phone-book form: 0891234567.
    m_defaults.setInteger(11, QStringLiteral("PhoneNumberFormatForCallScripts"));
    const ContactPtr found = Contact::contactWithNameOrganisation(QStringLiteral("Anna Becker"),
        QStringLiteral("Becker & Partner"), {}, QString(), QStringLiteral("uid-anna"),
        ContactSourceAddressBook);
    const ContactPtr bare = Contact::contactWithNameNumber(
        QStringLiteral("Jonas"), kCaller, QStringLiteral("uid-jonas"), ContactSourceUnknownCaller);

    // Seven handler calls in a row, two of them for found contacts; the record is expected in call
    // order, and the test waits up to 20 seconds for all seven runs to finish.
    m_scripting.runAppleScriptForIncomingCallWithID(QStringLiteral("7"), kCaller, &m_line);
    m_scripting.runAppleScriptForFoundContact(found, QStringLiteral("7"), kCaller, &m_line);
    m_scripting.runAppleScriptForFoundContact(bare, QStringLiteral("8"), kCaller, &m_line);
    m_scripting.runAppleScriptForAcceptedIncomingCallWithID(QStringLiteral("7"), kCaller, &m_line);
    m_scripting.runAppleScriptForOutgoingCallToNumber(kCaller, &m_line);
    m_scripting.runAppleScriptForAcceptedOutgoingCallToNumber(kCaller, &m_line);
    m_scripting.runAppleScriptForClearedCallOnConnection(&m_line);
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return m_finished.size() == 7; }, 20s));

    const QString line = QStringLiteral("Office; Berlin");
    // In the chosen format +49891234567 loses the country code shared with the line and gains the
    // long-distance prefix 0: 0891234567.
    const QString number = QStringLiteral("0891234567");
    const QList<QStringList> expected {
        { QStringLiteral("incoming"), line, number, QStringLiteral("7") },
        { QStringLiteral("contactFound"), line, number, QStringLiteral("7"), QStringLiteral("Anna Becker"),
            QStringLiteral("Becker & Partner"), found->dataSourceIdentifier() },
        { QStringLiteral("contactFound"), line, number, QStringLiteral("8"), QStringLiteral("Jonas"),
            QString(), bare->dataSourceIdentifier() },
        { QStringLiteral("acceptedIncoming"), line, number, QStringLiteral("7") },
        { QStringLiteral("outgoing"), line, number },
        { QStringLiteral("acceptedOutgoing"), line, number },
        { QStringLiteral("cleared"), line },
    };
    const QList<ScriptTest::Run> runs = ScriptTest::readRecord(m_record);
    ASSERT_EQ(runs.size(), expected.size());
    for (qsizetype i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i].arguments, expected[i]);
        // Each run also reports its handler name through its environment, and it must match the
        // first argument.
        EXPECT_EQ(runs[i].environmentHandler, expected[i].first());
    }
    EXPECT_FALSE(found->dataSourceIdentifier().isEmpty());
    EXPECT_TRUE(m_alerts.alerts().isEmpty());
}

TEST_F(Scripting, TheChosenScriptIsAnAbsolutePathOrTheNameOfABuiltInOne)
{
    const QString builtIn = AppControllerScripting::pathToBuiltinScriptFiles();
    EXPECT_TRUE(builtIn.endsWith(QLatin1String("/Scripts"))) << builtIn.toStdString();
    struct Case
    {
        QVariant chosen;
        QString path;
    };
    // A bare name resolves inside the built-in folder, an absolute path is kept as given, and both
    // an empty string and no value at all give a null path.
    const Case cases[] = {
        { QStringLiteral("call-journal"), builtIn + QStringLiteral("/call-journal") },
        { QStringLiteral("/home/x/my script"), QStringLiteral("/home/x/my script") },
        { QStringLiteral(""), QString() },
        { QVariant(), QString() },
    };
    for (const Case& c : cases) {
        m_defaults.setObject(c.chosen, QStringLiteral("ActiveCallScript"));
        EXPECT_EQ(m_scripting.pathToActiveCallScriptFile(), c.path) << c.chosen.toString().toStdString();
        // Checks nullness separately, since QString equality treats null and empty as equal.
        EXPECT_EQ(m_scripting.pathToActiveCallScriptFile().isNull(), c.path.isNull());
    }
}

TEST_F(Scripting, SwitchedOffOrWithoutAChosenScriptNothingRunsAndNothingIsShown)
{
    // With processing off nothing runs and the chosen script is left alone.
    m_defaults.setObject(QStringLiteral("NO"), QStringLiteral("ProcessCalls"));
    m_scripting.runAppleScriptForClearedCallOnConnection(&m_line);
    EXPECT_EQ(m_defaults.stringForKey(QStringLiteral("ActiveCallScript")), m_recorder);

    m_defaults.setObject(QStringLiteral("YES"), QStringLiteral("ProcessCalls"));
    // With processing on but no script chosen, the handler switches processing off.
    m_defaults.removeObjectForKey(QStringLiteral("ActiveCallScript"));
    m_scripting.runAppleScriptForClearedCallOnConnection(&m_line);
    EXPECT_FALSE(m_defaults.boolForKey(QStringLiteral("ProcessCalls")));

    EXPECT_EQ(m_launcher.queuedCallCount(), 0);
    EXPECT_FALSE(m_launcher.scriptIsRunning());
    EXPECT_TRUE(m_alerts.alerts().isEmpty());
    // The record file appears only when the recorder runs, so its absence shows no script started.
    EXPECT_FALSE(QFile::exists(m_record));
}

TEST_F(Scripting, AMissingScriptIsReportedOnceAndSwitchesTheFeatureOffEvenWhenSwitchedOnAtLaunch)
{
    const QString missing = m_folder.filePath(QStringLiteral("gone/script"));
    // Both settings come from launch arguments, and the script path points into a folder that does
    // not exist.
    m_defaults.setArgumentDomainFromArguments({ QStringLiteral("orvane"), QStringLiteral("-ProcessCalls"),
        QStringLiteral("YES"), QStringLiteral("-ActiveCallScript"), missing });
    m_scripting.runAppleScriptForIncomingCallWithID(QStringLiteral("1"), kCaller, &m_line);
    m_scripting.runAppleScriptForClearedCallOnConnection(&m_line);

    // Two handler calls yield one alert: the first finds the script missing and switches the
    // feature off, so the second runs nothing.
    ASSERT_EQ(m_alerts.alerts().size(), 1);
    EXPECT_EQ(m_alerts.alerts()[0].messageText, QStringLiteral("Script not found"));
    EXPECT_EQ(m_alerts.alerts()[0].informativeText,
        QStringLiteral("No script was found at path '%1'. AppleScript will be disabled.").arg(missing));
    EXPECT_FALSE(m_defaults.boolForKey(QStringLiteral("ProcessCalls")));
    // Switching off also reaches the stored settings, not only the launch-argument values.
    EXPECT_EQ(m_defaults.persistentDomain().value(QStringLiteral("ActiveCallScript")), QString());
    EXPECT_EQ(m_launcher.queuedCallCount(), 0);
    EXPECT_FALSE(m_launcher.scriptIsRunning());
}

TEST_F(Scripting, TheScriptFoldersListBuiltInScriptsByNameAndOthersByPath)
{
    const QString share = m_folder.filePath(QStringLiteral("share"));
    const QString site = m_folder.filePath(QStringLiteral("site"));
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    qputenv("ORVANE_SHARE_DIR", share.toUtf8());
    qputenv("ORVANE_SITE_DIR", site.toUtf8());
    qputenv("XDG_DATA_HOME", m_folder.filePath(QStringLiteral("data")).toUtf8());
    // Folders are read after the environment is set, in the order share, user data, the computer's
    // folder, site.
    const QStringList folders = AppControllerScripting::scriptFolders();
    ASSERT_EQ(folders.size(), 4);
    const QStringList entries[] = {
        { QStringLiteral("notify"), QStringLiteral(".DS_Store"), QStringLiteral("Zeta") },
        { QStringLiteral("alpha"), QStringLiteral(".hidden") },
        {}, // the computer's folder does not exist
        { QStringLiteral("beta") },
    };
    // Folders are created only when there are names to write, so the empty third entry leaves the
    // computer's folder absent.
    for (qsizetype i = 0; i < folders.size(); ++i) {
        for (const QString& name : entries[i]) {
            ASSERT_TRUE(QDir().mkpath(folders[i]));
            ScriptTest::writeScript(folders[i], name, "#!/bin/sh\n");
        }
    }
    EXPECT_EQ(folders[0], share + QStringLiteral("/Scripts"));
    EXPECT_EQ(folders[1], m_folder.filePath(QStringLiteral("data/orvane/Scripts")));
    EXPECT_EQ(folders[3], site + QStringLiteral("/Scripts"));

    // Scripts outside the built-in folder come first with full paths, built-in ones after by bare
    // name; hidden entries are left out, and "notify" precedes "Zeta" although 'Z' sorts before
    // 'n' in byte order.
    EXPECT_EQ(AppControllerScripting::availableScriptFiles(),
        (QStringList { folders[1] + QStringLiteral("/alpha"), folders[3] + QStringLiteral("/beta"),
            QStringLiteral("notify"), QStringLiteral("Zeta") }));
    // Without the share and site overrides the list shrinks to three folders.
    qunsetenv("ORVANE_SHARE_DIR");
    qunsetenv("ORVANE_SITE_DIR");
    qputenv("XDG_DATA_HOME", dataHome);
    EXPECT_EQ(AppControllerScripting::scriptFolders().size(), 3);
}

} // namespace
