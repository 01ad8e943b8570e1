// The connection-status panel through its widgets' state: size and place,
// new and empty texts, fade-out and shrinking on a hand-driven clock.

#include "GhostTestSupport.h"

#include "display/KVConnectionStatusGhostPanel.h"
#include "display/KVConnectionStatusGhostPanelView.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Two lines, as the panel shows them: the application name with a colon, then one status line.
const QString kShort = QStringLiteral("Orvane:\nOffice could not be connected.");

// The expected panel size: the text's bounding box in the panel font, laid out in a huge rectangle
// so that only explicit newlines break lines, rounded up and padded by 20 in each dimension.
QSize textSizePlusMargins(const QString& text)
{
    const QSizeF size = QFontMetricsF(KVConnectionStatusGhostPanelView::textFont())
                            .boundingRect(QRectF(0, 0, 1e6, 1e6), Qt::AlignLeft | Qt::AlignTop, text)
                            .size();
    return QSize(int(std::ceil(size.width())) + 20, int(std::ceil(size.height())) + 20);
}

class KVConnectionStatusGhostPanelTest : public ::testing::Test
{
protected:
    // Shown at construction, so every test starts with the panel visible and its display time
    // counted from clock time 0. The timers must be declared before the panel, which is built from
    // them.
    KVConnectionStatusGhostPanelTest() : panel(kShort, timers) { panel.orderFront(); }

    ManualGhostTimers timers;
    KVConnectionStatusGhostPanel panel;
};

TEST_F(KVConnectionStatusGhostPanelTest, sitsCentredNearTheBottomAtTheSizeOfItsText)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(panel.size(), textSizePlusMargins(kShort));
    EXPECT_EQ(panel.view()->geometry(), QRect(QPoint(0, 0), panel.size()));
    EXPECT_LE(std::abs(panel.geometry().center().x() - screen.center().x()), 1);
    // QRect's bottom() is inclusive, so +1 on both sides compares the outer edges: the panel ends
    // 50 points above the screen's lower edge.
    EXPECT_EQ(panel.geometry().bottom() + 1, screen.bottom() + 1 - 50);
    EXPECT_TRUE(panel.isVisible());
}

// A wider text resizes the panel and keeps its lower-left corner where it was, instead of centring
// it again.
TEST_F(KVConnectionStatusGhostPanelTest, aLongConnectionNameWidensThePanelKeepingItsLowerLeftCorner)
{
    const QPoint lowerLeft = panel.geometry().bottomLeft();
    const QString wide = QStringLiteral("Orvane:\nHauptanschluss Geschäftsstelle Köln-Ehrenfeld (Telbrix, Gebäude 3) "
                                        "could not be connected.\nOffice is connected.");
    panel.reinitializeWithText(wide);
    EXPECT_EQ(panel.size(), textSizePlusMargins(wide));
    EXPECT_GT(panel.width(), textSizePlusMargins(kShort).width());
    EXPECT_EQ(panel.geometry().bottomLeft(), lowerLeft);
    EXPECT_EQ(panel.view()->connectionStatusText(), wide);
}

TEST_F(KVConnectionStatusGhostPanelTest, fadesAfterFiveSecondsThenShrinksAndHides)
{
    timers.advance(4.99);
    EXPECT_EQ(panel.view()->alphaFactor(), 1.0);
    timers.advance(0.02);
    EXPECT_DOUBLE_EQ(panel.view()->alphaFactor(), 0.9);
    // Ticks every 0.05 s from 5.0 take 0.1 each, so the tenth, at 5.45, reaches 0 while the view
    // keeps its size.
    timers.advanceTo(5.0 + 9 * 0.05 + 0.01); // ten ticks, about half a second
    EXPECT_EQ(panel.view()->alphaFactor(), 0.0);
    EXPECT_EQ(panel.view()->size(), panel.size());
    timers.advance(0.05); // first shrinking tick, lower edge kept
    // Each shrinking tick takes 100 off the width and 50 off the height, with 20 as the floor for
    // each.
    EXPECT_EQ(panel.view()->size(), QSize(std::max(20, panel.width() - 100), std::max(20, panel.height() - 50)));
    EXPECT_EQ(panel.view()->geometry().bottom(), panel.rect().bottom());
    // Shrinking finishes within the second, and the panel hides.
    timers.advance(1.0);
    EXPECT_FALSE(panel.isVisible());
}

TEST_F(KVConnectionStatusGhostPanelTest, aNewTextWhileFadingShowsItFullyForAnotherPeriod)
{
    // Four fade ticks (5.00 to 5.15) leave it partly faded.
    timers.advance(5.0 + 3 * 0.05 + 0.01);
    ASSERT_LT(panel.view()->alphaFactor(), 1.0);
    const QString next = QStringLiteral("Orvane:\nOffice is connected.");
    panel.reinitializeWithText(next);
    EXPECT_EQ(panel.view()->alphaFactor(), 1.0);
    EXPECT_EQ(panel.size(), textSizePlusMargins(next));
    // Full opacity lasts another five seconds from the new text, not from the original show.
    timers.advance(4.9);
    EXPECT_EQ(panel.view()->alphaFactor(), 1.0);
    EXPECT_TRUE(panel.isVisible());
    timers.advance(0.2);
    EXPECT_LT(panel.view()->alphaFactor(), 1.0);

    // Also after it had hidden itself.
    timers.advance(5.0);
    ASSERT_FALSE(panel.isVisible());
    panel.reinitializeWithText(kShort);
    EXPECT_TRUE(panel.isVisible());
    // The view is back to the full size of its text, not the shrunken one.
    EXPECT_EQ(panel.view()->size(), textSizePlusMargins(kShort));
}

TEST_F(KVConnectionStatusGhostPanelTest, anEmptyTextHidesThePanelAtOnce)
{
    // Empty text hides the panel at once, and no timer brings it back.
    panel.reinitializeWithText(QString());
    EXPECT_FALSE(panel.isVisible());
    timers.advance(20);
    EXPECT_FALSE(panel.isVisible());
}

} // namespace
