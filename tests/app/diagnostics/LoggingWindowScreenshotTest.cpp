// The Logging window on a real X display (Xvfb from scripts/test): the
// category rows and the single trace keys in their two row colours, the
// check boxes, and the log below. The screenshot is kept under
// <build>/test-artifacts/diagnostics.

#include "diagnostics/LoggingController.h"

#include "support/TestEnvironment.h"

#include "KVFoundation/UserDefaults.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Before the test main makes the application object: the X display when
// there is one.
const bool kOnXDisplay = [] {
    // Choosing xcb only takes effect before the application object reads the platform. With no
    // DISPLAY the environment is left alone, and the test skips.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return false;
    qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}();

// QImage::pixel gives a QRgb, so the resulting colour can be compared with palette colours.
QColor colourAt(const QImage& shot, const QPoint& point)
{
    return QColor(shot.pixel(point));
}

} // namespace

TEST(LoggingWindowScreenshot, rowsChecksAndTheLogAsTheUserSeesThem)
{
    if (!kOnXDisplay)
        GTEST_SKIP() << "no X display: run through scripts/test, which starts Xvfb";
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("defaults.plist")));
    // The shipped file has at least seven categories, so this four-entry array leaves every
    // category after the fourth off.
    defaults.setObject(QVariantList { true, true, false, true }, QStringLiteral("LoggingCategoryActivation"));
    // These two individual keys become the only rows after the categories, which is why the row
    // count below is categories + 2.
    defaults.setObject(QStringLiteral("YES"), QStringLiteral("TraceLDAPPassword"));
    defaults.setObject(QStringLiteral("NO"), QStringLiteral("TraceDemo"));
    const QString logPath = folder.filePath(QStringLiteral("orvane.log"));
    {
        QFile log(logPath);
        ASSERT_TRUE(log.open(QIODevice::WriteOnly));
        // Forty lines give the log view below the table some content.
        for (int i = 0; i < 40; ++i)
            log.write(QStringLiteral("2025-01-31 14:25:%1.000 orvane[4711:4711] TraceInboundCalls: call %2 from "
                                     "+49301234567\n")
                          .arg(i % 60, 2, 10, QLatin1Char('0'))
                          .arg(i)
                          .toUtf8());
    }
    LoggingController window(defaults,
        LoggingConfiguration::loadCategories(OrvaneTest::sourceDir() + QStringLiteral("/share/LoggingConfig.json")));
    window.setLogFile(logPath);
    // A fixed position keeps the window inside the root-window grab.
    window.move(40, 40);
    window.openLoggingPanel();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Gives the window time to finish painting before the screen is captured.
    QTest::qWait(500);

    const QString dir = OrvaneTest::buildDir() + QStringLiteral("/test-artifacts/diagnostics");
    QDir().mkpath(dir);
    const QString path = dir + QStringLiteral("/logging-window.png");
    QProcess import;
    import.start(QStringLiteral("/usr/bin/import"), { QStringLiteral("-window"), QStringLiteral("root"), path });
    ASSERT_TRUE(import.waitForFinished(20000) && import.exitCode() == 0);
    const QImage shot(path);
    ASSERT_FALSE(shot.isNull());

    QTableWidget* table = window.tableView();
    // The sampled cell must be visible, or its pixel would come from some other part of the
    // screen.
    auto pointIn = [&](int row) {
        const QRect cell = table->visualItemRect(table->item(row, LoggingController::NameColumn));
        EXPECT_TRUE(table->viewport()->rect().contains(cell)) << "row " << row << " is not in view";
        // A spot right of the name text, inside the row.
        return table->viewport()->mapToGlobal(QPoint(cell.right() - 8, cell.center().y()));
    };
    const int categories = int(window.configuration().categoryCount());
    ASSERT_EQ(table->rowCount(), categories + 2);
    // Row 1 is a category row and row `categories` is the first individual key, so the two row
    // colours are sampled from these rows.
    EXPECT_EQ(colourAt(shot, pointIn(1)), window.palette().alternateBase().color());
    EXPECT_EQ(colourAt(shot, pointIn(categories)), window.palette().base().color());
    EXPECT_NE(colourAt(shot, pointIn(1)), colourAt(shot, pointIn(categories)));
    EXPECT_EQ(colourAt(shot, pointIn(categories + 1)), window.palette().base().color());
    // With no row selected, no highlight colour replaces the row colours that were sampled.
    EXPECT_TRUE(table->selectedItems().isEmpty());
}
