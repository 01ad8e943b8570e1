#pragma once

// The dial window's height arithmetic and the placing of its completion
// list, apart from the widgets so that each rule can be checked with plain
// numbers. Heights are the window's content heights in device-independent
// pixels; y grows downwards, so "the top edge stays" means y stays.
//
// Collapsed, the window shows only the input row. Expanded, the call history
// below it has a 2-pixel border and whole lines of lineHeight each: a window
// shows L lines with collapsedHeight + 2 + lineHeight x L.

#include <QPoint>
#include <QRect>

struct DialWindowMetrics
{
    int collapsedHeight = 69;
    int lineHeight = 18;
    int listBorderHeight = 2;

    // Values below 2 count as 1.
    int expandedHeight(qint64 lineCount) const;
    // A proposed height while expanded, down to whole lines, at least one.
    int snappedHeight(int proposedHeight) const;
    // The number of whole lines a height shows.
    int lineCountForHeight(int height) const;
};

namespace DialWindowGeometry {

// Rows the completion list shows: min(results, maximum), a negative maximum
// counting as 0.
int visibleCompletionRows(int resultCount, qint64 maximumRows);
// The list's height for that many rows.
int completionListHeight(int rows, int rowHeight, int intercellSpacing);
// The completion list's frame right under the input field (global
// coordinates), as wide as the field plus 2; placed above the field instead
// when the list at its maximum height would leave the screen's available
// area below it.
QRect completionFrame(const QRect& fieldFrame, int height, int maximumHeight, const QRect& availableScreen);
// The window's frame after a change of height that keeps the top edge, but
// never reaches below the bottom of the screen's available area.
QRect frameKeepingTopEdge(const QRect& frame, int newHeight, const QRect& availableScreen);

} // namespace DialWindowGeometry
