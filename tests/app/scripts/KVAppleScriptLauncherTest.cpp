// The call-script launcher with real scripts run as processes: what each way
// of ending means, what a script receives, the order of runs, and scripts
// that hang or flood. Time-outs fire from a recording timer source, so no
// test waits for a time limit to pass.

#include "scripts/KVAppleScriptLauncher.h"
#include "ScriptTestSupport.h"

#include "support/StderrCapture.h"
#include "support/TestEnvironment.h"

#include "KVTelephony/KVRecordingTimerSource.h"

#include "KVFoundation/KVLog.h"
#include "KVFoundation/UserDefaults.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using Outcome = KVAppleScriptLauncher::Outcome;

namespace {

// Each test gets a fresh launcher with its own defaults file and a recording timer source;
// m_finished records every callFinished signal.
class Launcher : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        m_record = m_folder.filePath(QStringLiteral("record"));
        // Set in the test process's environment; the scripts the launcher starts inherit it (the
        // ORVANE_TEST_INHERITED check below relies on that).
        qputenv("ORVANE_TEST_RECORD", m_record.toUtf8());
        // Clears a slow flag a previous test in the same process may have left.
        qunsetenv("ORVANE_TEST_SLOW");
    }

    QString script(const char* name, const QByteArray& text)
    {
        return ScriptTest::writeScript(m_folder.path(), QString::fromLatin1(name), text);
    }
    void call(const QString& path, const QString& handler, const QStringList& arguments = {})
    {
        // The path is passed on as a file URL.
        m_launcher.callScriptWithURL(QUrl::fromLocalFile(path), handler, arguments);
    }
    // Waits until `count` calls have been worked off; answers their outcomes.
    QList<Outcome> outcomes(qsizetype count)
    {
        OrvaneTest::waitFor([&] { return m_finished.size() >= count; }, 20s);
        QList<Outcome> result;
        for (const QList<QVariant>& arguments : std::as_const(m_finished))
            result << arguments.at(2).value<Outcome>();
        return result;
    }

    QTemporaryDir m_folder;
    QString m_record;
    // Declared before the launcher, which is given pointers to the defaults and the timers;
    // members are built in declaration order.
    UserDefaults m_defaults { m_folder.filePath(QStringLiteral("defaults.plist")) };
    KVRecordingTimerSource m_timers;
    KVAppleScriptLauncher m_launcher { &m_defaults, &m_timers };
    QSignalSpy m_finished { &m_launcher, &KVAppleScriptLauncher::callFinished };
};

TEST_F(Launcher, TheWayAScriptEndsDecidesItsOutcomeAndItsOneLogLine)
{
    const QString folder = m_folder.filePath(QStringLiteral("a folder"));
    ASSERT_TRUE(QDir().mkpath(folder));
    QString notExecutable = script("not-executable", "#!/bin/sh\nexit 0\n");
    // Owner read and write only: no execute bit.
    QFile(notExecutable).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    struct Case
    {
        const char* label;
        QString path;
        Outcome outcome;
        // The one line logged whatever the trace keys say; empty: none.
        QString logLine;
    };
    // Going by the cases below, exit 0 and exit 80 are logged as nothing, other exits and signals
    // as one error with the first stderr line (the escape byte appears as "?"), and a failed start
    // as "cannot be loaded" plus a reason.
    const Case cases[] = {
        { "exit 0", script("done", "#!/bin/sh\nexit 0\n"), Outcome::Completed, QString() },
        { "exit 80", script("unhandled", "#!/bin/sh\necho not mine >&2\nexit 80\n"),
            Outcome::HandlerNotImplemented, QString() },
        { "other exit",
            script("fails", "#!/bin/sh\necho 'no CRM address \\033[31mset' >&2\necho more >&2\nexit 3\n"),
            Outcome::Failed, QStringLiteral("error executing script at '%1': [3] no CRM address ?[31mset") },
        { "crash", script("crashes", "#!/bin/sh\nkill -SEGV $$\n"), Outcome::Failed,
            QStringLiteral("error executing script at '%1': [signal 11] ") },
        { "bad interpreter", script("bad-interpreter", "#!/nonexistent/interpreter\n"),
            Outcome::CouldNotStart, QStringLiteral("Script at '%1' cannot be loaded: ") },
        { "not executable", notExecutable, Outcome::CouldNotStart,
            QStringLiteral("Script at '%1' cannot be loaded: it is not executable (chmod +x makes it so)") },
        { "folder", folder, Outcome::CouldNotStart,
            QStringLiteral("Script at '%1' cannot be loaded: it is a folder, not a script") },
        { "missing", m_folder.filePath(QStringLiteral("missing")), Outcome::CouldNotStart,
            QStringLiteral("Script at '%1' cannot be loaded: there is no such file") },
        // Standard output goes nowhere, however much there is.
        { "much output", script("chatty", "#!/bin/sh\nhead -c 50000000 /dev/zero\n"), Outcome::Completed,
            QString() },
        { "flood on standard error", script("floods", "#!/bin/sh\necho first >&2\nexec yes flood >&2\n"),
            Outcome::Flooded,
            QStringLiteral("Script at '%1' wrote more than 65536 bytes to standard error in the 'incoming' "
                           "handler and was ended; its first line: first") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Cleared for each case, so outcomes(1) sees only this case's call.
        m_finished.clear();
        StderrCapture log;
        call(c.path, QStringLiteral("incoming"), { QStringLiteral("Office") });
        ASSERT_EQ(outcomes(1), QList<Outcome> { c.outcome });
        // The capture is stopped before its lines are read.
        log.restore();
        const QStringList lines = log.messages();
        if (c.logLine.isEmpty()) {
            EXPECT_TRUE(lines.isEmpty()) << lines.join(u'\n').toStdString();
            continue;
        }
        ASSERT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
        EXPECT_TRUE(lines.first().contains(c.logLine.arg(c.path))) << lines.first().toStdString();
        // After each case no script is still running.
        EXPECT_FALSE(m_launcher.scriptIsRunning());
    }
}

TEST_F(Launcher, AnUnhandledEventIsATraceLineOnly)
{
    // The trace key is set on the standard defaults and the trace table is reloaded; both are
    // undone after the run.
    UserDefaults::standard().setObject(QStringLiteral("YES"), QStringLiteral("TraceAppleScript"));
    KVLog::initializeTraceDefaultsDict();
    StderrCapture log;
    const QString path = script("unhandled", "#!/bin/sh\nexit 80\n");
    call(path, QStringLiteral("cleared"), { QStringLiteral("Office") });
    ASSERT_EQ(outcomes(1), QList<Outcome> { Outcome::HandlerNotImplemented });
    log.restore();
    UserDefaults::standard().removeObjectForKey(QStringLiteral("TraceAppleScript"));
    KVLog::initializeTraceDefaultsDict();
    const QStringList lines = log.messages();
    // Every captured line, if there are any, is a trace line.
    for (const QString& line : lines)
        EXPECT_TRUE(line.startsWith(QLatin1String("TraceAppleScript: "))) << line.toStdString();
    EXPECT_TRUE(lines.join(u'\n').contains(
        QStringLiteral("The script at %1 does not implement the 'cleared' handler").arg(path)))
        << lines.join(u'\n').toStdString();
}

TEST_F(Launcher, TextsArriveAsOneArgumentEachWithTheHandlerFirst)
{
    // The recorder exits 9 unless this variable arrives, which would turn Completed into Failed.
    qputenv("ORVANE_TEST_INHERITED", "from orvane");
    // Shell characters, quotes and a backslash, a newline, an empty text, a leading dash,
    // non-ASCII characters and an embedded NUL.
    const QStringList texts {
        QStringLiteral("$(touch pwned); `touch pwned` | touch pwned & rm -rf ~"),
        QStringLiteral("O'Neil \"Jr.\" \\ *"),
        QStringLiteral("two\nlines"),
        QString(),
        QStringLiteral("-rf"),
        QStringLiteral("Müller Ærø 東京"),
        QStringLiteral("nul") + QChar(0) + QStringLiteral("inside"),
    };
    const QString path = script(
        "recorder", ScriptTest::kRecorder + "[ \"$ORVANE_TEST_INHERITED\" = 'from orvane' ] || exit 9\n");
    call(path, QStringLiteral("contactFound"), texts);
    ASSERT_EQ(outcomes(1), QList<Outcome> { Outcome::Completed });
    qunsetenv("ORVANE_TEST_INHERITED");

    const QList<ScriptTest::Run> runs = ScriptTest::readRecord(m_record);
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs[0].environmentHandler, QStringLiteral("contactFound"));
    // The handler comes first, then every text in order; the empty text stays as an argument of
    // its own.
    QStringList expected = QStringList { QStringLiteral("contactFound") } + texts;
    // A NUL cannot travel in an argument vector: it is replaced, not cut off.
    expected.last() = QStringLiteral("nul\uFFFDinside");
    EXPECT_EQ(runs[0].arguments, expected);
    EXPECT_FALSE(QFileInfo::exists(m_folder.filePath(QStringLiteral("pwned"))));
    EXPECT_FALSE(QFileInfo::exists(QDir::home().filePath(QStringLiteral("pwned"))));
}

TEST_F(Launcher, CallsRunOneAtATimeInOrderAndAnUnrunnableOneDoesNotStopTheQueue)
{
    qputenv("ORVANE_TEST_SLOW", "incoming");
    const QString path = script("recorder", ScriptTest::kRecorder);
    call(path, QStringLiteral("incoming"), { QStringLiteral("1") });
    call(m_folder.filePath(QStringLiteral("missing")), QStringLiteral("contactFound"));
    call(path, QStringLiteral("acceptedIncoming"), { QStringLiteral("2") });
    call(path, QStringLiteral("cleared"), { QStringLiteral("3") });
    // Right after queuing, the first call runs and the other three wait.
    EXPECT_TRUE(m_launcher.scriptIsRunning());
    EXPECT_EQ(m_launcher.queuedCallCount(), 3);

    // The missing script ends as CouldNotStart in its place, and the calls behind it still run.
    EXPECT_EQ(outcomes(4),
        (QList<Outcome> {
            Outcome::Completed, Outcome::CouldNotStart, Outcome::Completed, Outcome::Completed }));
    bool interleaved = true;
    const QList<ScriptTest::Run> runs = ScriptTest::readRecord(m_record, &interleaved);
    EXPECT_FALSE(interleaved);
    // Only the three runnable calls appear in the record.
    EXPECT_EQ(ScriptTest::handlersOf(runs),
        (QStringList {
            QStringLiteral("incoming"), QStringLiteral("acceptedIncoming"), QStringLiteral("cleared") }));
    for (const ScriptTest::Run& run : runs)
        EXPECT_TRUE(run.ended);
}

TEST_F(Launcher, AScriptPastTheTimeLimitIsEndedAndTheNextOneRuns)
{
    // The limit comes from the defaults as the string "2.5"; the scheduled delay below reads it
    // back as 2.5.
    m_defaults.setObject(QStringLiteral("2.5"), QStringLiteral("CallScriptTimeout"));
    StderrCapture log;
    call(script("hangs", "#!/bin/sh\nsleep 600\n"), QStringLiteral("incoming"), { QStringLiteral("Office") });
    const QString recorder = script("recorder", ScriptTest::kRecorder);
    call(recorder, QStringLiteral("cleared"), { QStringLiteral("Office") });
    // Only one timer has been scheduled, because the second call has not started yet.
    ASSERT_EQ(m_timers.scheduledDelays(), QList<double> { 2.5 });
    // Firing the timer ends the hanging script at once, so no real time has to pass.
    ASSERT_TRUE(m_timers.fireNext());

    EXPECT_EQ(outcomes(2), (QList<Outcome> { Outcome::TimedOut, Outcome::Completed }));
    log.restore();
    // One log line, the time-out; the completed run adds none.
    EXPECT_EQ(log.messages().size(), 1) << log.text().toStdString();
    EXPECT_TRUE(log.text().contains(
        QStringLiteral("hangs' did not return from the 'incoming' handler within 2.5 seconds and was ended")))
        << log.text().toStdString();
    // The hanging script writes no record, so only the recorder's cleared run is there.
    EXPECT_EQ(
        ScriptTest::handlersOf(ScriptTest::readRecord(m_record)), QStringList { QStringLiteral("cleared") });
}

TEST_F(Launcher, AScriptThatIgnoresTheEndSignalIsKilledAfterTheGracePeriod)
{
    const auto recorded = [&](const char* mark) {
        QFile file(m_record);
        return file.open(QIODevice::ReadOnly) && file.readAll().contains(mark);
    };
    // Records "term" on SIGTERM instead of ending, and loops forever.
    call(script("stubborn",
             "#!/bin/sh\n"
             "trap 'echo term >> \"$ORVANE_TEST_RECORD\"' TERM\n"
             "echo ready >> \"$ORVANE_TEST_RECORD\"\n"
             "while :; do sleep 0.1; done\n"),
        QStringLiteral("incoming"));
    // Waits for "ready" so that the trap is installed before the time-out fires.
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return recorded("ready"); }));
    // The first timer is the time limit, which sends the end signal.
    ASSERT_TRUE(m_timers.fireNext());
    // The script saw the signal and goes on.
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return recorded("term"); }));
    EXPECT_TRUE(m_launcher.scriptIsRunning());
    // The time limit and then the kill grace period, which is scheduled only once the end signal
    // has been sent.
    ASSERT_EQ(m_timers.scheduledDelays(),
        (QList<double> {
            KVAppleScriptLauncher::kDefaultTimeoutSeconds, CallScriptProcess::kKillGraceSeconds }));
    // Firing the grace timer kills the script; the outcome is still TimedOut.
    ASSERT_TRUE(m_timers.fireNext());
    EXPECT_EQ(outcomes(1), QList<Outcome> { Outcome::TimedOut });
}

} // namespace
