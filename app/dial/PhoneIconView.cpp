/*
 * Shows the current contact's number icons through a ContactCell and lets the keyboard and mouse
 * choose which number is selected. Every path that selects a number changes the contact's selected
 * index, repaints and emits selectedNumberChanged. A double click also emits callRequested. Focus
 * drives the drawing: paintEvent tells the cell whether it counts as the selected row, so each
 * focus change must trigger a repaint.
 */
#include "dial/PhoneIconView.h"
#include "dial/DialTraceKeys.h"

#include "KVFoundation/KVLog.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

PhoneIconView::PhoneIconView(QWidget* parent) : QWidget(parent)
{
    // StrongFocus lets both Tab and a click give the view the focus; without the focus the arrow
    // keys never reach keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void PhoneIconView::setContact(const ContactPtr& contact)
{
    m_contactCell.setContact(contact);
    // The size hint depends on the contact's icon area, so the layout must ask for it again.
    updateGeometry();
    update();
}

QSize PhoneIconView::sizeHint() const
{
    // The width never drops below one icon with a gap on each side, so a contact with few or no
    // icons still reserves that room; the height is the icon width plus two pixels.
    return QSize(std::max(m_contactCell.iconAreaWidth(), ContactCell::kIconWidth + 2 * ContactCell::kIconGap),
        ContactCell::kIconWidth + 2);
}

void PhoneIconView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Set before every draw, because the cell's highlight style follows the focus.
    m_contactCell.setIsLocatedOnSelectedRow(hasFocus());
    m_contactCell.drawWithFrame(&painter, rect(), QString(), palette().color(QPalette::Text));
    if (hasFocus() && contact() && contact()->numbersCount() > 0) {
        // The icons say which number is selected; a thin ring says that the
        // arrow keys act here.
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
        // Shrunk by one pixel at the right and bottom so the one-pixel ring stays inside the
        // widget.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void PhoneIconView::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    // Repaint so the highlight style and the ring follow the focus.
    update();
}

void PhoneIconView::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}

void PhoneIconView::keyPressEvent(QKeyEvent* event)
{
    const bool left = event->key() == Qt::Key_Left;
    // Other keys, and any key when there is no contact, go to the base class so they can reach the
    // parent.
    if ((!left && event->key() != Qt::Key_Right) || !contact()) {
        QWidget::keyPressEvent(event);
        return;
    }
    if (left)
        contact()->selectNextNumberToLeft();
    else
        contact()->selectNextNumberToRight();
    update();
    Q_EMIT selectedNumberChanged();
}

bool PhoneIconView::selectIconUnder(const QPoint& point)
{
    // A negative index means the point is on no icon, or there is no contact.
    const int icon = ContactCell::indexOfIconInCellFrame(rect(), point, contact().get());
    if (icon < 0)
        return false;
    // The index is not negative here, so the unsigned cast keeps its value.
    contact()->setIndexOfSelectedNumber(quint64(icon));
    update();
    Q_EMIT selectedNumberChanged();
    return true;
}

void PhoneIconView::mousePressEvent(QMouseEvent* event)
{
    // The view takes the focus even when the click misses every icon, so the arrow keys work at
    // once.
    setFocus(Qt::MouseFocusReason);
    if (contact())
        selectIconUnder(event->position().toPoint());
}

void PhoneIconView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (!contact())
        return;
    // The call is requested whether or not the point hit an icon, with whichever number is then
    // selected.
    selectIconUnder(event->position().toPoint());
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceOutboundCalls), "double click");
    Q_EMIT callRequested(contact());
}
