// orvane on a real X display (Xvfb): during the demo's first call the
// caller-ID window appears in the middle of the screen, and a second launch
// brings the running instance's status panel forward. The screenshots are
// kept as test artifacts under <build>/test-artifacts/orvane.

#include "support/TestEnvironment.h"

#include "KVFoundation/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Captures the whole root window of the given display into path with the import tool, then loads
// that file. Returns a null image when the tool does not finish within 10 s or exits non-zero, so
// callers can assert on isNull.
QImage screenshot(const QString& display, const QString& path)
{
    QProcess import;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    import.setProcessEnvironment(environment);
    import.start(
        QStringLiteral("/usr/bin/import"), { QStringLiteral("-window"), QStringLiteral("root"), path });
    if (!import.waitForFinished(10000) || import.exitCode() != 0)
        return QImage();
    return QImage(path);
}

// Pixels that differ between the two images, in the middle third of the
// screen or on all of it.
int changedPixels(const QImage& before, const QImage& after, bool middleOnly = true)
{
    // Images of different sizes count as 0 changed pixels, so a failed capture looks the same as
    // no change.
    if (before.size() != after.size())
        return 0;
    int changed = 0;
    const int w = before.width();
    const int h = before.height();
    // With the default middleOnly, only the central ninth is compared. On a 1024x768 screen that
    // is QRect(341, 256, 341, 256), which covers x 341..681 and y 256..511, or 87,296 pixels.
    const QRect area = middleOnly ? QRect(w / 3, h / 3, w / 3, h / 3) : QRect(0, 0, w, h);
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            changed += before.pixel(x, y) != after.pixel(x, y) ? 1 : 0;
    return changed;
}

} // namespace

// Each test runs against a real X display and keeps its screenshots under the build folder. Its
// scratch files live in a temporary folder that is removed when the fixture ends.
class OrvaneDemoScreenshot : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // ORVANE_TEST_DISPLAY takes precedence over DISPLAY. Without either variable the test is
        // skipped rather than failed.
        display = qEnvironmentVariable("ORVANE_TEST_DISPLAY");
        if (display.isEmpty())
            display = qEnvironmentVariable("DISPLAY");
        if (display.isEmpty())
            GTEST_SKIP() << "needs an X display (scripts/test starts Xvfb)";
        ASSERT_TRUE(QDir().mkpath(artifacts));
    }

    QString display;
    // Built from the build folder when each fixture is constructed. This folder is not temporary,
    // so its pictures remain after the run.
    const QString artifacts = OrvaneTest::buildDir() + QStringLiteral("/test-artifacts/orvane");
    QTemporaryDir folder;
};

TEST_F(OrvaneDemoScreenshot, TheCallerIdWindowShowsDuringTheDemoCall)
{
    QFile scenario(folder.filePath(QStringLiteral("call.scenario")));
    ASSERT_TRUE(scenario.open(QIODevice::WriteOnly));
    // The scenario waits until extension 201 is monitored, pauses 3 s, rings 201 from 00301234567,
    // and then leaves 20 s for the window before quitting.
    scenario.write("wait-monitor 201\npause 3000\nincoming 00301234567 201\npause 20000\nquit\n");
    scenario.close();

    QProcess orvane;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // Logs and state go to the temporary folder. The session bus address names a socket that does
    // not exist, so the program has no session bus.
    environment.insert(QStringLiteral("XDG_STATE_HOME"), folder.filePath(QStringLiteral("state")));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
        QStringLiteral("unix:path=") + folder.filePath(QStringLiteral("no-bus")));
    orvane.setProcessEnvironment(environment);
    orvane.start(OrvaneTest::programPath(QStringLiteral("orvane")),
        { QStringLiteral("--demo"), QStringLiteral("--scenario"), scenario.fileName() });
    ASSERT_TRUE(orvane.waitForStarted(5000));

    // Before the call rings (the scenario waits 3 s after Orvane monitors its line).
    QTest::qWait(1000);
    // Taken 1 s after start, which falls inside the scenario's 3 s pause, so the screen does not
    // show the caller window yet.
    const QImage before = screenshot(display, folder.filePath(QStringLiteral("before.png")));
    ASSERT_FALSE(before.isNull());

    const QString shot = artifacts + QStringLiteral("/demo-call.png");
    int changed = 0;
    // Each try within the 15 s takes a fresh screenshot into the artifact path. The file that
    // remains is the last one compared, whether the check passed or not.
    OrvaneTest::waitFor(
        [&] {
            changed = changedPixels(before, screenshot(display, shot));
            // At least 128 × 128 = 16,384 pixels change when the window appears, so 5000 sits well
            // below a real window and well above small changes such as a blinking cursor.
            return changed > 5000;
        },
        15s);
    // The program is stopped before the expectation, so it does not keep running into the next
    // test when the check fails.
    orvane.terminate();
    orvane.waitForFinished(5000);
    // The window is at least a 128-pixel picture square with a text area.
    EXPECT_GT(changed, 5000) << "no caller-ID window in " << shot.toStdString();
}

TEST_F(OrvaneDemoScreenshot, ALaunchWhileOrvaneRunsBringsItsStatusPanelForward)
{
    // A session bus of the test's own for the application's name.
    QProcess bus;
    // The daemon prints its address as the first line on standard output. A readable line means
    // the bus is up, and that line is read below as the address.
    bus.start(QStringLiteral("dbus-daemon"),
        { QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1") });
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return bus.canReadLine(); }, 5s));
    const QString settings = folder.filePath(QStringLiteral("org.orvane.Orvane.plist"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), folder.filePath(QStringLiteral("state")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), folder.filePath(QStringLiteral("data")));
    // The settings file lives in the temporary folder. The test reads StatusWindowState back from
    // it after the second launch.
    environment.insert(QStringLiteral("ORVANE_DEFAULTS_FILE"), settings);
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(bus.readLine()).trimmed());

    QProcess first;
    first.setProcessEnvironment(environment);
    // The -TraceStartup YES argument pair turns on startup tracing, so the line that marks the end
    // of launching appears in the log.
    first.start(OrvaneTest::programPath(QStringLiteral("orvane")), { QStringLiteral("-TraceStartup"), QStringLiteral("YES") });
    ASSERT_TRUE(first.waitForStarted(5000));
    // Concatenates every file in the logs folder on each call, so each poll sees all that has been
    // written so far.
    const auto log = [&] {
        QString text;
        const QDir logs(folder.filePath(QStringLiteral("state/orvane/logs")));
        for (const QString& name : logs.entryList(QDir::Files)) {
            QFile file(logs.filePath(name));
            if (file.open(QIODevice::ReadOnly))
                text += QString::fromUtf8(file.readAll());
        }
        return text;
    };
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return log().contains(QLatin1String("applicationDidFinishLaunching")); }, 15s))
        << log().toStdString();
    // The half-second pause after launching lets the screen settle before the reference picture is
    // taken.
    QTest::qWait(500);
    const QImage before = screenshot(display, folder.filePath(QStringLiteral("before.png")));
    ASSERT_FALSE(before.isNull());

    QProcess again;
    again.setProcessEnvironment(environment);
    // The second start gets the same environment and bus as the first. It must finish by itself
    // within 15 s with exit code 0, which shows it handed over and did not keep running.
    again.start(OrvaneTest::programPath(QStringLiteral("orvane")));
    ASSERT_TRUE(again.waitForFinished(15000));
    EXPECT_EQ(again.exitCode(), 0) << again.readAllStandardError().constData();

    const QString shot = artifacts + QStringLiteral("/status-panel-brought-forward.png");
    // The whole screen is compared, because the status panel need not appear in the middle third.
    EXPECT_TRUE(OrvaneTest::waitFor([&] { return changedPixels(before, screenshot(display, shot), false) > 2000; }, 10s))
        << "no status panel in " << shot.toStdString();
    // Open panels open again at the next start.
    EXPECT_TRUE(UserDefaults(settings).boolForKey(QStringLiteral("StatusWindowState")));
    first.terminate();
    first.waitForFinished(5000);
    // The bus is stopped last, after the instance that owns a name on it has ended.
    bus.kill();
    bus.waitForFinished(3000);
}
