/*
 * Hosts the caller-ID content view in a ghost-styled top-level window and keeps the window sized
 * to that view and centred on the primary screen. The content view reports its size changes
 * through ghostWindowContentViewFrameChanged, which hides the window once no contact views are
 * left. The display-window interface calls are passed on to the content view.
 */
#include "display/KVCallerIDGhostWindow.h"

#include "display/DisplayTraceKeys.h"
#include "display/KVCallerIDGhostWindowContactView.h"
#include "display/KVCallerIDGhostWindowContentView.h"
#include "display/KVGhostDrawing.h"

#include "KVFoundation/KVLocalization.h"
#include "KVFoundation/KVLog.h"

namespace {

QString describeRect(const QRect& r)
{
    // Logs a rectangle as {{x, y}, {width, height}} for the trace log.
    return kvFormat("{{%d, %d}, {%d, %d}}", r.x(), r.y(), r.width(), r.height());
}

} // namespace

KVCallerIDGhostWindow::KVCallerIDGhostWindow(KVCallerIDGhostWindowContactView* contactView,
                                             const KVGhostWindowContext& context)
    : m_context(context)
{
    KVGhostDrawing::prepareGhostWindow(this);
    setWindowTitle(KVLocalized("Orvane", "Caller ID window title", "Caller ID"));
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceCallerIDGhostWindow), "[contactView frame]:%@",
                   describeRect(contactView->geometry()));
    m_contentView = new KVCallerIDGhostWindowContentView(contactView, this);
    m_contentView->setDelegate(this);
    // Called once here so the window takes the first block's size and position before it is shown.
    ghostWindowContentViewFrameChanged(m_contentView);
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceCallerIDGhostWindow), "ownFrame:%@", describeRect(geometry()));
}

void KVCallerIDGhostWindow::addContactView(KVCallerIDGhostWindowContactView* contactView)
{
    m_contentView->addContactView(contactView);
}

void KVCallerIDGhostWindow::ghostWindowContentViewFrameChanged(KVCallerIDGhostWindowContentView* contentView)
{
    // With no blocks left the window hides but keeps its last size.
    if (contentView->contactViews().isEmpty()) {
        hide();
        return;
    }
    const QSize size = contentView->size();
    resize(size);
    // Centred after the resize, because the position depends on the new size.
    KVGhostDrawing::centreOnPrimaryScreen(this, size);
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceCallerIDGhostWindow), "ghost window frame: %@",
                   describeRect(geometry()));
}

bool KVCallerIDGhostWindow::displaysInformationForUid(const QString& uid) const
{
    return m_contentView->displaysInformationForUid(uid);
}

bool KVCallerIDGhostWindow::changeContactViewWithDictionary(const QVariantMap& dictionary)
{
    return m_contentView->changeContactViewWithDictionary(dictionary);
}

void KVCallerIDGhostWindow::addContactViewWithDictionary(const QVariantMap& dictionary)
{
    addContactView(new KVCallerIDGhostWindowContactView(dictionary, m_context));
}

void KVCallerIDGhostWindow::orderFrontRegardless()
{
    show();
    // Raising after show brings an already visible window back above other windows.
    raise();
}
