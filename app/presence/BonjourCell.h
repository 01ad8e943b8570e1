#pragma once

// Draws one colleague of the Local Users window: the picture on the left,
// the name, and below it one entry per line that is in a call ("Called by
// Carla Diaz", "Calling", "Talking with ..."). A call ringing at the
// colleague that the user can pick up sits on a grey badge. Every text is
// drawn as plain text.

#include "contacts/Contact.h"
#include "presence/MarkerRect.h"

#include <QHash>
#include <QStyledItemDelegate>

class BonjourCell : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int kRowHeight = 38;
    // The contact of a row (Qt::UserRole) and its picture (Qt::DecorationRole).
    static constexpr int kContactRole = Qt::UserRole;

    explicit BonjourCell(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    struct Entry
    {
        QString text;
        bool canPickUp = false;
        RemoteCallInfo info;
    };
    // The line-state entries of a contact, in line order; an entry that
    // repeats an earlier one's state and party is left out.
    static QList<Entry> entries(const Contact& contact);
    static QString entryText(qint32 callState, const QString& partyName);

    // The badges drawn last, by the colleague's instance name.
    const QHash<QString, MarkerRect>& markers() const { return m_markers; }

private:
    void drawBadge(QPainter* painter, const QRect& rect, bool selected) const;

    mutable QHash<QString, MarkerRect> m_markers;
};
