// The application's assertion handler: one log line, the program goes on,
// the alert only when "ShowAssertionDialog" is on and only on the main
// thread; and the shortened source paths of its report.

#include "diagnostics/KVAssertionHandler.h"

#include "support/StderrCapture.h"
#include "support/TestEnvironment.h"

#include "KVTelephony/KVRecordingAlertPresenter.h"

#include "KVFoundation/UserDefaults.h"

#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// check asserts and then still increments reached, so reached counts the calls that went on past
// the assertion; 1 after one failing call shows that the handler returned instead of ending the
// program.
struct LineMonitor
{
    int reached = 0;
    void check(int level)
    {
        // The message holds a line break; the log line is expected to show it as a space, while
        // the alert text keeps it, as the tests below check.
        KV_ASSERT(level < 3, "level %d is too high\n(at most 2)", level);
        ++reached;
    }
};

// KV_CASSERT is used outside any class, and its expected log line reads "Function:" where the
// member form reads "Method:".
void checkInFunction(bool ok)
{
    KV_CASSERT(ok, "not ok");
}

class KVAssertionHandlerTest : public ::testing::Test
{
protected:
    // install runs for each test, and TearDown clears both the current and the process handler, so
    // no handler outlives the defaults and presenter it points to, which go away with the fixture.
    void SetUp() override { m_handler.install(); }
    void TearDown() override
    {
        AssertionHandler::setCurrentHandler(nullptr);
        AssertionHandler::setProcessHandler(nullptr);
    }

    QTemporaryDir m_folder;
    UserDefaults m_defaults { m_folder.filePath(QStringLiteral("defaults.plist")) };
    KVRecordingAlertPresenter m_alerts;
    // m_handler is declared last, so the defaults and the alert presenter it uses are built before
    // it and destroyed after it.
    KVAssertionHandler m_handler { &m_defaults, &m_alerts };
};

} // namespace

// ShowAssertionDialog is not set here, so two log lines and no alert are expected.
TEST_F(KVAssertionHandlerTest, anAssertionOnTheMainThreadLogsOneLineAndTheProgramGoesOn)
{
    LineMonitor monitor;
    StderrCapture capture;
    // 5 is not below 3, so this assertion fails, and so does checkInFunction(false) on the next
    // line.
    monitor.check(5);
    checkInFunction(false);
    capture.restore();
    EXPECT_EQ(monitor.reached, 1);
    const QStringList lines = capture.messages();
    ASSERT_EQ(lines.size(), 2) << capture.text().toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral(
        "Assertion fired: \"level 5 is too high (at most 2)\"  Method: check File: .../tests/app/diagnostics/"
        "KVAssertionHandlerTest.cpp Line: ")))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Assertion fired: \"not ok\"  Function: checkInFunction File: ")))
        << lines[1].toStdString();
    EXPECT_TRUE(m_alerts.alerts().isEmpty());
}

TEST_F(KVAssertionHandlerTest, theAlertShowsTheWholeReportWhenAskedFor)
{
    // "YES" turns the alert on; the recording presenter keeps each alert so its style, texts and
    // buttons can be compared below.
    m_defaults.setObject(QStringLiteral("YES"), QStringLiteral("ShowAssertionDialog"));
    LineMonitor monitor;
    StderrCapture capture;
    monitor.check(7);
    capture.restore();
    EXPECT_EQ(monitor.reached, 1);
    ASSERT_EQ(m_alerts.alerts().size(), 1);
    const KVAlert alert = m_alerts.alerts().first();
    EXPECT_EQ(alert.style, KVAlert::Style::Critical);
    EXPECT_EQ(alert.messageText, QStringLiteral("Assertion fired!"));
    EXPECT_EQ(alert.buttonTitles, QStringList { QStringLiteral("OK") });
    EXPECT_TRUE(alert.informativeText.startsWith(
        QStringLiteral("\"level 7 is too high\n(at most 2)\"\n\nMethod: check\nFile: .../tests/app/")))
        << alert.informativeText.toStdString();
    EXPECT_TRUE(alert.informativeText.endsWith(u'\n'));
}

// Another thread: the line, no alert (windows belong to the main thread),
// and no exception that would end the program.
TEST_F(KVAssertionHandlerTest, anotherThreadLogsTheLineWithoutAnAlert)
{
    m_defaults.setObject(QStringLiteral("YES"), QStringLiteral("ShowAssertionDialog"));
    LineMonitor monitor;
    StderrCapture capture;
    // The failing check runs on a worker thread; the test waits up to ten seconds for it, and
    // reached of 1 shows that the worker went on past the assertion.
    QThread* worker = QThread::create([&monitor] { monitor.check(9); });
    worker->start();
    ASSERT_TRUE(worker->wait(10000));
    delete worker;
    capture.restore();
    EXPECT_EQ(monitor.reached, 1);
    EXPECT_EQ(capture.messages().size(), 1);
    EXPECT_TRUE(m_alerts.alerts().isEmpty());
}

// cleanPath cuts a path at the first known source-tree folder (app, tests, KVFoundation or
// plugins) and puts ".../" in front; as the cases show, a trailing "app" with nothing after it, a
// path without such a folder, a bare file name and the empty string all come back unchanged.
TEST(KVAssertionHandlerPaths, pathsBeginAtTheSourceTreesFolders)
{
    const struct
    {
        const char* path;
        const char* expected;
    } cases[] = {
        { "/work/src/orvane/app/controller/AppController.cpp", ".../app/controller/AppController.cpp" },
        { "/home/anna/orvane/tests/app/orvane/X.cpp", ".../tests/app/orvane/X.cpp" },
        { "/build/KVFoundation/src/KVLog.cpp", ".../KVFoundation/src/KVLog.cpp" },
        { "plugins/stli/KVSTLIConnection.cpp", ".../plugins/stli/KVSTLIConnection.cpp" },
        { "/usr/include/c++/12/bits/app", "/usr/include/c++/12/bits/app" },
        { "/home/anna/elsewhere/main.cpp", "/home/anna/elsewhere/main.cpp" },
        { "main.cpp", "main.cpp" },
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(KVAssertionHandler::cleanPath(QString::fromLatin1(c.path)), QString::fromLatin1(c.expected))
            << c.path;
}
