// "orvane --demo" on a real X display (Xvfb): during the demo's first call the
// caller-ID window appears in the middle of the screen. The screenshot is kept
// as a test artifact under <build>/test-artifacts/orvane.

#include "TestEnvironment.h"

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

// Pixels that differ between the two images in the middle third of the screen.
int changedPixelsInTheMiddle(const QImage& before, const QImage& after)
{
    if (before.size() != after.size())
        return 0;
    int changed = 0;
    const int w = before.width();
    const int h = before.height();
    for (int y = h / 3; y < 2 * h / 3; ++y)
        for (int x = w / 3; x < 2 * w / 3; ++x)
            changed += before.pixel(x, y) != after.pixel(x, y) ? 1 : 0;
    return changed;
}

} // namespace

TEST(OrvaneDemoScreenshot, TheCallerIdWindowShowsDuringTheDemoCall)
{
    QString display = qEnvironmentVariable("ORVANE_TEST_DISPLAY");
    if (display.isEmpty())
        display = qEnvironmentVariable("DISPLAY");
    if (display.isEmpty())
        GTEST_SKIP() << "needs an X display (scripts/test starts Xvfb)";

    QTemporaryDir folder;
    const QString artifacts = OrvaneTest::buildDir() + QStringLiteral("/test-artifacts/orvane");
    ASSERT_TRUE(QDir().mkpath(artifacts));
    QFile scenario(folder.filePath(QStringLiteral("call.scenario")));
    ASSERT_TRUE(scenario.open(QIODevice::WriteOnly));
    scenario.write("wait-monitor 201\npause 3000\nincoming 00301234567 201\npause 20000\nquit\n");
    scenario.close();

    QProcess orvane;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), folder.filePath(QStringLiteral("state")));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
        QStringLiteral("unix:path=") + folder.filePath(QStringLiteral("no-bus")));
    orvane.setProcessEnvironment(environment);
    orvane.start(OrvaneTest::programPath(QStringLiteral("orvane")),
        { QStringLiteral("--demo"), QStringLiteral("--scenario"), scenario.fileName() });
    ASSERT_TRUE(orvane.waitForStarted(5000));

    // Before the call rings (the scenario waits 3 s after Orvane monitors its line).
    QTest::qWait(1000);
    const QImage before = screenshot(display, folder.filePath(QStringLiteral("before.png")));
    ASSERT_FALSE(before.isNull());

    const QString shot = artifacts + QStringLiteral("/demo-call.png");
    int changed = 0;
    OrvaneTest::waitFor(
        [&] {
            changed = changedPixelsInTheMiddle(before, screenshot(display, shot));
            return changed > 5000;
        },
        15s);
    orvane.terminate();
    orvane.waitForFinished(5000);
    // The window is at least a 128-pixel picture square with a text area.
    EXPECT_GT(changed, 5000) << "no caller-ID window in " << shot.toStdString();
}
