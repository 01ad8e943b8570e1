/*
 * Builds the dial window's widgets and passes its window events on to a DialWindowDelegate. The
 * constructor puts two grid rows inside m_inputRows above the call history, and the history takes
 * all the extra height. Every handler checks m_delegate, so the window works without a delegate
 * and only reports events once one is set. Key presses in the input field reach the delegate
 * through the event filter installed on that field, and key presses elsewhere through
 * keyPressEvent. In both cases a delegate answer of true consumes the key.
 */
#include "dial/DialWindow.h"

#include "dial/ContactCell.h"
#include "dial/ContactTableView.h"
#include "dial/KVTextField.h"
#include "dial/PhoneIconView.h"

#include "KVFoundation/KVLocalization.h"

#include <QContextMenuEvent>
#include <QGridLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

DialWindow::DialWindow(QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_inputRows(new QWidget(this))
    , m_input(new KVTextField(m_inputRows))
    , m_disclosure(new QToolButton(m_inputRows))
    , m_callButton(new QPushButton(KVLocalized("Orvane", "Dial window: Call", "Call"), m_inputRows))
    , m_phoneIcon(new PhoneIconView(m_inputRows))
    , m_calledNumber(new QLabel(m_inputRows))
    , m_progress(new QProgressBar(m_inputRows))
    , m_history(new ContactTableView(this))
{
    // Closing this window does not count toward Qt's last-window-closed rule, so closing it never
    // quits the application.
    setAttribute(Qt::WA_QuitOnClose, false);
    // The window itself must be able to take focus: the controller focuses it after a call so that
    // later keys arrive in keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
    setObjectName(QStringLiteral("dialWindow"));

    // Checked = collapsed: the triangle points right while the history is hidden.
    QIcon triangle;
    // Both pixmap scales are added so the icon uses the sharper one on high-density screens. Off
    // (unchecked, expanded) shows the down triangle and On shows the right one.
    for (const qreal ratio : { 1.0, 2.0 }) {
        triangle.addPixmap(ContactCell::imageNamed(QStringLiteral("TriangleDown"), ratio), QIcon::Normal, QIcon::Off);
        triangle.addPixmap(ContactCell::imageNamed(QStringLiteral("TriangleRight"), ratio), QIcon::Normal, QIcon::On);
    }
    m_disclosure->setIcon(triangle);
    m_disclosure->setCheckable(true);
    m_disclosure->setAutoRaise(true);
    // The triangle's direction shows the state; no pressed-in frame around it.
    m_disclosure->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    // Clicking the triangle leaves keyboard focus where it was, usually in the input field.
    m_disclosure->setFocusPolicy(Qt::NoFocus);
    m_disclosure->setToolTip(KVLocalized("Orvane", "Dial window: call history tooltip", "Show or hide the call history"));

    m_input->setPlaceholderText(KVLocalized("Orvane", "Dial window: placeholder", "Name or number"));
    m_input->setClearButtonEnabled(true);
    // Key presses in the field reach eventFilter before the field handles them.
    m_input->installEventFilter(this);
    // Return does not press the Call button. Return goes to the delegate instead.
    m_callButton->setAutoDefault(false);
    m_callButton->setFocusPolicy(Qt::NoFocus);
    m_calledNumber->setTextFormat(Qt::PlainText);
    m_calledNumber->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A 0..0 range makes the bar an indeterminate busy indicator.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setMaximumSize(48, 8);
    QSizePolicy keepSpace = m_progress->sizePolicy();
    // The hidden indicator keeps its space, so showing or hiding it never shifts the called-number
    // label.
    keepSpace.setRetainSizeWhenHidden(true);
    m_progress->setSizePolicy(keepSpace);
    m_progress->hide();

    auto* rows = new QGridLayout(m_inputRows);
    rows->setContentsMargins(6, 6, 6, 4);
    rows->setHorizontalSpacing(4);
    rows->setVerticalSpacing(4);
    rows->addWidget(m_disclosure, 0, 0);
    rows->addWidget(m_input, 0, 1, 1, 2);
    rows->addWidget(m_callButton, 0, 3);
    rows->addWidget(m_phoneIcon, 1, 1, Qt::AlignLeft | Qt::AlignVCenter);
    rows->addWidget(m_calledNumber, 1, 2);
    rows->addWidget(m_progress, 1, 3, Qt::AlignCenter);
    // Column 2 absorbs extra width: the input field (columns 1-2) and the called number grow while
    // the icons and the button keep their size.
    rows->setColumnStretch(2, 1);

    m_history->setObjectName(QStringLiteral("calledContactsTableView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_inputRows);
    layout->addWidget(m_history, 1);
    // This must run after the grid is installed on m_inputRows, because collapsedContentHeight
    // reads that layout's size hint.
    m_inputRows->setFixedHeight(collapsedContentHeight());
    setTabOrder(m_input, m_phoneIcon);
    setTabOrder(m_phoneIcon, m_history);
}

int DialWindow::collapsedContentHeight() const
{
    // 69 points unless the desktop's font needs more room.
    return std::max(69, m_inputRows->layout()->sizeHint().height());
}

void DialWindow::setHistoryVisible(bool visible)
{
    m_history->setVisible(visible);
}

bool DialWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_input && event->type() == QEvent::KeyPress && m_delegate) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Shortcuts with Ctrl, Alt or Meta are returned unhandled, so the field and the menus
        // still get them.
        if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
            return false;
        // When the delegate answers true, the field never sees the key. For example, Down moves
        // the completion selection instead of the text cursor.
        return m_delegate->inputFieldKeyPressed(key->key());
    }
    return QWidget::eventFilter(watched, event);
}

void DialWindow::keyPressEvent(QKeyEvent* event)
{
    // Only Ctrl and Alt are excluded here; Meta still reaches the delegate. Keys the delegate
    // declines go on to the base class.
    if (m_delegate && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))
        && m_delegate->dialWindowKeyPressed(event->key()))
        return;
    QWidget::keyPressEvent(event);
}

void DialWindow::changeEvent(QEvent* event)
{
    // The base class runs first, so isActiveWindow and isMinimized already reflect the new state.
    QWidget::changeEvent(event);
    if (!m_delegate)
        return;
    if (event->type() == QEvent::ActivationChange)
        m_delegate->dialWindowActivationChanged(isActiveWindow());
    else if (event->type() == QEvent::WindowStateChange && isMinimized())
        m_delegate->dialWindowWillCloseOrMiniaturize();
}

void DialWindow::closeEvent(QCloseEvent* event)
{
    // The delegate is told before the base class accepts the event; the close itself is never
    // vetoed here.
    if (m_delegate)
        m_delegate->dialWindowWillCloseOrMiniaturize();
    QWidget::closeEvent(event);
}

void DialWindow::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    if (m_delegate)
        m_delegate->dialWindowDidMove();
}

void DialWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_delegate)
        m_delegate->dialWindowDidResize();
}

void DialWindow::contextMenuEvent(QContextMenuEvent* event)
{
    // The base class is not called. The delegate gets the global position for placing its own
    // menu.
    if (m_delegate)
        m_delegate->dialWindowContextMenu(event->globalPos());
}
