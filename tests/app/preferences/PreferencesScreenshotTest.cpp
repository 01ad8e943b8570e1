// Every pane and connection tab of the settings window on a real X display
// (Xvfb from scripts/test), kept as screenshots under
// <build>/test-artifacts/preferences: the first start, a Telbrix line with
// its server, advanced and special settings, a Tiptel telephone, contacts,
// call handling and software update.

#include "PreferencesTestSupport.h"

#include "preferences/ConnectionSettingsView.h"
#include "preferences/ConnectionsPane.h"

#include <QDir>
#include <QImage>
#include <QListWidget>
#include <QProcess>
#include <QTabWidget>
#include <QTest>

namespace {

// Evaluated once when the test binary starts. Without DISPLAY it leaves the environment untouched
// and the test skips itself; with DISPLAY it selects the xcb platform so the window appears on
// that display.
const bool kOnXDisplay = [] {
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return false;
    qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}();

// The window's part of a screenshot of the whole screen.
QImage shoot(QWidget& window, const QString& name)
{
    // Gives the window 300 ms to repaint after a tab or pane switch before the screen is captured.
    QTest::qWait(300);
    const QString dir = OrvaneTest::buildDir() + QStringLiteral("/test-artifacts/preferences");
    QDir().mkpath(dir);
    const QString path = dir + u'/' + name + QStringLiteral(".png");
    QProcess import;
    import.start(QStringLiteral("/usr/bin/import"), { QStringLiteral("-window"), QStringLiteral("root"), path });
    if (!import.waitForFinished(20000) || import.exitCode() != 0)
        return QImage();
    // Crops the capture to the window's frame geometry in screen coordinates, which is why the
    // window is moved to 30,30 beforehand.
    return QImage(path).copy(window.frameGeometry());
}

// A drawn pane has text and controls: many colours, not one flat fill.
int colourCount(const QImage& image)
{
    QSet<QRgb> colours;
    // Samples every third pixel in each direction, about one pixel in nine, which is enough to
    // tell a drawn pane from a flat fill.
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            colours.insert(image.pixel(x, y));
    return int(colours.size());
}

} // namespace

using PreferencesScreenshots = PreferencesWindowFixture;

TEST_F(PreferencesScreenshots, everyPaneAsTheUserSeesIt)
{
    if (!kOnXDisplay)
        GTEST_SKIP() << "no X display: run through scripts/test, which starts Xvfb";
    registerPlugins();
    // With special connection settings enabled, a Telbrix connection shows the fourth tab that the
    // tab list below expects.
    m_defaults.setBool(true, QStringLiteral("EnableSpecialConnectionSettings"));
    GioUriSchemeHandlerRegistry links;
    // The registry lives on this stack frame, and window() reads m_linkRegistry and m_scripts only
    // when it first builds the controller, so both are set before that call.
    m_linkRegistry = &links;
    m_scripts = { QStringLiteral("Notify.sh"), QDir::homePath() + QStringLiteral("/.local/share/orvane/Scripts/crm-lookup") };
    PreferencesPanelController& prefs = window();
    prefs.move(30, 30);
    prefs.showWindowForFirstRun();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&prefs));
    EXPECT_GT(colourCount(shoot(prefs, QStringLiteral("01-first-run"))), 20);

    // Both connections get the same configuration, named after the last part of the identifier
    // (telbrix, tiptel). Port 70000 lies outside 1 to 65535, and the check after the Telbrix tabs
    // expects it to be flagged.
    for (const char* description : { "org.orvane.plugin.telbrix", "org.orvane.plugin.tiptel" })
        m_preferences.addConnectionDescription({ { QStringLiteral("pluginIdentifier"), QString::fromLatin1(description) },
            { QStringLiteral("configuration"),
                QVariantMap { { QStringLiteral("name"), QString::fromLatin1(description).section(u'.', -1) },
                    { QStringLiteral("isActive"), QStringLiteral("NO") }, { QStringLiteral("server"), QStringLiteral("pbx.example.com") },
                    { QStringLiteral("port"), QStringLiteral("70000") }, { QStringLiteral("countryCode"), QStringLiteral("49") },
                    { QStringLiteral("deviceCode"), QStringLiteral("201") }, { QStringLiteral("PBXFlavour"), QStringLiteral("classic") },
                    { QStringLiteral("serialDeviceName"), QStringLiteral("/dev/ttyUSB0") } } } });
    m_manager.initiateConfiguredConnections();
    // Closing and showing the window again makes it list the connections that were just added.
    // Closing also runs the validation callback, which is why the counter is zeroed afterwards.
    prefs.close();
    m_validations = 0;
    prefs.showWindow();
    ConnectionsPane* pane = prefs.connectionsPane();
    QTabWidget* tabs = pane->settingsView()->tabs();
    pane->connectionList()->setCurrentRow(0);
    const QStringList telbrixTabs { QStringLiteral("02-telbrix-info"), QStringLiteral("03-telbrix-server"),
        QStringLiteral("04-telbrix-advanced"), QStringLiteral("05-telbrix-special") };
    // The Telbrix connection is expected to show exactly four tabs, one per screenshot name.
    ASSERT_EQ(tabs->count(), telbrixTabs.size());
    for (int tab = 0; tab < tabs->count(); ++tab) {
        tabs->setCurrentIndex(tab);
        EXPECT_GT(colourCount(shoot(prefs, telbrixTabs.at(tab))), 20) << telbrixTabs.at(tab).toStdString();
    }
    EXPECT_FALSE(pane->settingsView()->shownProblem(QStringLiteral("port")).isEmpty()) << "port 70000 is flagged";

    pane->connectionList()->setCurrentRow(1);
    // For the Tiptel connection the second tab is titled Phone instead of Server.
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("Phone"));
    tabs->setCurrentIndex(2);
    EXPECT_GT(colourCount(shoot(prefs, QStringLiteral("06-tiptel-advanced"))), 20);

    const QStringList panes { QStringLiteral("07-contacts"), QStringLiteral("08-call-handling"),
        QStringLiteral("09-software-update") };
    for (int index = 0; index < panes.size(); ++index) {
        // Pane values 1 to 3 are taken to be contacts, call handling and software update, in that
        // order. These panes have fewer controls, so the threshold is lower.
        prefs.showPane(PreferencesPanelController::Pane(index + 1));
        EXPECT_GT(colourCount(shoot(prefs, panes.at(index))), 10) << panes.at(index).toStdString();
    }
    prefs.close();
    // The controller is destroyed here, before the stack-held link registry it points to goes out
    // of scope.
    m_window.reset();
}
