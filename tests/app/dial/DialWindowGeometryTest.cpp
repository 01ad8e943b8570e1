// The dial window's height arithmetic and the completion list's placing.

#include "dial/DialWindowGeometry.h"

#include <gtest/gtest.h>

TEST(DialWindowGeometry, ExpandsToWholeLinesAndSnapsDownWhileResizing)
{
    const DialWindowMetrics m; // 69, 18-point lines, border 2
    struct Case
    {
        int proposed;
        int snapped;
        int lines;
    };
    // 71 + 18 x lines; between two lines down to the lower one; at least one line.
    const Case cases[] = { { 89, 89, 1 }, { 106, 89, 1 }, { 107, 107, 2 }, { 300, 287, 12 }, { 70, 89, -1 },
        { 69, 89, -1 } };
    for (const Case& c : cases) {
        EXPECT_EQ(m.snappedHeight(c.proposed), c.snapped) << c.proposed;
        EXPECT_EQ(m.lineCountForHeight(c.proposed), c.lines) << c.proposed;
    }
    EXPECT_EQ(m.expandedHeight(15), 69 + 2 + 18 * 15);
    // Counts below 2 show one line.
    EXPECT_EQ(m.expandedHeight(1), 89);
    EXPECT_EQ(m.expandedHeight(0), 89);
    EXPECT_EQ(m.expandedHeight(-3), 89);
    // Other metrics (a taller font): the same rule.
    const DialWindowMetrics tall { 80, 22, 2 };
    EXPECT_EQ(tall.snappedHeight(80 + 2 + 22 * 3 + 21), 80 + 2 + 22 * 3);
}

TEST(DialWindowGeometry, CompletionListShowsAtMostTheMaximumRows)
{
    struct Case
    {
        int results;
        qint64 maximum;
        int rows;
    };
    const Case cases[] = { { 12, 8, 8 }, { 3, 8, 3 }, { 1, 8, 1 }, { 12, 0, 0 }, { 12, -4, 0 }, { 0, 8, 0 } };
    for (const Case& c : cases)
        EXPECT_EQ(DialWindowGeometry::visibleCompletionRows(c.results, c.maximum), c.rows)
            << c.results << " of " << c.maximum;
    EXPECT_EQ(DialWindowGeometry::completionListHeight(8, 18, 2), 8 * 18 + 9 * 2);
    EXPECT_EQ(DialWindowGeometry::completionListHeight(0, 18, 2), 0);
}

TEST(DialWindowGeometry, CompletionListOpensAboveTheFieldNearTheBottomOfTheScreen)
{
    const QRect screen(0, 0, 1280, 1000);
    const int maxHeight = 8 * 18 + 2;
    // Room below: right under the field, two points wider.
    EXPECT_EQ(DialWindowGeometry::completionFrame(QRect(100, 200, 300, 24), 3 * 18 + 2, maxHeight, screen),
        QRect(100, 224, 302, 56));
    // The list at its maximum would leave the screen: above the field, even
    // though the three rows it shows now would still fit.
    EXPECT_EQ(DialWindowGeometry::completionFrame(QRect(100, 900, 300, 24), 3 * 18 + 2, maxHeight, screen),
        QRect(100, 900 - 56, 302, 56));
    // Exactly fitting still opens below.
    EXPECT_EQ(DialWindowGeometry::completionFrame(QRect(0, 1000 - 24 - maxHeight, 300, 24), 20, maxHeight, screen).y(),
        1000 - maxHeight);
}

TEST(DialWindowGeometry, ChangingTheHeightKeepsTheTopEdgeButStaysOnTheScreen)
{
    const QRect screen(0, 30, 1280, 970);
    EXPECT_EQ(DialWindowGeometry::frameKeepingTopEdge(QRect(50, 100, 360, 69), 341, screen), QRect(50, 100, 360, 341));
    // Near the bottom the window moves up just enough.
    EXPECT_EQ(DialWindowGeometry::frameKeepingTopEdge(QRect(50, 900, 360, 69), 341, screen),
        QRect(50, 1000 - 341, 360, 341));
    // Taller than the screen: its top at the screen's top.
    EXPECT_EQ(DialWindowGeometry::frameKeepingTopEdge(QRect(50, 900, 360, 69), 2000, screen).y(), 30);
}
