// Screenshots of the real ghost windows: a caller-ID window with two blocks
// (one with a picture, one without and with a long non-ASCII name) and the
// connection-status panel. Under Xvfb (DISPLAY or ORVANE_TEST_DISPLAY set)
// the windows are shown on the xcb platform and the whole screen is captured
// with ImageMagick's import; without a display the windows are rendered
// offscreen onto a grey screen. The PNG files are kept as test artifacts
// under <build>/test-artifacts/display (or $ORVANE_TEST_ARTIFACTS_DIR).

#include "GhostTestSupport.h"

#include "display/KVCallerIDGhostWindow.h"
#include "display/KVCallerIDGhostWindowContactView.h"
#include "display/KVCallerIDGhostWindowContentView.h"
#include "display/KVConnectionStatusGhostPanel.h"
#include "display/KVConnectionStatusGhostPanelView.h"
#include "display/KVGhostWidgetFactory.h"

#include "support/TestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Runs before the test main creates the application object: real windows on
// the X display when there is one, else an offscreen screen of the size of
// the test display (Qt's offscreen default of 800 x 800 is narrower than a
// window with a long name).
const bool kOnXDisplay = [] {
    // ORVANE_TEST_DISPLAY wins over DISPLAY, so the tests can be pointed at a separate Xvfb server
    // without touching the user's own DISPLAY.
    QByteArray display = qgetenv("ORVANE_TEST_DISPLAY");
    if (display.isEmpty())
        display = qgetenv("DISPLAY");
    if (display.isEmpty()) {
        // Static so that the lambda given to std::atexit can use it without a capture; atexit
        // takes only a plain function pointer, which a capturing lambda cannot become. The process
        // id in the name keeps parallel test processes from sharing one file.
        static const QString config =
            QDir::tempPath() + QStringLiteral("/orvane-display-screen-%1.json").arg(QCoreApplication::applicationPid());
        QFile file(config);
        // If the file cannot be written, QT_QPA_PLATFORM is left as it is and the function still
        // reports no X display.
        if (file.open(QIODevice::WriteOnly)) {
            file.write(R"({"screens": [{"name": "test", "x": 0, "y": 0, "width": 1280, "height": 800,)"
                       R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
            file.close();
            // The screen is 1280 x 800 at 96 dpi and device pixel ratio 1, so one logical pixel is
            // one image pixel in the offscreen grabs.
            qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config));
            std::atexit([] { QFile::remove(config); });
        }
        return false;
    }
    // DISPLAY is overwritten with the chosen value because the xcb platform reads only DISPLAY.
    qputenv("DISPLAY", display);
    qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}();

QString artifactPath(const QString& name)
{
    // The default is <build>/test-artifacts, and "/display" is appended whether or not the
    // variable is set.
    const QString dir = qEnvironmentVariable("ORVANE_TEST_ARTIFACTS_DIR",
                                             OrvaneTest::buildDir() + QStringLiteral("/test-artifacts"))
        + QStringLiteral("/display");
    // mkpath creates every missing parent and succeeds if the directory already exists.
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name;
}

// The whole screen as the user sees it.
QImage takeScreenshot(const QString& path, const QList<QWidget*>& windows)
{
    if (kOnXDisplay) {
        QProcess import;
        import.start(QStringLiteral("/usr/bin/import"), {QStringLiteral("-window"), QStringLiteral("root"), path});
        // A run longer than 20 s or a non-zero exit gives a null image, which each test asserts
        // against.
        if (!import.waitForFinished(20000) || import.exitCode() != 0)
            return QImage();
        return QImage(path);
    }
    // Offscreen there is no screen image, so one is built: grey fill, then each window's grab() at
    // its screen position, painted in list order so later windows cover earlier ones.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QImage shot(screen.size(), QImage::Format_RGB32);
    shot.fill(QColor(128, 128, 128));
    QPainter painter(&shot);
    for (QWidget* window : windows)
        painter.drawPixmap(window->geometry().topLeft() - screen.topLeft(), window->grab());
    painter.end();
    shot.save(path);
    return shot;
}

bool isTextWhite(QRgb pixel)
{
    // All three channels must be above 200, so light grey counts as white but a coloured picture
    // pixel does not.
    return qRed(pixel) > 200 && qGreen(pixel) > 200 && qBlue(pixel) > 200;
}

int whitePixels(const QImage& image, const QRect& area)
{
    int count = 0;
    // Clipping to the image means parts of the area off the screen add nothing instead of reading
    // outside the image.
    const QRect clipped = area.intersected(image.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y)
        for (int x = clipped.left(); x <= clipped.right(); ++x)
            count += isTextWhite(image.pixel(x, y)) ? 1 : 0;
    return count;
}

int meanBrightness(const QImage& image, const QRect& area)
{
    qint64 sum = 0;
    const QRect clipped = area.intersected(image.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y)
        for (int x = clipped.left(); x <= clipped.right(); ++x)
            sum += qGray(image.pixel(x, y));
    // An empty clip returns -1 rather than dividing by zero. Otherwise this is the integer mean of
    // qGray; for example, four pixels of grey 10, 20, 30 and 41 give 101 / 4 = 25.
    return clipped.isEmpty() ? -1 : int(sum / (qint64(clipped.width()) * clipped.height()));
}

int pixelsNear(const QImage& image, const QRect& area, const QColor& colour)
{
    int count = 0;
    const QRect clipped = area.intersected(image.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y)
        for (int x = clipped.left(); x <= clipped.right(); ++x) {
            const QColor c(image.pixel(x, y));
            // Each channel must be within 39 of the target; for (255, 140, 0), the pixel (230,
            // 120, 30) counts (25, 20, 30), but (200, 140, 0) does not (55).
            count += (std::abs(c.red() - colour.red()) < 40 && std::abs(c.green() - colour.green()) < 40
                      && std::abs(c.blue() - colour.blue()) < 40)
                ? 1
                : 0;
        }
    return count;
}

QImage testPicture()
{
    // Orange with a blue band, wider than high: drawn at 128 x 64.
    QImage picture(96, 48, QImage::Format_RGB32);
    // Scaled from 96 x 48 to 128 x 64 (factor 4/3), the 12-row band at rows 18 to 29 covers about
    // 16 rows: 128 x 16 = 2048 blue pixels and about 6144 orange, which the thresholds of 1000 and
    // 4000 below leave room for.
    picture.fill(QColor(255, 140, 0));
    QPainter painter(&picture);
    painter.fillRect(0, 18, 96, 12, QColor(30, 90, 220));
    return picture;
}

TEST(KVGhostWindowScreenshotTest, callerIDWindowAndStatusPanelLookAsDescribed)
{
    TestDefaults defaults;
    defaults->setObject(120.0, QStringLiteral("CallerIDDuration")); // no fading while the test looks
    KVGhostWidgetFactory factory(KVGhostTimerSource::qtTimers(), *defaults);
    factory.setConfiguredConnectionCount([] { return 2; });

    const QString longName = QStringLiteral("Zoë Ångström-Þórsdóttir Łukasiewicz");
    auto created = factory.createCallerIDWindow({{QStringLiteral("uid"), QStringLiteral("21")},
                                                 {QStringLiteral("name"), QStringLiteral("Alice Anders")},
                                                 {QStringLiteral("organization"), QStringLiteral("Example Ltd")},
                                                 {QStringLiteral("phoneNumber"), QStringLiteral("+49 30 1234567")},
                                                 {QStringLiteral("connectionName"), QStringLiteral("Office")},
                                                 {QStringLiteral("image"), testPicture()}});
    // The window is reached through its concrete type because adding a second block is a method of
    // KVCallerIDGhostWindow.
    auto* window = static_cast<KVCallerIDGhostWindow*>(created.get());
    window->addContactViewWithDictionary({{QStringLiteral("uid"), QStringLiteral("22")},
                                          {QStringLiteral("name"), longName},
                                          {QStringLiteral("phoneNumber"), QStringLiteral("+33 1 42 68 53 00")},
                                          {QStringLiteral("connectionName"), QStringLiteral("Home")}});
    window->orderFrontRegardless();
    auto panelOwner = factory.createConnectionStatusPanel(
        QStringLiteral("Orvane:\nHome is connected.\nOffice could not be connected."));
    auto* panel = static_cast<KVConnectionStatusGhostPanel*>(panelOwner.get());
    panel->orderFront();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    QTest::qWait(kOnXDisplay ? 700 : 50); // the compositor's next frame

    const QImage shot = takeScreenshot(artifactPath(QStringLiteral("caller-id-and-status.png")), {window, panel});
    ASSERT_FALSE(shot.isNull()) << "no screenshot";
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The screenshot must be exactly screen-sized so that window geometry, made screen-relative
    // below, indexes pixels directly.
    ASSERT_EQ(shot.size(), screen.size());
    const QRect w = window->geometry().translated(-screen.topLeft());
    const auto blocks = window->contentView()->contactViews();
    ASSERT_EQ(blocks.size(), 2);

    // Both blocks at the larger width (the long name), centred on the screen.
    const int nameWidth =
        int(std::ceil(QFontMetricsF(KVCallerIDGhostWindowContactView::nameFont()).horizontalAdvance(longName)));
    // Width is the long name's advance plus 158: a 148-pixel picture column on the left and a
    // 10-pixel right margin, matching the text areas measured below. Height is two 148-pixel
    // blocks with a 20-pixel margin above and below.
    EXPECT_EQ(w.size(), QSize(nameWidth + 158, 20 + 148 + 148 + 20));
    // One pixel of slack allows for rounding when the free width is odd.
    EXPECT_LE(std::abs(w.center().x() - screen.width() / 2), 1);

    // A dark, translucent rounded background: darker than the screen around
    // it, corners left clear.
    const QRect border(w.left() + 30, w.top() + 3, w.width() - 60, 14);
    const QRect outside(w.left() + 30, w.top() - 20, w.width() - 60, 14);
    EXPECT_LT(meanBrightness(shot, border) + 30, meanBrightness(shot, outside));
    // The top-left 4 x 4 pixels must look like the screen outside, within 25 grey levels; that is,
    // the corner is cut away.
    EXPECT_LE(std::abs(meanBrightness(shot, QRect(w.topLeft(), QSize(4, 4))) - meanBrightness(shot, outside)), 25)
        << "rounded corner";

    // The older block above with its picture, the newer one below without.
    const int nameHeight = int(QFontMetricsF(KVCallerIDGhostWindowContactView::nameFont()).height());
    const int numberHeight = int(QFontMetricsF(KVCallerIDGhostWindowContactView::numberFont()).height());
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const QRect b = blocks[i]->geometry().translated(w.topLeft());
        // Blocks stack directly: block 0 starts 20 rows below the window top and block 1 at 20 +
        // 148 = 168.
        EXPECT_EQ(b.top(), w.top() + 20 + i * 148);
        // The name is the top line, 10 rows below the block's top, right of the picture column and
        // ending 10 pixels short of the block's right edge.
        const QRect nameArea(b.left() + 148, b.top() + 10, b.width() - 158, nameHeight);
        // The number line ends 10 rows above the block's bottom row.
        const QRect numberArea(b.left() + 148, b.bottom() - 10 - numberHeight, b.width() - 158, numberHeight);
        EXPECT_GT(whitePixels(shot, nameArea), 200) << "name text";
        EXPECT_GT(whitePixels(shot, numberArea), 50) << "number text";
        // The 128-pixel square sits 10 pixels in from the left and bottom edges; bottom() is
        // inclusive, hence the +1 for the top row.
        const QRect square(b.left() + 10, b.bottom() - 10 - 128 + 1, 128, 128);
        if (i == 0) {
            EXPECT_GT(pixelsNear(shot, square, QColor(255, 140, 0)), 4000) << "picture";
            EXPECT_GT(pixelsNear(shot, square, QColor(30, 90, 220)), 1000) << "picture band";
        } else {
            // A block without a picture leaves its square empty: no white at all, and darker than
            // the border strip.
            EXPECT_EQ(whitePixels(shot, square), 0) << "empty picture square";
            EXPECT_LT(meanBrightness(shot, square), meanBrightness(shot, border));
        }
    }

    // The status panel near the bottom edge, centred, with its text.
    const QRect p = panel->geometry().translated(-screen.topLeft());
    // bottom() is the last row inside the rect, so bottom() + 1 is the panel's lower edge,
    // required to be 50 pixels above the screen's bottom.
    EXPECT_EQ(p.bottom() + 1, screen.height() - 50);
    EXPECT_LE(std::abs(p.center().x() - screen.width() / 2), 1);
    // The 10-pixel inset keeps the panel edge out of the white count.
    EXPECT_GT(whitePixels(shot, p.adjusted(10, 10, -10, -10)), 300) << "status text";
    // A strip just inside the panel's bottom edge must be darker than the same strip 4 rows below
    // the panel.
    EXPECT_LT(meanBrightness(shot, QRect(p.left() + 12, p.bottom() - 8, p.width() - 24, 6)),
              meanBrightness(shot, QRect(p.left() + 12, p.bottom() + 4, p.width() - 24, 6)));
}

// A name with a right-to-left override (U+202E) turns only its own tail
// around: the block's other lines look exactly as in a block without it.
TEST(KVGhostWindowScreenshotTest, aDirectionOverrideInANameStaysInTheName)
{
    TestDefaults defaults;
    defaults->setObject(120.0, QStringLiteral("CallerIDDuration"));
    KVGhostWidgetFactory factory(KVGhostTimerSource::qtTimers(), *defaults);
    factory.setConfiguredConnectionCount([] { return 2; });
    // Both blocks share the phone number and connection name, so their number lines can only
    // differ if the override leaks out of the name or organization.
    const auto block = [](const char* uid, const QString& name, const QString& organization) {
        return QVariantMap{{QStringLiteral("uid"), QString::fromLatin1(uid)},
                           {QStringLiteral("name"), name},
                           {QStringLiteral("organization"), organization},
                           {QStringLiteral("phoneNumber"), QStringLiteral("+49 30 5550666")},
                           {QStringLiteral("connectionName"), QStringLiteral("Office")}};
    };
    // The first block carries U+202E in both name and organization; neither string closes the
    // override.
    auto created = factory.createCallerIDWindow(
        block("31", QStringLiteral("Eve Mallory \u202Eyrotcerid"), QStringLiteral("Hostile \u202ELtd")));
    auto* window = static_cast<KVCallerIDGhostWindow*>(created.get());
    window->addContactViewWithDictionary(block("32", QStringLiteral("Eve Mallory"), QStringLiteral("Hostile")));
    window->orderFrontRegardless();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QTest::qWait(kOnXDisplay ? 700 : 50);

    const QImage shot = takeScreenshot(artifactPath(QStringLiteral("caller-id-direction-override.png")), {window});
    ASSERT_FALSE(shot.isNull()) << "no screenshot";
    const QRect w = window->geometry().translated(-QGuiApplication::primaryScreen()->geometry().topLeft());
    const auto blocks = window->contentView()->contactViews();
    ASSERT_EQ(blocks.size(), 2);
    const int nameHeight = int(QFontMetricsF(KVCallerIDGhostWindowContactView::nameFont()).height());
    const int numberHeight = int(QFontMetricsF(KVCallerIDGhostWindowContactView::numberFont()).height());
    QList<QImage> numberLines;
    for (QWidget* view : blocks) {
        const QRect b = view->geometry().translated(w.topLeft());
        EXPECT_GT(whitePixels(shot, QRect(b.left() + 148, b.top() + 10, b.width() - 158, nameHeight)), 200);
        // Number lines are copied as images for a pixel-exact comparison; both blocks are as wide
        // as the window, so the copies have the same size.
        numberLines << shot.copy(QRect(b.left() + 148, b.bottom() - 10 - numberHeight, b.width() - 158, numberHeight));
    }
    // Guards against two blank lines comparing equal.
    EXPECT_GT(whitePixels(numberLines[0], numberLines[0].rect()), 50);
    // QImage equality compares size, format and every pixel, so any reordering of glyphs on the
    // number line fails here.
    EXPECT_EQ(numberLines[0], numberLines[1]);
}

TEST(KVGhostWindowScreenshotTest, ghostWindowsNeverTakeTheFocusFromTheUsersWindow)
{
    TestDefaults defaults;
    KVGhostWidgetFactory factory(KVGhostTimerSource::qtTimers(), *defaults);
    auto window = factory.createCallerIDWindow({{QStringLiteral("uid"), QStringLiteral("21")},
                                                {QStringLiteral("name"), QStringLiteral("Alice")}});
    auto panel = factory.createConnectionStatusPanel(QStringLiteral("Orvane:\nOffice is connected."));
    // Both kinds of ghost are checked through QWidget, since flags and attributes are QWidget
    // properties.
    for (QWidget* ghost : {static_cast<QWidget*>(static_cast<KVCallerIDGhostWindow*>(window.get())),
                           static_cast<QWidget*>(static_cast<KVConnectionStatusGhostPanel*>(panel.get()))}) {
        const Qt::WindowFlags flags = ghost->windowFlags();
        for (Qt::WindowType flag : {Qt::FramelessWindowHint, Qt::WindowStaysOnTopHint,
                                    Qt::WindowTransparentForInput, Qt::WindowDoesNotAcceptFocus})
            EXPECT_TRUE(flags.testFlag(flag)) << flag;
        EXPECT_TRUE(ghost->testAttribute(Qt::WA_TranslucentBackground));
        EXPECT_TRUE(ghost->testAttribute(Qt::WA_ShowWithoutActivating));
    }
    // Qt's offscreen platform activates every window it shows; only a real
    // window system can tell whether the user's window keeps the focus.
    if (!kOnXDisplay)
        return;

    // A focusable top-level window that has keyboard focus before any ghost is shown.
    QLineEdit work;
    work.setWindowTitle(QStringLiteral("the user's work"));
    work.show();
    work.activateWindow();
    work.setFocus();
    // The window must really be active first; otherwise the checks at the end would pass without
    // showing anything.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&work));

    window->orderFrontRegardless();
    panel->orderFront();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(static_cast<KVCallerIDGhostWindow*>(window.get())));
    // 300 ms gives the window manager time to move activation if a ghost were going to take it.
    QTest::qWait(300);
    EXPECT_EQ(QApplication::activeWindow(), &work);
    EXPECT_EQ(QApplication::focusWidget(), &work);
}

} // namespace
