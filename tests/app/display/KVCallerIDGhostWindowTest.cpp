// The caller-ID window through its widgets' state: block contents and size,
// stacking and window geometry, replacement, fade-out and shrinking on a
// hand-driven clock.

#include "GhostTestSupport.h"

#include "display/KVCallerIDGhostWindow.h"
#include "display/KVCallerIDGhostWindowContactView.h"
#include "display/KVCallerIDGhostWindowContentView.h"
#include "display/KVGhostWidgetFactory.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Keys in extra are added on top of the uid, name and number, so a test can attach a picture or a
// priority.
QVariantMap caller(const QString& uid, const QString& name, const QVariantMap& extra = {})
{
    QVariantMap info{{QStringLiteral("uid"), uid},
                     {QStringLiteral("name"), name},
                     {QStringLiteral("phoneNumber"), QStringLiteral("+49301234567")}};
    info.insert(extra);
    return info;
}

// Windows come from a factory that runs on the hand-driven timers and the test's own defaults, so
// fades happen only when the test advances the clock.
class KVCallerIDGhostWindowTest : public ::testing::Test
{
protected:
    // The factory returns the display-window base type; the test downcasts it on the assumption
    // that it is a KVCallerIDGhostWindow. Ownership moves from the released pointer to the
    // returned one.
    std::unique_ptr<KVCallerIDGhostWindow> makeWindow(const QVariantMap& first)
    {
        auto window = factory.createCallerIDWindow(first);
        return std::unique_ptr<KVCallerIDGhostWindow>(static_cast<KVCallerIDGhostWindow*>(window.release()));
    }
    // The window's contact blocks, oldest first, as the stacking tests below rely on.
    static QList<KVCallerIDGhostWindowContactView*> blocks(const KVCallerIDGhostWindow& window)
    {
        return window.contentView()->contactViews();
    }

    ManualGhostTimers timers;
    TestDefaults defaults;
    KVGhostWidgetFactory factory{timers, *defaults};
};

// Expected number lines for each mix of number, connection name and connection count. The
// connection is named only when there are at least two connections and the name is not empty.
// Without a number the name stands alone. Otherwise the line is empty.
TEST(KVCallerIDGhostWindowContactView, numberLineNamesTheConnectionOnlyWhenThereAreSeveral)
{
    struct Case
    {
        const char* number;
        const char* connection;
        int connections;
        const char* line;
    };
    const Case cases[] = {
        {"0301234", "", 1, "0301234"},           {"0301234", "Office", 1, "0301234"},
        {"0301234", "Office", 2, "Office:  0301234"}, {"0301234", "", 2, "0301234"},
        {"", "Office", 2, "Office"},             {"", "Office", 1, ""},
        {"", "", 2, ""},
    };
    // The streamed values name the failing case in the test output.
    for (const Case& c : cases) {
        EXPECT_EQ(KVCallerIDGhostWindowContactView::numberConnectionStringWithPhoneNumber(
                      QString::fromUtf8(c.number), QString::fromUtf8(c.connection), c.connections),
                  QString::fromUtf8(c.line))
            << c.number << " / " << c.connection << " / " << c.connections;
    }
}

TEST_F(KVCallerIDGhostWindowTest, blockWidthFollowsItsWidestTextAndWindowIsCentred)
{
    // Non-ASCII letters make the expected width depend on real glyph widths in the name font.
    const QString longName = QStringLiteral("Ägidius Größenwahn-Çelik");
    auto window = makeWindow(caller(QStringLiteral("21"), QStringLiteral("Bo")));
    // The second block is added directly, with a context holding the test's timers and defaults.
    window->addContactView(new KVCallerIDGhostWindowContactView(caller(QStringLiteral("22"), longName),
                                                                KVGhostWindowContext{&timers, &*defaults, {}}));
    const auto views = blocks(*window);
    ASSERT_EQ(views.size(), 2);

    // A long name needs its advance in the name font, rounded up, plus 158 points for the rest of
    // the block. A short name still gets 200 points of text, which gives 358 for a two-letter
    // name.
    const int longWidth =
        int(std::ceil(QFontMetricsF(KVCallerIDGhostWindowContactView::nameFont()).horizontalAdvance(longName))) + 158;
    EXPECT_EQ(views[0]->sizeNeeded(), QSize(200 + 158, 148));
    EXPECT_EQ(views[1]->sizeNeeded(), QSize(longWidth, 148));

    // Both at the larger width, the newer one below, 20 points of border.
    EXPECT_EQ(views[0]->geometry(), QRect(0, 20, longWidth, 148));
    // Every block is as wide as the widest one. The second starts one block height, 148, below the
    // first, at 168.
    EXPECT_EQ(views[1]->geometry(), QRect(0, 20 + 148, longWidth, 148));
    // Height 20 + 2 x 148 + 20 = 336, with the border above and below.
    EXPECT_EQ(window->size(), QSize(longWidth, 20 + 2 * 148 + 20));
    EXPECT_EQ(window->contentView()->size(), window->size());
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Centred on the primary screen; a tolerance of one pixel covers odd sizes rounded in halving.
    EXPECT_LE(std::abs(window->geometry().center().x() - screen.center().x()), 1);
    EXPECT_LE(std::abs(window->geometry().center().y() - screen.center().y()), 1);
}

TEST_F(KVCallerIDGhostWindowTest, aNameWiderThanTheScreenStopsAtTheScreensWidth)
{
    // Twenty copies of the phrase make a name wider than any screen.
    const QString endless = QStringLiteral("Kammerorchester-Förderverein ").repeated(20);
    auto window = makeWindow(caller(QStringLiteral("21"), endless));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The width stops 40 points short of the screen width, and the height stays the usual 148.
    EXPECT_EQ(blocks(*window).first()->sizeNeeded(), QSize(screen.width() - 40, 148));
    EXPECT_TRUE(screen.contains(window->geometry()));
}

TEST_F(KVCallerIDGhostWindowTest, aPictureIsScaledToTheSquareAndCentredInIt)
{
    QImage picture(64, 32, QImage::Format_RGB32);
    picture.fill(Qt::red);
    auto window = makeWindow(caller(QStringLiteral("21"), QStringLiteral("Alice"), {{QStringLiteral("image"), picture}}));
    KVCallerIDGhostWindowContactView* block = blocks(*window).first();
    // A 64 x 32 picture scaled to fit the 128-point square keeps its 2:1 shape and becomes 128 x
    // 64.
    EXPECT_EQ(block->image().size(), QSize(128, 64));

    // The 128 x 128 square starts 10 points from the left and bottom edges;
    // a 64-point-high picture leaves 32 points above and below itself.
    const QImage drawn = block->grab().toImage();
    // 148 - 10 - 128 = 10: the square's top edge inside the block.
    const int squareTop = 148 - 10 - 128;
    // x = 74 is the square's middle, 10 + 64. The red band runs from row 42 to 106, and the probes
    // sit a few rows inside it to stay clear of edge smoothing.
    EXPECT_EQ(QColor(drawn.pixel(74, squareTop + 32 + 2)), QColor(Qt::red));
    EXPECT_EQ(QColor(drawn.pixel(74, squareTop + 96 - 3)), QColor(Qt::red));
    // Row 30 lies in the empty part above the band and row 120 in the part below it.
    EXPECT_NE(QColor(drawn.pixel(74, squareTop + 20)), QColor(Qt::red));
    EXPECT_NE(QColor(drawn.pixel(74, squareTop + 110)), QColor(Qt::red));
}

TEST_F(KVCallerIDGhostWindowTest, aBlockFadesAfterTheDisplayTimeThenShrinksAway)
{
    struct Case
    {
        const char* duration; // user default "CallerIDDuration", null: built-in
        double seconds;
    };
    // The built-in case must come first: defaults persist across iterations, so after "2.5" has
    // been set it would stay in force.
    for (const Case c : {Case{nullptr, 5.0}, Case{"2.5", 2.5}}) {
        SCOPED_TRACE(c.seconds);
        if (c.duration)
            defaults->setObject(QString::fromLatin1(c.duration), QStringLiteral("CallerIDDuration"));
        // The clock keeps running across iterations, so times are measured from this iteration's
        // start.
        const double start = timers.now();
        auto window = makeWindow(caller(QStringLiteral("21"), QStringLiteral("Alice")));
        window->orderFrontRegardless();
        KVCallerIDGhostWindowContactView* block = blocks(*window).first();

        // Just before the display time ends the block is fully opaque; just after, the first fade
        // tick has brought it to 0.9.
        timers.advanceTo(start + c.seconds - 0.01);
        EXPECT_EQ(block->alphaFactor(), 1.0);
        timers.advanceTo(start + c.seconds + 0.01);
        EXPECT_DOUBLE_EQ(block->alphaFactor(), 0.9);
        EXPECT_EQ(block->uid(), QStringLiteral("21"));
        timers.advanceTo(start + c.seconds + 4 * 0.03 + 0.01); // five ticks: no longer claims the line
        EXPECT_DOUBLE_EQ(block->alphaFactor(), 0.5);
        EXPECT_TRUE(block->uid().isEmpty());
        EXPECT_FALSE(window->displaysInformationForUid(QStringLiteral("21")));
        // The tenth tick reaches 0 while the block keeps its full 358 x 148.
        timers.advanceTo(start + c.seconds + 9 * 0.03 + 0.01); // ten ticks, about 0.3 s
        EXPECT_EQ(block->alphaFactor(), 0.0);
        EXPECT_EQ(block->sizeNeeded(), QSize(358, 148));
        // One tick later the block shrinks by 100 by 50, to 258 x 98, and the window follows with
        // its 40 points of border.
        timers.advanceTo(start + c.seconds + 10 * 0.03 + 0.01); // first shrinking tick
        EXPECT_EQ(block->sizeNeeded(), QSize(258, 98));
        EXPECT_EQ(window->size(), QSize(258, 98 + 40));

        // A further second finishes the shrinking; the empty window hides itself.
        timers.advance(1.0);
        EXPECT_TRUE(blocks(*window).isEmpty());
        EXPECT_FALSE(window->isVisible());
    }
}

// Replacing a block restores it fully, resizes the window to it and gives it a fresh display time.
// Information from a source with a higher priority number is refused.
TEST_F(KVCallerIDGhostWindowTest, anAcceptedReplacementShowsTheBlockAfreshOnTop)
{
    auto window = makeWindow(caller(QStringLiteral("21"), QStringLiteral("unknown caller")));
    window->addContactViewWithDictionary(caller(QStringLiteral("22"), QStringLiteral("Bob")));
    timers.advance(5.0 + 2 * 0.03 + 0.01); // both fading, still claiming their lines
    KVCallerIDGhostWindowContactView* first = blocks(*window).first();
    ASSERT_DOUBLE_EQ(first->alphaFactor(), 0.7);

    const QString wide = QStringLiteral("Alice Anders-Ångström, Geschäftsführerin");
    // A priority-1 replacement is accepted, which the true return value reports.
    EXPECT_TRUE(window->changeContactViewWithDictionary(
        caller(QStringLiteral("21"), wide, {{QStringLiteral("searchResultsPriority"), 1}})));
    EXPECT_EQ(first->alphaFactor(), 1.0);
    EXPECT_EQ(first->name(), wide);
    EXPECT_GT(first->sizeNeeded().width(), 358);
    // The window width follows the block's new, wider size.
    EXPECT_EQ(window->width(), first->sizeNeeded().width());
    // Drawn above its siblings; still the older block in the stacking order.
    EXPECT_EQ(window->contentView()->children().last(), first);
    EXPECT_LT(first->geometry().top(), blocks(*window).last()->geometry().top());

    // A fresh display time from the replacement on; a worse source is ignored.
    EXPECT_FALSE(window->changeContactViewWithDictionary(
        caller(QStringLiteral("21"), QStringLiteral("LDAP"), {{QStringLiteral("searchResultsPriority"), 2}})));
    // 4.9 s after the replacement the block is still opaque, so its display time restarted. The
    // other block was not refreshed and has shrunk away in that time.
    timers.advance(4.9);
    EXPECT_EQ(first->alphaFactor(), 1.0);
    EXPECT_EQ(first->name(), wide);
    EXPECT_EQ(blocks(*window).size(), 1); // the other block has shrunk away
}

} // namespace
