#include "dial/CompletionWindow.h"

#include "dial/ContactTableView.h"

#include <QVBoxLayout>

CompletionWindow::CompletionWindow(QWidget* dialWindow)
    : QWidget(dialWindow,
          Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
    , m_table(new ContactTableView(this))
{
    setObjectName(QStringLiteral("completionWindow"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_QuitOnClose, false);
    m_table->setObjectName(QStringLiteral("completionTableView"));
    m_table->setFocusPolicy(Qt::NoFocus);
    m_table->setFrameShape(QFrame::Box);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_table);
    // As low as its rows: one row is a short list, not a scroll area's
    // smallest default size.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    // Created off-screen and hidden; the controller places it.
    setGeometry(-200, -200, 100, 100);
}
