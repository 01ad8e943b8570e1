#pragma once

// One contact line of a list: a row of small phone icons, one per number of
// the contact, with the selected number's icon highlighted, followed by the
// line's text (name, colon, number). The geometry is fixed in points (one
// point = one device-independent pixel): for n numbers the icon area is
// 3 x (n + 1) + 16 x n wide and icon i starts 3 x (i + 1) + 16 x i from the
// cell's left edge, vertically centred.
//
// Icon images are named "<type>-phone<state>": type home, mobile (also the
// iPhone type), work or other; state "-selected" for the selected number on
// the list's selected row, "-preselected" for it on any other row, empty for
// the other numbers.

#include "contacts/Contact.h"

#include <QPixmap>
#include <QRect>
#include <QString>

class QPainter;
class QPalette;

class ContactCell
{
public:
    static constexpr int kIconWidth = 16;
    static constexpr int kIconGap = 3;

    static int iconWidth() { return kIconWidth; }
    static int iconAreaWidth(quint64 numbersCount);
    static QRect frameForIconAtIndex(quint64 index, const QRect& cellFrame);
    // "work-phone-selected" and so on.
    static QString imageNameForNumberType(const QString& numberType, bool selectedNumber, bool onSelectedRow);
    // The image at the device pixel ratio (drawn from the bundled SVG).
    static QPixmap imageForNumberType(
        const QString& numberType, bool selectedNumber, bool onSelectedRow, qreal devicePixelRatio = 1.0);
    static QPixmap imageNamed(const QString& name, qreal devicePixelRatio = 1.0);
    // The number whose icon square holds the point, or -1 (also for a contact
    // without numbers or no contact).
    static int indexOfIconInCellFrame(const QRect& cellFrame, const QPoint& click, const Contact* contact);

    void setContact(const ContactPtr& contact) { m_contact = contact; }
    const ContactPtr& contact() const { return m_contact; }
    void setIsLocatedOnSelectedRow(bool onSelectedRow) { m_isLocatedOnSelectedRow = onSelectedRow; }
    bool isLocatedOnSelectedRow() const { return m_isLocatedOnSelectedRow; }
    int iconAreaWidth() const { return iconAreaWidth(m_contact ? m_contact->numbersCount() : 0); }

    // Icons over the optional background, then the text in the rest of the
    // frame in the given colour.
    void drawWithFrame(QPainter* painter, const QRect& frame, const QString& text, const QColor& textColor,
        const QColor* background = nullptr) const;
    // The text area of the frame (editing and selecting text use only it).
    QRect textFrame(const QRect& frame) const;
    QSize cellSize(const QSize& textSize) const;

private:
    void logNonStandardType(const QString& numberType) const;

    ContactPtr m_contact;
    bool m_isLocatedOnSelectedRow = false;
};
