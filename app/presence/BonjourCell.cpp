/*
 * Item delegate that paints one contact row. It draws the style's background, then the picture
 * scaled to the row height minus margins, then the elided name, then the line-state texts in a
 * smaller font. An entry whose call rings and can be diverted gets a three-piece badge. Its
 * rectangle is stored in m_markers under the contact's unique client ID, and that contact's stale
 * marker is removed on each paint. entries() supplies the texts from the contact's call infos, and
 * entryText() maps a state through the table below.
 */
#include "presence/BonjourCell.h"

#include "presence/BonjourContactBuilder.h"
#include "presence/PresenceTraceKeys.h"

#include "KVFoundation/KVLocalization.h"
#include "KVFoundation/KVLog.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>

namespace {

constexpr int kPictureMargin = 3;
constexpr int kTextGap = 6;
constexpr int kNameToEntries = 17;
constexpr int kEntryGap = 5;
// The line states are written a little smaller than the name (11 to 13 on
// the desktop the window was first drawn for).
constexpr double kEntryScale = 11.0 / 13.0;
constexpr double kBadgeOpacity = 0.3;
constexpr double kSelectedBadgeOpacity = 0.55;
constexpr int kBadgePadding = 6;

struct EntryTexts
{
    qint32 state;
    const char* withPartyKey;
    const char* withParty;
    const char* withoutPartyKey;
    const char* withoutParty;
};

// l10n-table Orvane
constexpr EntryTexts kEntryTexts[] = {
    { 1, "Line state: Called by %@", "Called by %@", "Line state: Called", "Called" },
    { 2, "Line state: Calling %@", "Calling %@", "Line state: Calling", "Calling" },
    { 3, "Line state: Talking with %@", "Talking with %@", "Line state: Talking", "Talking" },
    { 4, "Line state: Talking with %@", "Talking with %@", "Line state: Talking", "Talking" },
};

} // namespace

BonjourCell::BonjourCell(QObject* parent) : QStyledItemDelegate(parent)
{
}

QString BonjourCell::entryText(qint32 callState, const QString& partyName)
{
    // A state not in the table gives an empty text, and entries() leaves such entries out.
    for (const EntryTexts& texts : kEntryTexts) {
        if (texts.state != callState)
            continue;
        // An empty party name selects the variant without "%@".
        if (partyName.isEmpty())
            return KVLocalized("Orvane", texts.withoutPartyKey, texts.withoutParty);
        return KVLocalizedFormat("Orvane", texts.withPartyKey, texts.withParty, partyName);
    }
    return QString();
}

QList<BonjourCell::Entry> BonjourCell::entries(const Contact& contact)
{
    QList<Entry> result;
    QList<QPair<qint32, QString>> seen;
    // A QMap iterates in key order, which keeps the entries in line order.
    const QMap<QString, RemoteCallInfo> infos = contact.remoteCallInfos();
    for (const RemoteCallInfo& info : infos) {
        const QPair<qint32, QString> key { info.callState(), info.partyName() };
        // Deduplicates on the state and party pair, so two lines with the same state and party
        // give one entry.
        if (seen.contains(key))
            continue;
        seen << key;
        const QString text = entryText(info.callState(), info.partyName());
        if (!text.isEmpty())
            result << Entry { text, info.callState() == RemoteCallInfo::RingIn && info.canDivert(), info };
    }
    return result;
}

QSize BonjourCell::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Keeps the style's width but fixes the height at kRowHeight.
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(), kRowHeight);
}

void BonjourCell::drawBadge(QPainter* painter, const QRect& rect, bool selected) const
{
    // Static pixmaps are loaded once and shared by every paint.
    static const QPixmap left(QStringLiteral(":/presence/leftgrey.png"));
    static const QPixmap middle(QStringLiteral(":/presence/middlegrey.png"));
    static const QPixmap right(QStringLiteral(":/presence/rightgrey.png"));
    painter->save();
    painter->setOpacity(selected ? kSelectedBadgeOpacity : kBadgeOpacity);
    // Scales the cap to the badge height and keeps the left image's proportions. Example: a 10×20
    // image in a 16-pixel badge gives 8. qMax avoids dividing by zero for an image that failed to
    // load.
    const int capWidth = left.width() * rect.height() / qMax(1, left.height());
    painter->drawPixmap(QRect(rect.left(), rect.top(), capWidth, rect.height()), left);
    painter->drawPixmap(QRect(rect.left() + capWidth, rect.top(), rect.width() - 2 * capWidth, rect.height()), middle);
    // rect.right() is left + width − 1, hence the + 1.
    painter->drawPixmap(QRect(rect.right() + 1 - capWidth, rect.top(), capWidth, rect.height()), right);
    painter->restore();
}

void BonjourCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The row's background (selection, hover) as the style draws it; the
    // contents are drawn below.
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &background, painter, option.widget);

    const ContactPtr contact = index.data(kContactRole).value<ContactPtr>();
    // Without a contact, only the background is drawn and the event is traced.
    if (!contact) {
        KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTrace5289), "contact == 0; call stack: %@",
            QStringLiteral("(paint)"));
        return;
    }
    const bool selected = option.state & QStyle::State_Selected;
    painter->save();
    painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));

    // The picture, kept in proportion, 3 pixels from the top and bottom.
    const QImage photo = contact->photo().isNull() ? BonjourContactBuilder::noUserPicture() : contact->photo();
    // With a 38-pixel row this is 32.
    const int side = option.rect.height() - 2 * kPictureMargin;
    const QSize size = photo.size().scaled(side, side, Qt::KeepAspectRatio);
    // Centred vertically in the square and aligned left. Example: a 64×48 photo becomes 32×24,
    // placed 4 pixels lower.
    const QRect pictureRect(option.rect.left() + kPictureMargin, option.rect.top() + kPictureMargin
        + (side - size.height()) / 2, size.width(), size.height());
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(pictureRect, photo);

    // The text starts after the full square even when the picture is narrower.
    const int textLeft = option.rect.left() + kPictureMargin + side + kTextGap;
    const int textWidth = option.rect.right() - textLeft;
    QFont nameFont = option.font;
    const QFontMetrics nameMetrics(nameFont);
    const int nameBaseline = option.rect.top() + kPictureMargin + nameMetrics.ascent();
    painter->setFont(nameFont);
    painter->drawText(QPoint(textLeft, nameBaseline), nameMetrics.elidedText(contact->name(), Qt::ElideRight, textWidth));

    QFont entryFont = option.font;
    // pointSizeF() is not positive when the font is set in pixels, and then the entries keep the
    // name's size.
    if (option.font.pointSizeF() > 0)
        entryFont.setPointSizeF(option.font.pointSizeF() * kEntryScale);
    const QFontMetrics entryMetrics(entryFont);
    painter->setFont(entryFont);
    int x = textLeft;
    const int baseline = nameBaseline + kNameToEntries;
    // Removing first ensures that a contact whose call no longer rings loses its marker. insert
    // replaces, so only the last badge drawn for a contact stays.
    m_markers.remove(contact->uniqueClientID());
    for (const Entry& entry : entries(*contact)) {
        const int width = entryMetrics.horizontalAdvance(entry.text);
        const int badgePadding = entry.canPickUp ? kBadgePadding : 0;
        if (entry.canPickUp) {
            // The badge reaches one pixel above the ascent and is the text width plus 6 pixels of
            // padding on each side.
            const QRect badge(x, baseline - entryMetrics.ascent() - 1, width + 2 * badgePadding,
                entryMetrics.height() + 1);
            drawBadge(painter, badge, selected);
            m_markers.insert(contact->uniqueClientID(), MarkerRect(badge, entry.info));
        }
        painter->drawText(QPoint(x + badgePadding, baseline), entry.text);
        // The next entry starts after the badge width, or the bare text width, plus the gap.
        x += width + 2 * badgePadding + kEntryGap;
    }
    painter->restore();
}
