/*
 * Pure arithmetic for the dial window's heights and the completion list's frame. DialWindowMetrics
 * converts between line counts and content heights, and the free functions size the completion
 * list, choose its side of the input field and keep a grown window within the screen's available
 * area.
 */
#include "dial/DialWindowGeometry.h"

#include <algorithm>
#include <cmath>

int DialWindowMetrics::expandedHeight(qint64 lineCount) const
{
    return collapsedHeight + listBorderHeight + lineHeight * int(std::max<qint64>(lineCount, 1));
}

int DialWindowMetrics::lineCountForHeight(int height) const
{
    // Heights at or below the collapsed part give 0 or less: 69 gives floor(−2 / 18) = −1.
    return int(std::floor(double(height - collapsedHeight - listBorderHeight) / lineHeight));
}

int DialWindowMetrics::snappedHeight(int proposedHeight) const
{
    // Rounds down to whole lines, with at least one: 120 gives 2 lines and a height of 107.
    return expandedHeight(std::max(lineCountForHeight(proposedHeight), 1));
}

namespace DialWindowGeometry {

int visibleCompletionRows(int resultCount, qint64 maximumRows)
{
    return int(std::min<qint64>(std::max(resultCount, 0), std::max<qint64>(maximumRows, 0)));
}

int completionListHeight(int rows, int rowHeight, int intercellSpacing)
{
    return rows <= 0 ? 0 : rowHeight * rows + intercellSpacing * (rows + 1);
}

QRect completionFrame(const QRect& fieldFrame, int height, int maximumHeight, const QRect& availableScreen)
{
    const int below = fieldFrame.y() + fieldFrame.height();
    const bool fitsBelow = below + maximumHeight <= availableScreen.y() + availableScreen.height();
    // When there is no room below, the list's bottom edge meets the field's top edge.
    const int y = fitsBelow ? below : fieldFrame.y() - height;
    return QRect(fieldFrame.x(), y, fieldFrame.width() + 2, height);
}

QRect frameKeepingTopEdge(const QRect& frame, int newHeight, const QRect& availableScreen)
{
    int y = frame.y();
    const int screenBottom = availableScreen.y() + availableScreen.height();
    // An empty screen rect leaves y unchanged. Otherwise the window moves up just enough to fit,
    // but never above the screen's top.
    if (!availableScreen.isEmpty() && y + newHeight > screenBottom)
        y = std::max(availableScreen.y(), screenBottom - newHeight);
    return QRect(frame.x(), y, frame.width(), newHeight);
}

} // namespace DialWindowGeometry
