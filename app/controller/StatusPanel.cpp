/*
 * Creates the status window on the first open() and reuses it. Its label follows the controller's
 * statusChanged signal. Close events on the window are watched through eventFilter so that
 * "StatusWindowState" tracks whether the user left it open.
 */
#include "controller/StatusPanel.h"

#include "controller/AppController.h"

#include "KVFoundation/KVLocalization.h"
#include "KVFoundation/UserDefaults.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace {

const QString kStatusWindowState = QStringLiteral("StatusWindowState");

} // namespace

StatusPanel::StatusPanel(AppController* controller, UserDefaults& defaults, QObject* parent)
    : QObject(parent), m_controller(controller), m_defaults(defaults)
{
    // Connected before any window exists; updateText() does nothing until open() has made the
    // label.
    connect(m_controller, &AppController::statusChanged, this, &StatusPanel::updateText);
}

StatusPanel::~StatusPanel()
{
    // Taken down with the application: no close, so the stored state stays
    // as the user left it.
    if (m_window)
        m_window->removeEventFilter(this);
    // The window has no parent, so only this deletes it.
    delete m_window;
}

void StatusPanel::open()
{
    if (!m_window) {
        m_window = new QWidget(nullptr, Qt::Tool);
        m_window->setObjectName(QStringLiteral("StatusPanel"));
        m_window->setWindowTitle(KVLocalized("Orvane", "Orvane Status", "Orvane Status"));
        auto* layout = new QVBoxLayout(m_window);
        m_text = new QLabel(m_window);
        m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(m_text);
        m_window->installEventFilter(this);
    }
    updateText();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    // Stored on every open, also when the panel was already visible.
    m_defaults.setBool(true, kStatusWindowState);
}

void StatusPanel::updateText()
{
    if (m_text)
        m_text->setText(m_controller->userPresentableStatusString());
}

bool StatusPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && event->type() == QEvent::Close)
        m_defaults.setBool(false, kStatusWindowState);
    // The close is only observed, never blocked: the base filter lets it go on.
    return QObject::eventFilter(watched, event);
}
