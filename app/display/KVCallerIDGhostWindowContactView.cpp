/*
 * Draws one caller block: a picture square, the name, the organisation and a number line, all
 * fading together, with a width taken from the texts. Content comes from a caller dictionary.
 * changeContentWithDictionary replaces the content only when the information belongs to a newer
 * call, or to the same call from a source at least as good, and then restarts the display timer.
 * When the timer fires, the block fades in tenths and then shrinks step by step, reporting each
 * size change to its delegate, until it hides and reports itself gone.
 */
#include "display/KVCallerIDGhostWindowContactView.h"

#include "display/DisplayTraceKeys.h"
#include "display/KVCallerIDGhostWindowContentView.h"
#include "display/KVDisplayDefaults.h"
#include "display/KVGhostDrawing.h"
#include "display/KVGhostTimerSource.h"

#include "KVFoundation/KVLog.h"
#include "KVFoundation/KVStringExtensions.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cmath>

namespace {

const QString kUid = QStringLiteral("uid");
const QString kName = QStringLiteral("name");
const QString kOrganization = QStringLiteral("organization");
const QString kPhoneNumber = QStringLiteral("phoneNumber");
const QString kImage = QStringLiteral("image");
const QString kConnectionName = QStringLiteral("connectionName");
const QString kSearchResultsPriority = QStringLiteral("searchResultsPriority");
const QString kCallID = QStringLiteral("callID");

constexpr int kTextFlags = Qt::TextSingleLine;

// Line breaks in a name from a directory would break the block's layout.
QString singleLine(const QString& text)
{
    QString line = text;
    // Only line breaks become spaces; other whitespace is kept as it is.
    line.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    return line;
}

QString numberLineOfDictionary(const QVariantMap& dictionary, int connectionCount)
{
    return KVCallerIDGhostWindowContactView::numberConnectionStringWithPhoneNumber(
        singleLine(dictionary.value(kPhoneNumber).toString()), singleLine(dictionary.value(kConnectionName).toString()),
        connectionCount);
}

} // namespace

KVCallerIDGhostWindowContactView::KVCallerIDGhostWindowContactView(const QVariantMap& dictionary,
                                                                   const KVGhostWindowContext& context,
                                                                   QWidget* parent)
    : QWidget(parent), m_context(context)
{
    // Clicks pass through the block to whatever lies below it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // One timer serves both the display duration and every fade and shrink tick.
    m_fadeOutTimer = m_context.timers->createTimer([this] { handleTimer(); });
    // The first dictionary's priority becomes the bar that later information of the same call must
    // meet.
    m_displayPriority = priorityOfDictionary(dictionary);
    takeContentOfDictionary(dictionary);
    startFadeOutTimer();
}

KVCallerIDGhostWindowContactView::~KVCallerIDGhostWindowContactView() = default;

QFont KVCallerIDGhostWindowContactView::nameFont()
{
    return KVGhostDrawing::systemFont(36, true);
}

QFont KVCallerIDGhostWindowContactView::organizationFont()
{
    return KVGhostDrawing::systemFont(24, false);
}

QFont KVCallerIDGhostWindowContactView::numberFont()
{
    return KVGhostDrawing::systemFont(18, false);
}

QString KVCallerIDGhostWindowContactView::numberConnectionStringWithPhoneNumber(const QString& phoneNumber,
                                                                               const QString& connectionName,
                                                                               int configuredConnectionCount)
{
    // The connection name is shown only with several connections. With count 2: "Office" and "123"
    // give "Office:  123", and an empty number gives "Office". With count 1, only "123" is shown,
    // or nothing when the number is empty.
    const bool severalConnections = configuredConnectionCount > 1;
    if (phoneNumber.isEmpty())
        return severalConnections ? connectionName : QString();
    if (connectionName.isEmpty() || !severalConnections)
        return phoneNumber;
    return connectionName + QStringLiteral(":  ") + phoneNumber;
}

int KVCallerIDGhostWindowContactView::determineWidthWithDictionary(const QVariantMap& dictionary,
                                                                   int configuredConnectionCount)
{
    const qreal name = QFontMetricsF(nameFont()).horizontalAdvance(singleLine(dictionary.value(kName).toString()));
    const qreal organization = QFontMetricsF(organizationFont())
                                   .horizontalAdvance(singleLine(dictionary.value(kOrganization).toString()));
    const qreal number = QFontMetricsF(numberFont())
                             .horizontalAdvance(numberLineOfDictionary(dictionary, configuredConnectionCount));
    // The widest text, never less than kMinimumTextWidth, is rounded up and then padded: 301.2
    // becomes 302 + kExtraWidth.
    const qreal widest = std::max({qreal(kMinimumTextWidth), name, organization, number});
    return int(std::ceil(widest)) + kExtraWidth;
}

quint64 KVCallerIDGhostWindowContactView::priorityOfDictionary(const QVariantMap& dictionary)
{
    bool ok = false;
    const qlonglong priority = dictionary.value(kSearchResultsPriority).toLongLong(&ok);
    // A missing, non-numeric or negative priority becomes kNoPriority.
    return ok && priority >= 0 ? quint64(priority) : kNoPriority;
}

std::optional<qint64> KVCallerIDGhostWindowContactView::callOfDictionary(const QVariantMap& dictionary)
{
    bool ok = false;
    const qint64 call = dictionary.value(kCallID).toLongLong(&ok);
    // A missing or non-numeric call id gives no value.
    return ok ? std::optional<qint64>(call) : std::nullopt;
}

QImage KVCallerIDGhostWindowContactView::imageFromVariant(const QVariant& value)
{
    // Accepts a QImage, a QPixmap or encoded image bytes; anything else gives a null image, and a
    // filled square is drawn instead.
    switch (value.typeId()) {
    case QMetaType::QImage:
        return value.value<QImage>();
    case QMetaType::QPixmap:
        return value.value<QPixmap>().toImage();
    case QMetaType::QByteArray:
        return QImage::fromData(value.toByteArray());
    default:
        return QImage();
    }
}

void KVCallerIDGhostWindowContactView::takeContentOfDictionary(const QVariantMap& dictionary)
{
    // A name longer than the screen is wide would push both ends of the
    // centred window off the screen; such a block stops at the screen's
    // width and its texts are elided.
    const int width = std::min(determineWidthWithDictionary(dictionary, m_context.connectionCount()),
                               KVGhostDrawing::primaryScreenWidth() - 2 * KVCallerIDGhostWindowContentView::kEdge);
    m_uid = dictionary.value(kUid).toString();
    // A dictionary without a call id keeps the call id already known.
    if (const std::optional<qint64> call = callOfDictionary(dictionary))
        m_callID = call;
    m_name = singleLine(dictionary.value(kName).toString());
    m_organization = singleLine(dictionary.value(kOrganization).toString());
    m_number = numberLineOfDictionary(dictionary, m_context.connectionCount());
    const QImage picture = imageFromVariant(dictionary.value(kImage));
    // Scaled to fit a kPictureSize square with its aspect ratio kept; drawPicture centres it in
    // that square.
    m_image = picture.isNull() ? QImage()
                               : picture.scaled(kPictureSize, kPictureSize, Qt::KeepAspectRatio,
                                                Qt::SmoothTransformation);
    // The height is always kBlockHeight; only the width depends on the texts.
    m_sizeNeeded = QSize(width, kBlockHeight);
    resize(m_sizeNeeded);
    // Full opacity is restored, so new content that arrives during a fade is shown fully again.
    m_alphaFactor = 1.0;
}

void KVCallerIDGhostWindowContactView::startFadeOutTimer()
{
    m_fadeOutTimer->start(KVDisplayDefaults::callerIDDuration(*m_context.defaults));
}

// Within one call the better source wins; across calls the newer call does,
// whatever its source: a caller who rings while the last caller's block is
// still shown must never be shown under the last caller's name.
bool KVCallerIDGhostWindowContactView::acceptsDictionary(const QVariantMap& dictionary, quint64 newPriority) const
{
    const std::optional<qint64> newCall = callOfDictionary(dictionary);
    // Only when both dictionaries name different calls. If call 7 is shown, information for call 8
    // wins whatever its priority, and information for call 6 is always refused.
    if (newCall && m_callID && *newCall != *m_callID)
        return *newCall > *m_callID;
    // Within one call, equal or better (smaller) priority wins: with 1 shown, 1 replaces it but 2
    // does not.
    return m_displayPriority >= newPriority;
}

bool KVCallerIDGhostWindowContactView::changeContentWithDictionary(const QVariantMap& dictionary)
{
    const quint64 newPriority = priorityOfDictionary(dictionary);
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceCallerIDGhostWindow),
                   "displayPriority=%u, theNewDisplayPriority=%u", m_displayPriority, newPriority);
    if (!acceptsDictionary(dictionary, newPriority)) {
        KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceCallerIDGhostWindow), "ignoring new contact (%@)",
                       dictionary.value(kName));
        return false;
    }
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceCallerIDGhostWindow),
                   "replacing current contact (%@) by new contact (%@)", m_name, dictionary.value(kName));
    m_displayPriority = newPriority;
    // Stopped first so that remaining fade ticks do not continue on the new content.
    m_fadeOutTimer->stop();
    takeContentOfDictionary(dictionary);
    startFadeOutTimer();
    // Raised among its sibling blocks so the updated caller is on top.
    raise();
    update();
    if (m_delegate)
        m_delegate->ghostWindowContactViewFrameChanged(this);
    return true;
}

QString KVCallerIDGhostWindowContactView::uid() const
{
    // After five fade ticks the alpha is 0.5 and the block no longer answers for its line, so
    // newer information for that line creates a new block.
    return m_alphaFactor > 0.5 ? m_uid : QString();
}

void KVCallerIDGhostWindowContactView::handleTimer()
{
    // The fade runs first, one tick at a time; only at alpha 0 does the shrinking start.
    if (m_alphaFactor > 0.0) {
        // Kept at whole tenths: ten ticks reach 0 exactly, five reach 0.5.
        m_alphaFactor = std::round((m_alphaFactor - 0.1) * 10.0) / 10.0;
        update();
        m_fadeOutTimer->start(kFadeTickSeconds);
        return;
    }
    // Each tick takes 100 off the width and 50 off the height, never below 10. A width of 400 goes
    // to 300, 200 and 100, and the loop stops once either side reaches 20 or less.
    m_sizeNeeded = QSize(std::max(10, m_sizeNeeded.width() - 100), std::max(10, m_sizeNeeded.height() - 50));
    resize(m_sizeNeeded);
    update();
    if (m_delegate)
        m_delegate->ghostWindowContactViewFrameChanged(this);
    if (m_sizeNeeded.width() <= 20 || m_sizeNeeded.height() <= 20) {
        // Hidden before the delegate hears that the block is gone.
        hide();
        if (m_delegate)
            m_delegate->ghostWindowContactViewGone(this);
        return;
    }
    m_fadeOutTimer->start(kFadeTickSeconds);
}

void KVCallerIDGhostWindowContactView::drawPicture(QPainter& painter, const QColor& fill) const
{
    // The picture square sits kMargin in from the left and bottom edges.
    const QRectF square(kMargin, height() - kMargin - kPictureSize, kPictureSize, kPictureSize);
    if (m_image.isNull()) {
        painter.fillRect(square, fill);
        return;
    }
    // The logical size is used so a high-DPI picture is centred by the size it shows at.
    const QSizeF size = m_image.deviceIndependentSize();
    const QRectF target(square.left() + (kPictureSize - size.width()) / 2.0,
                        square.top() + (kPictureSize - size.height()) / 2.0, size.width(), size.height());
    // The opacity applies only to the picture and is reset so the texts handle their own alpha.
    painter.setOpacity(m_alphaFactor);
    painter.drawImage(target, m_image);
    painter.setOpacity(1.0);
}

void KVCallerIDGhostWindowContactView::paintEvent(QPaintEvent*)
{
    const double a = m_alphaFactor;
    // A block that has nearly faded out draws nothing.
    if (a < 0.01)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Without a picture, the square is filled black at half the block's current alpha.
    drawPicture(painter, QColor::fromRgbF(0, 0, 0, float(a * 0.5)));

    // The text width leaves out the kExtraWidth that determineWidthWithDictionary added.
    const qreal textWidth = width() - kExtraWidth;
    const QFont name = nameFont();
    const QFontMetricsF nameMetrics(name);
    painter.setFont(name);
    KVGhostDrawing::drawShadowedText(painter, QRectF(kTextLeft, kMargin, textWidth, nameMetrics.height()),
                                     Qt::AlignHCenter | Qt::AlignTop | kTextFlags,
                                     KV::isolatedText(nameMetrics.elidedText(m_name, Qt::ElideRight, textWidth)), a);
    if (!m_organization.isEmpty()) {
        const QFont organization = organizationFont();
        const QFontMetricsF metrics(organization);
        painter.setFont(organization);
        KVGhostDrawing::drawShadowedText(
            painter, QRectF(kTextLeft, kMargin + nameMetrics.height() + kMargin, textWidth, metrics.height()),
            Qt::AlignHCenter | Qt::AlignTop | kTextFlags,
            KV::isolatedText(metrics.elidedText(m_organization, Qt::ElideRight, textWidth)), a);
    }
    const QFont number = numberFont();
    const QFontMetricsF numberMetrics(number);
    painter.setFont(number);
    // The number line is anchored to the bottom margin and left-aligned, unlike the centred name
    // and organisation.
    KVGhostDrawing::drawShadowedText(
        painter, QRectF(kTextLeft, height() - kMargin - numberMetrics.height(), textWidth, numberMetrics.height()),
        Qt::AlignLeft | Qt::AlignTop | kTextFlags, numberMetrics.elidedText(m_number, Qt::ElideRight, textWidth), a);
}
