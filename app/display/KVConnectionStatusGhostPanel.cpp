/*
 * Places the connection-status view in a ghost window near the bottom of the primary screen and
 * follows its size. The view runs its own fade-out and calls back here as it shrinks and when it
 * is done; the panel keeps the view's bottom on its own bottom and hides at the end.
 */
#include "display/KVConnectionStatusGhostPanel.h"

#include "display/DisplayTraceKeys.h"
#include "display/KVConnectionStatusGhostPanelView.h"
#include "display/KVGhostDrawing.h"

#include "KVFoundation/KVLocalization.h"
#include "KVFoundation/KVLog.h"

#include <QGuiApplication>
#include <QScreen>

namespace {
}

KVConnectionStatusGhostPanel::KVConnectionStatusGhostPanel(const QString& text, KVGhostTimerSource& timers)
{
    KVGhostDrawing::prepareGhostWindow(this);
    setWindowTitle(KVLocalized("Orvane", "Connection status window title", "Connection Status"));
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceStatusGhostWindow), "aConnectionStatusText=%@", text);
    m_view = new KVConnectionStatusGhostPanelView(text, timers, this);
    m_view->setDelegate(this);
    const QSize size = m_view->size();
    resize(size);
    // Centred horizontally, its bottom 50 pixels above the screen's bottom; without a primary
    // screen the position is left as it is.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move(area.left() + (area.width() - size.width()) / 2,
             area.top() + area.height() - kBottomDistance - size.height());
    }
}

void KVConnectionStatusGhostPanel::reinitializeWithText(const QString& text)
{
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceStatusGhostWindow), "aConnectionStatusText=%@", text);
    m_view->reinitializeWithText(text);
    // The view has already stopped its timer for an empty text, so the panel only hides.
    if (text.isEmpty()) {
        orderOut();
        return;
    }
    // The panel grows or shrinks around its lower left corner.
    const QSize size = m_view->size();
    const QPoint lowerLeft(x(), y() + height());
    // Example: a panel at y 900 and 60 high whose view is now 80 high gets its top at 880, keeping
    // its bottom at 960.
    setGeometry(lowerLeft.x(), lowerLeft.y() - size.height(), size.width(), size.height());
    // Shrinking may have moved the view down; a fresh text starts again at the top-left corner.
    m_view->move(0, 0);
    orderFront();
    m_view->update();
}

void KVConnectionStatusGhostPanel::orderFront()
{
    show();
    raise();
}

void KVConnectionStatusGhostPanel::orderOut()
{
    hide();
}

void KVConnectionStatusGhostPanel::ghostPanelViewFrameChanged()
{
    // The panel keeps its size; the shrinking view slides down so its bottom stays on the panel's
    // bottom.
    m_view->move(0, height() - m_view->height());
}

void KVConnectionStatusGhostPanel::ghostPanelViewFinished()
{
    orderOut();
}
