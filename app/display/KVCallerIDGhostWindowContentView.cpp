/*
 * Stacks the caller-ID blocks into one column and keeps the column's size in step with them. Each
 * added block is reparented here and gets this view as its delegate, so when a block reports a new
 * size or that it has gone, recalculateViews lays every block out again at the widest block's
 * width, resizes this view and tells the window delegate. A dictionary reaches a block only
 * through its line ("uid"), and only a block still claiming that line can take it.
 */
#include "display/KVCallerIDGhostWindowContentView.h"

#include "display/DisplayTraceKeys.h"
#include "display/KVCallerIDGhostWindow.h"
#include "display/KVCallerIDGhostWindowContactView.h"
#include "display/KVGhostDrawing.h"

#include "KVFoundation/KVLog.h"

#include <QPainter>

#include <algorithm>

namespace {

QString describeRect(const QRect& r)
{
    return kvFormat("{{%d, %d}, {%d, %d}}", r.x(), r.y(), r.width(), r.height());
}

} // namespace

KVCallerIDGhostWindowContentView::KVCallerIDGhostWindowContentView(KVCallerIDGhostWindowContactView* contactView,
                                                                   QWidget* parent)
    : QWidget(parent)
{
    // Clicks pass through to whatever lies below, as they do for the ghost window itself.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Without a block the view stays empty; no layout runs until the first block is added.
    if (contactView)
        addContactView(contactView);
}

void KVCallerIDGhostWindowContentView::addContactView(KVCallerIDGhostWindowContactView* contactView)
{
    // Reparenting ties the block's lifetime to this view; the delegate link brings its size
    // changes and its end back here.
    contactView->setParent(this);
    contactView->setDelegate(this);
    m_contactViews.append(contactView);
    // A child added to a parent that is already visible has to be shown explicitly.
    contactView->show();
    // The layout runs after the append, so the new block is placed lowest.
    recalculateViews();
}

// Only the first block claiming the line gets the dictionary, and its answer is passed on; false
// when no block claims the line, for example once its block faded below half opacity, so the
// caller can add a fresh block.
bool KVCallerIDGhostWindowContentView::changeContactViewWithDictionary(const QVariantMap& dictionary)
{
    const QString uid = dictionary.value(QStringLiteral("uid")).toString();
    for (KVCallerIDGhostWindowContactView* view : std::as_const(m_contactViews)) {
        if (view->claimsLine(uid))
            return view->changeContentWithDictionary(dictionary);
    }
    return false;
}

bool KVCallerIDGhostWindowContentView::displaysInformationForUid(const QString& uid) const
{
    return std::any_of(m_contactViews.cbegin(), m_contactViews.cend(),
                       [&uid](const KVCallerIDGhostWindowContactView* view) { return view->claimsLine(uid); });
}

void KVCallerIDGhostWindowContentView::recalculateViews()
{
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceCallerIDGhostWindow), "[_contactViews count] = %d",
                   int(m_contactViews.size()));
    // Stays 0 when there are no blocks, giving a view of width 0.
    int maxWidth = 0;
    for (int i = 0; i < m_contactViews.size(); ++i) {
        const QSize size = m_contactViews[i]->sizeNeeded();
        KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceCallerIDGhostWindow), "ghost window contact view #%i: size:%@",
                       i, kvFormat("{%d, %d}", size.width(), size.height()));
        maxWidth = std::max(maxWidth, size.width());
    }
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceCallerIDGhostWindow), "maxWidth:%f", double(maxWidth));

    // Edges are counted from the bottom: the newest block sits lowest.
    int lastUpperEdge = kEdge;
    QList<int> bottomOffsets(m_contactViews.size());
    // Example with two blocks 148 high: block 1 gets offset 20 and the edge rises to 168, block 0
    // gets offset 168 and the edge rises to 316, so the height becomes 336.
    for (int i = int(m_contactViews.size()) - 1; i >= 0; --i) {
        bottomOffsets[i] = lastUpperEdge;
        lastUpperEdge += m_contactViews[i]->sizeNeeded().height();
    }
    const int height = lastUpperEdge + kEdge;
    for (int i = 0; i < m_contactViews.size(); ++i) {
        KVCallerIDGhostWindowContactView* view = m_contactViews[i];
        const int viewHeight = view->sizeNeeded().height();
        // Turns the bottom offset into a top coordinate: continuing the example, block 1 lands at
        // y 168 and block 0 at y 20, both at the widest width.
        const QRect frame(0, height - bottomOffsets[i] - viewHeight, maxWidth, viewHeight);
        KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceCallerIDGhostWindow),
                       "ghost window contact view #%i:     frame:%@", i, describeRect(view->geometry()));
        view->setGeometry(frame);
        KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceCallerIDGhostWindow),
                       "ghost window contact view #%i: new frame:%@", i, describeRect(frame));
    }
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceCallerIDGhostWindow), "lastUpperEdge:%f",
                   double(lastUpperEdge));
    // The view is resized only after every frame is set, and the delegate is told afterwards so it
    // sees the final size.
    resize(maxWidth, height);
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceCallerIDGhostWindow), "ghost window content frame: %@",
                   describeRect(geometry()));
    if (m_delegate)
        m_delegate->ghostWindowContentViewFrameChanged(this);
    update();
}

void KVCallerIDGhostWindowContentView::ghostWindowContactViewFrameChanged(KVCallerIDGhostWindowContactView*)
{
    recalculateViews();
}

void KVCallerIDGhostWindowContentView::ghostWindowContactViewGone(KVCallerIDGhostWindowContactView* contactView)
{
    m_contactViews.removeAll(contactView);
    // Cleared so the block reports nothing more here while it is still finishing.
    contactView->setDelegate(nullptr);
    // The block is still inside its own timer callback.
    contactView->deleteLater();
    if (!m_contactViews.isEmpty()) {
        recalculateViews();
        return;
    }
    // With no blocks left the view keeps only its two edges, 0 wide and 40 high.
    resize(0, 2 * kEdge);
    if (m_delegate)
        m_delegate->ghostWindowContentViewFrameChanged(this);
}

void KVCallerIDGhostWindowContentView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceCallerIDGhostWindow),
                   "  ghost window drawRect: contentView rect: %@       bounds: %@", describeRect(geometry()),
                   describeRect(rect()));
    // The path helper limits the 20-pixel radius to half the shorter side, so at 0 wide the
    // corners collapse to nothing.
    painter.fillPath(KVGhostDrawing::roundedRectPathFromRect(QRectF(rect()), kCornerRadius),
                     QColor::fromRgbF(0, 0, 0, float(m_alpha)));
}
