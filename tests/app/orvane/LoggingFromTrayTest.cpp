// What a user asked by support to "switch on the call logging" does: opens
// Logging from the tray menu, ticks "Calls", closes the window, and the next
// call's trace lines are in the log file (and in the window's view of it).

#include "controller/AppController.h"
#include "diagnostics/DiagnosticsMenu.h"
#include "diagnostics/LiveLogView.h"
#include "diagnostics/LoggingController.h"
#include "support/LoggingTestSupport.h"
#include "controller/StatusPanel.h"
#include "orvane/TrayStatus.h"

#include "support/TestEnvironment.h"

#include "KVTelephony/KVRecordingAlertPresenter.h"
#include "KVTelephony/KVTelephonyConnection.h"

#include "KVFoundation/KVLog.h"
#include "KVFoundation/NotificationCenter.h"
#include "KVFoundation/UserDefaults.h"

#include <QAction>
#include <QMenu>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The user's own device in international form. Every simulated event below names it as the
// alerting and called device, so each call is addressed to this line.
const QString kOwn = QStringLiteral("+49301234201");

// Returns an empty string when the file does not exist yet or cannot be opened, so a check on a
// log that was never written simply finds no match.
QString readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The text must match exactly, including the ellipsis character. Returns null when no action
// matches, so the caller can assert on it with a message.
QAction* menuItem(QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

} // namespace

TEST(LoggingFromTray, tickingCallsPutsTheNextCallsTraceLinesIntoTheLog)
{
    UserDefaults& defaults = UserDefaults::standard();
    // Clearing the persistent domain and registering only these two trace keys gives a known start
    // in which call tracing is off. initializeTraceDefaultsDict runs after the defaults are set,
    // and again at the end after they are cleared.
    defaults.setPersistentDomain({});
    defaults.registerDefaults({ { QStringLiteral("TraceCallState"), QStringLiteral("YES") },
        { QStringLiteral("TraceConfiguration"), QStringLiteral("YES") } });
    KVLog::initializeTraceDefaultsDict();
    QTemporaryDir folder;
    const QString logFile = folder.filePath(QStringLiteral("orvane.test.log"));
    // Sends log output to a file in the temporary folder, so the checks below read only this
    // test's lines.
    KVLog::setOptionalLogFilePath(logFile);

    KVTelephonyConnection line({ { QStringLiteral("name"), QStringLiteral("Office") },
                                   { QStringLiteral("connectionID"), QStringLiteral("C0000000-0000-4000-8000-000000000001") },
                                   { QStringLiteral("countryCode"), QStringLiteral("49") },
                                   { QStringLiteral("areaCode"), QStringLiteral("30") },
                                   { QStringLiteral("companyCode"), QStringLiteral("1234") },
                                   { QStringLiteral("deviceCode"), QStringLiteral("201") } },
        nullptr);
    KVRecordingAlertPresenter alerts;
    AppController::Parts parts;
    parts.defaults = &defaults;
    parts.alerts = &alerts;
    // The controller gets only the defaults and the recording alert presenter. Every other part
    // keeps the value of a default-constructed Parts.
    AppController controller(parts);
    StatusPanel panel(&controller, defaults);
    TrayStatus tray(&controller, &panel);
    DiagnosticsMenu diagnostics(defaults, &alerts);
    // The diagnostics actions join the tray menu here. That is where the Logging item is looked up
    // below, the same path a user takes.
    tray.addActions(diagnostics.actions());
    // One whole call on the same line: a delivered event from the given caller, then the cleared
    // event for the own device. The calling number is what later shows up, or not, in the log.
    auto call = [&](const char* caller) {
        controller.connectionReceivedDeliveredEvent(KVNotification { QString(), &line,
            { { QStringLiteral("alertingDevice"), kOwn }, { QStringLiteral("callingDevice"), QString::fromLatin1(caller) },
                { QStringLiteral("calledDevice"), kOwn } } });
        controller.connectionReceivedConnectionClearedEvent(
            KVNotification { QString(), &line, { { QStringLiteral("monitoredDevice"), kOwn } } });
    };

    // This call happens before Calls is ticked. Its trace must not reach the log, and its number
    // is checked below to stay absent.
    call("+49301234567");
    EXPECT_FALSE(readFile(logFile).contains(QStringLiteral("TraceInboundCalls")));

    QAction* logging = menuItem(tray.menu(), QStringLiteral("Logging…"));
    ASSERT_NE(logging, nullptr) << "no Logging item in the tray menu";
    logging->trigger();
    LoggingController* window = diagnostics.loggingController();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QTableWidget* table = window->tableView();
    // Stays -1 when no row is named Calls. The check below also rejects row 0, so the Calls row
    // must come after at least one other row.
    int callsRow = -1;
    for (int row = 0; row < table->rowCount(); ++row)
        if (table->item(row, LoggingController::NameColumn)->text() == QStringLiteral("Calls"))
            callsRow = row;
    ASSERT_GE(callsRow, 1) << "no Calls category";
    QTableWidgetItem* box = table->item(callsRow, LoggingController::StateColumn);
    ASSERT_EQ(box->checkState(), Qt::Unchecked);
    // The helper clicks the check box the way a user would. The state is then asserted, so a click
    // that did not take stops the test here.
    LoggingTest::clickCheckBox(table, callsRow);
    ASSERT_EQ(box->checkState(), Qt::Checked);
    // The window is closed before the second call, so the trace setting has to outlive the window.
    window->close();

    call("+49309876543");
    const QString log = readFile(logFile);
    // The trace line's prefix names both call categories and the controller's class. The full log
    // is printed on failure to show what was written instead.
    EXPECT_TRUE(log.contains(QStringLiteral("TraceInboundCalls/TraceOutboundCalls: -[(AppController *)"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("+49309876543")));
    // The first caller's number must be absent: ticking Calls does not log calls that came before
    // it.
    EXPECT_FALSE(log.contains(QStringLiteral("+49301234567")));

    // Opened again, the window shows the new lines of the log.
    logging->trigger();
    // Polls until the window's log view shows the trace line, because the view fills in after the
    // window opens.
    EXPECT_TRUE(OrvaneTest::waitFor(
        [&] { return window->logView()->toPlainText().contains(QStringLiteral("TraceInboundCalls")); }));
    window->close();
    // Restores the shared state (log path, defaults and trace dictionary), since
    // UserDefaults::standard() and KVLog outlive this test within the process.
    KVLog::clearLogFilePath();
    defaults.setPersistentDomain({});
    KVLog::initializeTraceDefaultsDict();
}
