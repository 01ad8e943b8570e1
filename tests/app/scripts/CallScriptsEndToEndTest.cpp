// orvane --headless runs the user's call script for the calls of a real
// orvane-pbx-sim: the scripts are real executable files, the contacts come
// from a vCard folder, and what the script received is read from its record.

#include "ScriptTestSupport.h"

#include "support/PbxSimProcess.h"
#include "support/TestEnvironment.h"

#include "KVFoundation/UserDefaults.h"

#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

using namespace std::chrono_literals;

namespace {

// The connection name written into the settings; scripts receive it as their second argument.
const QString kLine = QStringLiteral("Test PBX");
// The simulator's dialed "00301234567" comes out as this number once the line's prefixes (area 30,
// country 49) are applied.
const QString kAnnasNumber = QStringLiteral("+49301234567");

// orvane --headless with a settings file that names one Telbrix line to the
// simulator (+49 30 1234, extension 201), a vCard folder and the call
// script; its logs, the record of the recording script and the user's data
// folder live in a folder of the test's own.
class HeadlessOrvane
{
public:
    // Per-test changes to the headless instance.
    struct Options
    {
        // Empty: the test data's cards of Anna Becker and Jonas Weber.
        QString contactsFolder;
        // Appended after --headless, for example -CallScriptTimeout 1.
        QStringList arguments;
        // Inserted after every other variable, so these override both the defaults set here and
        // the system environment.
        QMap<QString, QString> environment;
    };

    // The settings file is written in full before the process starts, so orvane finds the line,
    // contacts and script when it reads its settings.
    HeadlessOrvane(quint16 pbxPort, const QString& script, const Options& options = {})
    {
        UserDefaults settings(settingsFile());
        const QVariantMap line { { QStringLiteral("connectionID"),
                                     QStringLiteral("5E7E0000-0000-4000-8000-00000000025A") },
            { QStringLiteral("name"), kLine }, { QStringLiteral("isActive"), QStringLiteral("YES") },
            { QStringLiteral("server"), QStringLiteral("127.0.0.1") },
            { QStringLiteral("port"), QString::number(pbxPort) },
            { QStringLiteral("countryCode"), QStringLiteral("49") },
            { QStringLiteral("areaCode"), QStringLiteral("30") },
            { QStringLiteral("companyCode"), QStringLiteral("1234") },
            { QStringLiteral("deviceCode"), QStringLiteral("201") },
            // A German PBX behind the outside line 0.
            { QStringLiteral("localCallPrefix"), QStringLiteral("0") },
            { QStringLiteral("longDistanceCallPrefix"), QStringLiteral("00") },
            { QStringLiteral("internationalCallPrefix"), QStringLiteral("000") },
            { QStringLiteral("longDistanceAndInternationalDialPrefixesIncludeLocalDialPrefix"),
                QStringLiteral("YES") } };
        // ConnectionDescription is a list with one entry: the plugin identifier and the line
        // configuration above.
        settings.setObject(QVariantList { QVariantMap { { QStringLiteral("pluginIdentifier"),
                                                            QStringLiteral("org.orvane.plugin.telbrix") },
                               { QStringLiteral("configuration"), line } } },
            QStringLiteral("ConnectionDescription"));
        // An empty contactsFolder falls back to the test data's cards.
        const QString contacts = options.contactsFolder.isEmpty()
            ? OrvaneTest::dataPath(QStringLiteral("app/orvane/contacts"))
            : options.contactsFolder;
        settings.setObject(QStringList { contacts }, QStringLiteral("AddressBookPaths"));
        // ProcessCalls and ActiveCallScript make a script run for each call event;
        // TraceAppleScript turns on the trace lines that log() is searched for.
        settings.setObject(QStringLiteral("YES"), QStringLiteral("ProcessCalls"));
        settings.setString(script, QStringLiteral("ActiveCallScript"));
        settings.setObject(QStringLiteral("YES"), QStringLiteral("TraceAppleScript"));

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // orvane reads its settings from this file instead of the user's.
        environment.insert(QStringLiteral("ORVANE_DEFAULTS_FILE"), settingsFile());
        // The logs land in state/orvane/logs below the test's folder, which log() reads back.
        environment.insert(QStringLiteral("XDG_STATE_HOME"), m_folder.filePath(QStringLiteral("state")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome());
        // No buses: the suite's logind mock is shared, and another test's
        // "sleep" would take this instance's line down in mid-call.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
            QStringLiteral("unix:path=") + m_folder.filePath(QStringLiteral("no-bus")));
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
            QStringLiteral("unix:path=") + m_folder.filePath(QStringLiteral("no-system-bus")));
        // Inherited by every script orvane runs; the recording script appends its record there.
        environment.insert(QStringLiteral("ORVANE_TEST_RECORD"), record());
        for (auto it = options.environment.begin(); it != options.environment.end(); ++it)
            environment.insert(it.key(), it.value());
        m_process.setProcessEnvironment(environment);
        // Standard output is discarded; everything checked comes from the log files and the
        // record.
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.start(OrvaneTest::programPath(QStringLiteral("orvane")),
            QStringList { QStringLiteral("--headless") } + options.arguments);
    }
    // Asks orvane to terminate, then kills it if it has not ended within 5 s.
    ~HeadlessOrvane()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
    }

    QString settingsFile() const { return m_folder.filePath(QStringLiteral("org.orvane.Orvane.plist")); }
    QString dataHome() const { return m_folder.filePath(QStringLiteral("data")); }
    QString record() const { return m_folder.filePath(QStringLiteral("record")); }
    // interleaved, when given, is set by readRecord to whether one run started before another had
    // ended.
    QList<ScriptTest::Run> runs(bool* interleaved = nullptr) const
    {
        return ScriptTest::readRecord(record(), interleaved);
    }
    // Waits until `count` runs of the recording script have ended.
    bool waitForRuns(qsizetype count) const
    {
        // Polls for up to 20 s. The last run must also have ended, so a run that has only started
        // is not counted yet.
        return OrvaneTest::waitFor(
            [&] {
                const QList<ScriptTest::Run> all = runs();
                return all.size() >= count && all.last().ended;
            },
            20s);
    }
    // Concatenates every file in the logs folder, whatever their names; empty until orvane has
    // logged anything.
    QString log() const
    {
        QString text;
        const QDir logs(m_folder.filePath(QStringLiteral("state/orvane/logs")));
        for (const QString& name : logs.entryList(QDir::Files)) {
            QFile file(logs.filePath(name));
            if (file.open(QIODevice::ReadOnly))
                text += QString::fromUtf8(file.readAll());
        }
        return text;
    }

private:
    QTemporaryDir m_folder;
    QProcess m_process;
};

// Every test gets its own simulator and folder, and an executable recording script written there.
class CallScripts : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        ASSERT_TRUE(m_pbx.start());
        m_recorder
            = ScriptTest::writeScript(m_folder.path(), QStringLiteral("recorder"), ScriptTest::kRecorder);
    }
    // Sends one command to the simulator; it succeeded when the reply starts with "ok".
    bool play(const char* command, int timeoutMs = 5000)
    {
        return m_pbx.command(QString::fromUtf8(command), timeoutMs).startsWith(u"ok");
    }
    // orvane (a sanitizer build, on a loaded machine) may take a while to start.
    bool waitForMonitor() { return play("wait-monitor 201", 60000); }

    QTemporaryDir m_folder;
    PbxSimProcess m_pbx;
    QString m_recorder;
};

TEST_F(CallScripts, EveryHandlerRunsWithItsTextsInTheOrderOfTheCall)
{
    HeadlessOrvane orvane(m_pbx.port(), m_recorder);
    ASSERT_TRUE(waitForMonitor());
    // A call from 00301234567 to extension 201; the expected arguments show it arrive as
    // kAnnasNumber.
    ASSERT_TRUE(play("incoming 00301234567 201"));
    // Two runs: incoming and then contactFound for the card that matches the number.
    ASSERT_TRUE(orvane.waitForRuns(2)) << orvane.log().toStdString();
    ASSERT_TRUE(play("answer"));
    ASSERT_TRUE(play("hangup"));
    // Answering and hanging up add acceptedIncoming and cleared: four in all.
    ASSERT_TRUE(orvane.waitForRuns(4)) << orvane.log().toStdString();
    ASSERT_TRUE(play("outgoing 201 00891234567"));
    ASSERT_TRUE(play("answer"));
    ASSERT_TRUE(play("hangup"));
    // The outgoing call adds outgoing, acceptedOutgoing and cleared: seven in all.
    ASSERT_TRUE(orvane.waitForRuns(7)) << orvane.log().toStdString();

    const QString munich = QStringLiteral("+49891234567");
    // Incoming events carry the call id "1"; outgoing events carry only line and number, and
    // cleared only the line.
    const QList<QStringList> expected {
        { QStringLiteral("incoming"), kLine, kAnnasNumber, QStringLiteral("1") },
        { QStringLiteral("contactFound"), kLine, kAnnasNumber, QStringLiteral("1"),
            QStringLiteral("Anna Becker"), QStringLiteral("Becker & Partner"),
            QStringLiteral("macOS Contacts") },
        { QStringLiteral("acceptedIncoming"), kLine, kAnnasNumber, QStringLiteral("1") },
        { QStringLiteral("cleared"), kLine },
        { QStringLiteral("outgoing"), kLine, munich },
        { QStringLiteral("acceptedOutgoing"), kLine, munich },
        { QStringLiteral("cleared"), kLine },
    };
    const QList<ScriptTest::Run> runs = orvane.runs();
    // On a mismatch the handlers that did run are printed in order.
    ASSERT_EQ(runs.size(), expected.size()) << ScriptTest::handlersOf(runs).join(u' ').toStdString();
    for (qsizetype i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i].arguments, expected[i]);
        // The handler also reaches the script through its environment and has to match the first
        // argument.
        EXPECT_EQ(runs[i].environmentHandler, expected[i].first());
    }
}

TEST_F(CallScripts, EventsWhileAScriptRunsWaitAndRunInTheOrderTheyCame)
{
    HeadlessOrvane::Options options;
    // The first "incoming" takes a second; the hang-up and the next call
    // arrive meanwhile.
    options.environment.insert(QStringLiteral("ORVANE_TEST_SLOW"), QStringLiteral("incoming"));
    HeadlessOrvane orvane(m_pbx.port(), m_recorder, options);
    ASSERT_TRUE(waitForMonitor());
    ASSERT_TRUE(play("incoming 00899988770 201"));
    ASSERT_TRUE(play("hangup"));
    ASSERT_TRUE(play("incoming 00899988771 201"));
    ASSERT_TRUE(play("hangup"));
    // Both calls are over before the first slow run ends, so the four events have to wait in a
    // queue.
    ASSERT_TRUE(orvane.waitForRuns(4)) << orvane.log().toStdString();

    bool interleaved = true;
    const QList<ScriptTest::Run> runs = orvane.runs(&interleaved);
    // No run starts before the previous one has ended.
    EXPECT_FALSE(interleaved);
    ASSERT_EQ(ScriptTest::handlersOf(runs),
        (QStringList { QStringLiteral("incoming"), QStringLiteral("cleared"), QStringLiteral("incoming"),
            QStringLiteral("cleared") }));
    // mid(2) skips handler and line. The call id goes up by one per call: 1 for the first and 2
    // for the second.
    EXPECT_EQ(
        runs[0].arguments.mid(2), (QStringList { QStringLiteral("+49899988770"), QStringLiteral("1") }));
    EXPECT_EQ(
        runs[2].arguments.mid(2), (QStringList { QStringLiteral("+49899988771"), QStringLiteral("2") }));
    // The log shows that events had to wait for a running script.
    EXPECT_TRUE(orvane.log().contains(QLatin1String("a script is currently running")))
        << orvane.log().toStdString();
}

TEST_F(CallScripts, NamesWithShellCharactersReachTheScriptAsPlainText)
{
    // Windows-1252 (the "ö"), so the card is read in that character set.
    const QString contacts = m_folder.filePath(QStringLiteral("contacts"));
    ASSERT_TRUE(QDir().mkpath(contacts));
    QFile card(contacts + QStringLiteral("/eve.vcf"));
    ASSERT_TRUE(card.open(QIODevice::WriteOnly));
    // The FN value escapes ";" and a newline as "\;" and "\n"; the expected name shows both
    // unescaped, while the shell characters stay as plain text.
    card.write("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:e2e-eve\r\n"
               "FN:Eve $(touch PWNED) `touch PWNED`\\; rm -rf ~ & \"double\" 'single'\\nline two\r\n"
               "ORG:O'Neil & S\xf6hne | tee PWNED\r\n"
               "TEL;TYPE=WORK:+49 30 1234999\r\nEND:VCARD\r\n");
    card.close();
    HeadlessOrvane::Options options;
    options.contactsFolder = contacts;
    HeadlessOrvane orvane(m_pbx.port(), m_recorder, options);
    ASSERT_TRUE(waitForMonitor());
    // Dialed as 00301234999, which matches the card's +49 30 1234999.
    ASSERT_TRUE(play("incoming 00301234999 201"));
    ASSERT_TRUE(orvane.waitForRuns(2)) << orvane.log().toStdString();

    const QList<ScriptTest::Run> runs = orvane.runs();
    ASSERT_EQ(runs.size(), 2);
    // Name and organization each arrive as one argument, exactly as the card holds them after
    // unescaping.
    EXPECT_EQ(runs[1].arguments,
        (QStringList { QStringLiteral("contactFound"), kLine, QStringLiteral("+49301234999"),
            QStringLiteral("1"),
            QStringLiteral("Eve $(touch PWNED) `touch PWNED`; rm -rf ~ & \"double\" 'single'\nline two"),
            QStringLiteral("O'Neil & Söhne | tee PWNED"), QStringLiteral("macOS Contacts") }));
    // Neither the home folder nor the test folder holds a PWNED file, so no shell ran any of the
    // texts.
    EXPECT_FALSE(QFile::exists(QDir::home().filePath(QStringLiteral("PWNED"))));
    EXPECT_FALSE(QFile::exists(m_folder.filePath(QStringLiteral("PWNED"))));
}

TEST_F(CallScripts, AnUnhandledEventIsOnlyTracedAndAHangingScriptIsEndedAfterTheLimit)
{
    // The recorder's lines run first and record the run; then "incoming" is replaced by a 600 s
    // sleep, while "cleared" exits 80 as an unhandled event.
    const QString script = ScriptTest::writeScript(m_folder.path(), QStringLiteral("picky"),
        ScriptTest::kRecorder + "case \"$1\" in incoming) exec sleep 600 ;; cleared) exit 80 ;; esac\n");
    HeadlessOrvane::Options options;
    // A one-second script time limit given on the command line.
    options.arguments = QStringList { QStringLiteral("-CallScriptTimeout"), QStringLiteral("1") };
    HeadlessOrvane orvane(m_pbx.port(), script, options);
    ASSERT_TRUE(waitForMonitor());
    ASSERT_TRUE(play("incoming 00899988770 201"));
    ASSERT_TRUE(play("hangup"));
    // Two runs: incoming, ended by the limit, then cleared.
    ASSERT_TRUE(orvane.waitForRuns(2)) << orvane.log().toStdString();
    // The line about the unhandled event follows the end of its run.
    const QString unhandled
        = QStringLiteral("The script at %1 does not implement the 'cleared' handler").arg(script);
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return orvane.log().contains(unhandled); }))
        << orvane.log().toStdString();

    const QString log = orvane.log();
    // The time-out is logged exactly once, with the limit of 1 second given on the command line.
    EXPECT_EQ(log.count(QStringLiteral("Script at '%1' did not return from the 'incoming' handler within 1 "
                                       "seconds and was ended")
                            .arg(script)),
        1)
        << log.toStdString();
    // The unhandled event: a trace line only.
    const QStringList lines = log.split(u'\n');
    const auto line
        = std::find_if(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(unhandled); });
    ASSERT_NE(line, lines.end()) << log.toStdString();
    // The line for the unhandled event carries the trace prefix, so it only appears while tracing
    // is on.
    EXPECT_TRUE(line->contains(QLatin1String("TraceAppleScript: "))) << line->toStdString();
    // Exit 80 is not treated as an error.
    EXPECT_FALSE(log.contains(QLatin1String("error executing script"))) << log.toStdString();
}

TEST_F(CallScripts, AMissingScriptIsReportedOnceAndSwitchesCallScriptsOff)
{
    // The folder "removed" is never created, so the script path cannot exist.
    const QString missing = m_folder.filePath(QStringLiteral("removed/script"));
    HeadlessOrvane orvane(m_pbx.port(), missing);
    ASSERT_TRUE(waitForMonitor());
    // Two calls, so a second alert would show up if the script were reported again.
    for (int call = 1; call <= 2; ++call) {
        ASSERT_TRUE(play("incoming 00899988770 201"));
        ASSERT_TRUE(play("hangup"));
        ASSERT_TRUE(OrvaneTest::waitFor([&] {
            // Counts the trace line of the cleared handler; call N is over once the N-th such line
            // is in the log.
            return orvane.log().count(QLatin1String("runAppleScriptForClearedCallOnConnection] aConnection="))
                == call;
        })) << orvane.log().toStdString();
        // The log writes a line that repeats within a second only once (and
        // sums the repeats up later); the calls are spaced so that each
        // call's identical trace lines are written.
        QTest::qWait(1100);
    }

    const QString log = orvane.log();
    // Two calls, yet the alert appears exactly once.
    EXPECT_EQ(
        log.count(QStringLiteral("ALERT: Script not found - No script was found at path '%1'. AppleScript "
                                 "will be disabled.")
                      .arg(missing)),
        1)
        << log.toStdString();
    // Reads back what orvane wrote to the settings file: ProcessCalls off and ActiveCallScript
    // empty.
    UserDefaults settings(orvane.settingsFile());
    EXPECT_FALSE(settings.boolForKey(QStringLiteral("ProcessCalls")));
    EXPECT_EQ(settings.stringForKey(QStringLiteral("ActiveCallScript")), QString());
}

TEST_F(CallScripts, TheBuiltInCallJournalHasOneRowPerHandlerForEachOfThreeCalls)
{
    // A bare name instead of a path; the journal showing up under this instance's data home shows
    // that the built-in ran.
    HeadlessOrvane orvane(m_pbx.port(), QStringLiteral("call-journal"));
    const QString journal = orvane.dataHome() + QStringLiteral("/orvane/call-journal.csv");
    // Counts ",<handler>," in the raw file. The handler column sits between time and connection,
    // so each row of that handler adds one.
    const auto rowsOf = [&](const char* handler) {
        QFile file(journal);
        return file.open(QIODevice::ReadOnly) ? file.readAll().count(QByteArray(",") + handler + ',') : 0;
    };
    ASSERT_TRUE(waitForMonitor());
    for (int call = 1; call <= 3; ++call) {
        ASSERT_TRUE(play("incoming 00301234567 201"));
        // Each call waits for its own rows before the next call starts, so the three calls never
        // overlap.
        ASSERT_TRUE(OrvaneTest::waitFor([&] { return rowsOf("contactFound") == call; }, 20s))
            << orvane.log().toStdString();
        ASSERT_TRUE(play("answer"));
        ASSERT_TRUE(play("hangup"));
        ASSERT_TRUE(OrvaneTest::waitFor([&] { return rowsOf("cleared") == call; }, 20s))
            << orvane.log().toStdString();
    }

    const QList<QStringList> rows = ScriptTest::csvRows(journal);
    // One header row plus four rows (incoming, contactFound, acceptedIncoming, cleared) for each
    // of three calls: 13.
    ASSERT_EQ(rows.size(), 1 + 3 * 4);
    EXPECT_EQ(rows[0],
        (QStringList { QStringLiteral("time"), QStringLiteral("handler"), QStringLiteral("connection"),
            QStringLiteral("number"), QStringLiteral("call id"), QStringLiteral("name"),
            QStringLiteral("organization"), QStringLiteral("source") }));
    for (int call = 1; call <= 3; ++call) {
        const QString id = QString::number(call);
        // Texts an event does not carry are written as empty fields, so every row has eight
        // columns; cleared has only the line.
        const QList<QStringList> expected {
            { QStringLiteral("incoming"), kLine, kAnnasNumber, id, QString(), QString(), QString() },
            { QStringLiteral("contactFound"), kLine, kAnnasNumber, id, QStringLiteral("Anna Becker"),
                QStringLiteral("Becker & Partner"), QStringLiteral("macOS Contacts") },
            { QStringLiteral("acceptedIncoming"), kLine, kAnnasNumber, id, QString(), QString(), QString() },
            { QStringLiteral("cleared"), kLine, QString(), QString(), QString(), QString(), QString() },
        };
        for (qsizetype i = 0; i < expected.size(); ++i) {
            // The header is row 0, so for example call 2, i 0 reads row 1 + 4 + 0 = 5.
            const QStringList& row = rows[1 + (call - 1) * 4 + i];
            ASSERT_EQ(row.size(), 8);
            // The time column has to parse as an ISO 8601 date and time.
            EXPECT_TRUE(QDateTime::fromString(row[0], Qt::ISODate).isValid()) << row[0].toStdString();
            EXPECT_EQ(row.mid(1), expected[i]);
        }
    }
}

} // namespace
