/*
 * Draws the status text over a dark rounded background and runs its fade-out on one one-shot
 * timer. After kDisplaySeconds, each tick lowers the text opacity by a tenth every
 * kFadeTickSeconds; once the text has gone, further ticks shrink the view until a side reaches 20
 * pixels, telling the delegate at each step.
 */
#include "display/KVConnectionStatusGhostPanelView.h"

#include "display/KVConnectionStatusGhostPanel.h"
#include "display/KVGhostDrawing.h"
#include "display/KVGhostTimerSource.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {
constexpr int kTextFlags = Qt::AlignLeft | Qt::AlignTop;
}

KVConnectionStatusGhostPanelView::KVConnectionStatusGhostPanelView(const QString& text, KVGhostTimerSource& timers,
                                                                   QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The view owns the timer, so the callback capturing this cannot outlive the view.
    m_fadeOutTimer = timers.createTimer([this] { handleTimer(); });
    reinitializeWithText(text);
}

KVConnectionStatusGhostPanelView::~KVConnectionStatusGhostPanelView() = default;

QFont KVConnectionStatusGhostPanelView::textFont()
{
    return KVGhostDrawing::systemFont(14, true);
}

QSize KVConnectionStatusGhostPanelView::sizeForText(const QString& text) const
{
    // A huge bounding rectangle leaves the text unconstrained, so the measured size is that of the
    // text alone.
    const QSizeF size = QFontMetricsF(textFont()).boundingRect(QRectF(0, 0, 1e6, 1e6), kTextFlags, text).size();
    return QSize(int(std::ceil(size.width())) + 2 * kMargin, int(std::ceil(size.height())) + 2 * kMargin);
}

void KVConnectionStatusGhostPanelView::reinitializeWithText(const QString& text)
{
    setConnectionStatusText(text);
    if (text.isEmpty()) {
        m_fadeOutTimer->stop();
        return;
    }
    resize(sizeForText(text));
    m_alphaFactor = 1.0;
    // Restarting a running timer starts it anew, so each new text gets a full display period at
    // full opacity.
    m_fadeOutTimer->start(kDisplaySeconds);
    update();
}

void KVConnectionStatusGhostPanelView::handleTimer()
{
    if (m_alphaFactor > 0.01) {
        // Rounding to tenths keeps the steps exact: 1.0, 0.9 and so on down to 0.0 after ten
        // ticks, after which the 0.01 test fails and shrinking begins.
        m_alphaFactor = std::max(0.0, std::round((m_alphaFactor - 0.1) * 10.0) / 10.0);
        update();
        m_fadeOutTimer->start(kFadeTickSeconds);
        return;
    }
    // Example: 300×80 becomes 200×30 and goes on, then 100×20, where the height has reached 20 and
    // the delegate is told the view is finished.
    const QSize shrunk(std::max(20, width() - 100), std::max(20, height() - 50));
    resize(shrunk);
    update();
    if (m_delegate)
        m_delegate->ghostPanelViewFrameChanged();
    if (shrunk.width() <= 20 || shrunk.height() <= 20) {
        if (m_delegate)
            m_delegate->ghostPanelViewFinished();
        return;
    }
    m_fadeOutTimer->start(kFadeTickSeconds);
}

void KVConnectionStatusGhostPanelView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(KVGhostDrawing::roundedRectPathFromRect(QRectF(rect()), cornerSize()),
                     QColor::fromRgbF(0, 0, 0, float(kBackgroundAlpha)));
    // The background is still drawn after the text has faded, while the view shrinks.
    if (m_alphaFactor < 0.01)
        return;
    painter.setFont(textFont());
    KVGhostDrawing::drawShadowedText(painter, QRectF(rect()).adjusted(kMargin, kMargin, 0, 0), kTextFlags,
                                     m_connectionStatusText, m_alphaFactor);
}
