/*
 * Lays out, picks images for and draws one contact line made of phone icons followed by text. The
 * static helpers derive icon positions from the number count alone, map a number type and its
 * selection state to an image name, and render that image from a bundled SVG into a cache.
 * drawWithFrame combines them: one icon per number at its computed square, then the text, elided
 * to the width of textFrame. Each draw also logs, under a trace key, any number type outside the
 * four standard ones.
 */
#include "dial/ContactCell.h"
#include "dial/DialTraceKeys.h"

#include "KVFoundation/KVLog.h"

#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

namespace {

QString typeWord(const QString& numberType)
{
    // Types missing from this table fall back to "other" in the lookup below.
    static const QHash<QString, QString> words {
        { QString(kNumberTypeHome), QStringLiteral("home") },
        { QString(kNumberTypeMobile), QStringLiteral("mobile") },
        { QString(kNumberTypeiPhone), QStringLiteral("mobile") },
        { QString(kNumberTypeWork), QStringLiteral("work") },
    };
    return words.value(numberType, QStringLiteral("other"));
}

} // namespace

int ContactCell::iconAreaWidth(quint64 numbersCount)
{
    // Example: two numbers give 3 × 3 + 16 × 2 = 41; no numbers still leave the 3-point gap.
    return int(kIconGap * (numbersCount + 1) + kIconWidth * numbersCount);
}

QRect ContactCell::frameForIconAtIndex(quint64 index, const QRect& cellFrame)
{
    const int x = cellFrame.x() + int(kIconGap * (index + 1) + kIconWidth * index);
    // Example: a 20-point cell gives an offset of 2, and a 21-point cell gives ceil(2.5) = 3.
    const int y = cellFrame.y() + int(std::ceil((cellFrame.height() - kIconWidth) / 2.0));
    return QRect(x, y, kIconWidth, kIconWidth);
}

QString ContactCell::imageNameForNumberType(const QString& numberType, bool selectedNumber, bool onSelectedRow)
{
    // The suffix is empty unless this is the selected number, and then it depends on whether the
    // row is the list's selected row.
    const QLatin1String state = !selectedNumber ? QLatin1String("")
        : onSelectedRow                          ? QLatin1String("-selected")
                                                 : QLatin1String("-preselected");
    return typeWord(numberType) + QStringLiteral("-phone") + state;
}

QPixmap ContactCell::imageNamed(const QString& name, qreal devicePixelRatio)
{
    // Each image is rendered from its SVG once per pixel ratio and kept.
    static QHash<QString, QPixmap> images;
    // The ratio is part of the key, so the 1.0 and 2.0 versions are cached separately; nothing
    // ever removes an entry from this cache.
    const QString key = name + u'@' + QString::number(devicePixelRatio);
    auto it = images.find(key);
    if (it == images.end()) {
        QSvgRenderer renderer(QStringLiteral(":/dial/icons/%1.svg").arg(name));
        // Example: a ratio of 1.5 gives a 24-pixel square for the 16-point icon.
        const int side = int(std::ceil(kIconWidth * devicePixelRatio));
        QPixmap image(side, side);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter);
        painter.end();
        // With the ratio set, the 24 device pixels draw as 16 points.
        image.setDevicePixelRatio(devicePixelRatio);
        it = images.insert(key, image);
    }
    return *it;
}

QPixmap ContactCell::imageForNumberType(
    const QString& numberType, bool selectedNumber, bool onSelectedRow, qreal devicePixelRatio)
{
    return imageNamed(imageNameForNumberType(numberType, selectedNumber, onSelectedRow), devicePixelRatio);
}

int ContactCell::indexOfIconInCellFrame(const QRect& cellFrame, const QPoint& click, const Contact* contact)
{
    if (!contact)
        return -1;
    // Only the icon squares hit: a click in a gap or beyond the last icon returns -1.
    for (quint64 i = 0; i < contact->numbersCount(); ++i)
        if (frameForIconAtIndex(i, cellFrame).contains(click))
            return int(i);
    return -1;
}

QRect ContactCell::textFrame(const QRect& frame) const
{
    return frame.adjusted(iconAreaWidth(), 0, 0, 0);
}

QSize ContactCell::cellSize(const QSize& textSize) const
{
    // The row is never shorter than one icon.
    return QSize(textSize.width() + iconAreaWidth(), std::max(textSize.height(), kIconWidth));
}

void ContactCell::logNonStandardType(const QString& numberType) const
{
    static const QStringList standard { QString(kNumberTypeHome), QString(kNumberTypeMobile),
        QString(kNumberTypeiPhone), QString(kNumberTypeWork) };
    // The four standard types return before any logging happens.
    if (standard.contains(numberType))
        return;
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceNonStandardNumberTypes),
        "non standard phone number type '%@' (contact %@ %@)", numberType, m_contact->name(),
        m_contact->organisation());
}

void ContactCell::drawWithFrame(QPainter* painter, const QRect& frame, const QString& text,
    const QColor& textColor, const QColor* background) const
{
    const QRect icons(frame.x(), frame.y(), iconAreaWidth(), frame.height());
    if (background)
        painter->fillRect(icons, *background);
    if (m_contact) {
        // Without a paint device the images are rendered at ratio 1.0.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const quint64 selected = m_contact->indexOfSelectedNumber();
        for (quint64 i = 0; i < m_contact->numbersCount(); ++i) {
            const QString type = m_contact->numberAtIndex(i)->numberType();
            logNonStandardType(type);
            // Only the number whose index equals indexOfSelectedNumber gets a "-selected" or
            // "-preselected" image.
            painter->drawPixmap(frameForIconAtIndex(i, frame),
                imageForNumberType(type, i == selected, m_isLocatedOnSelectedRow, ratio));
        }
    }
    if (text.isEmpty())
        return;
    // save and restore keep the pen change local to the text.
    painter->save();
    painter->setPen(textColor);
    // Insets the text by 2 points on each side; elidedText then cuts the text with an ellipsis at
    // that width.
    const QRect textArea = textFrame(frame).adjusted(2, 0, -2, 0);
    painter->drawText(textArea, Qt::AlignVCenter | Qt::AlignLeft,
        painter->fontMetrics().elidedText(text, Qt::ElideRight, textArea.width()));
    painter->restore();
}
