/*
 * Builds and runs the single telephony error window. displayErrorPanelWithError either reuses the
 * open controller, which replaces the texts and counts the error it replaces, or creates one whose
 * window() builds the dialog in loadWindow and fills it in awakeFromNib. The controller deletes
 * itself after OK or when the dialog finishes, and its destructor deletes the dialog, which owns
 * the fields, label and button box.
 */
#include "connections/KVTelephonyErrorPanelController.h"

#include "connections/ConnectionsTraceKeys.h"

#include "KVFoundation/KVLocalization.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {

QString panelText(const char* key, const char* english)
{
    return KVLocalized("Orvane", key, english);
}

QLineEdit* readOnlyField(QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setReadOnly(true);
    // Wide enough to show a useful part of a long response or request.
    field->setMinimumWidth(360);
    return field;
}

} // namespace

KVTelephonyErrorPanelController* KVTelephonyErrorPanelController::displayErrorPanelWithError(
    const QString& error, const QString& previousRequest)
{
    // The QPointer turns null once the controller is deleted, so after the window closes the next
    // error creates a fresh controller; an existing controller is reused only while its window is
    // visible.
    static QPointer<KVTelephonyErrorPanelController> s_open;
    if (s_open && s_open->m_window && s_open->m_window->isVisible()) {
        s_open->showNewerError(error, previousRequest);
        return s_open;
    }
    auto* controller = new KVTelephonyErrorPanelController(error, previousRequest);
    s_open = controller;
    QDialog* window = controller->window();
    window->adjustSize();
    // Centres on the primary screen's available area. Example: area 1920×1040 has centre
    // (960,520); a 400×200 window's rect centre is (199,99), so it moves to (761,421).
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        window->move(screen->availableGeometry().center() - window->rect().center());
    window->show();
    window->raise();
    window->activateWindow();
    return controller;
}

KVTelephonyErrorPanelController::KVTelephonyErrorPanelController(
    const QString& error, const QString& previousRequest, QObject* parent)
    : QObject(parent), m_error(error), m_previousRequest(previousRequest)
{ }

KVTelephonyErrorPanelController::~KVTelephonyErrorPanelController()
{
    // The QPointer is null if the dialog is already gone, and deleting null does nothing.
    delete m_window.data();
}

QDialog* KVTelephonyErrorPanelController::window()
{
    // Build and fill happen together only on the first call; later calls return the existing
    // dialog.
    if (!m_window) {
        loadWindow();
        awakeFromNib();
    }
    return m_window;
}

void KVTelephonyErrorPanelController::loadWindow()
{
    m_window = new QDialog();
    m_window->setObjectName(QStringLiteral("TelephonyErrorPanel"));
    m_window->setWindowTitle(panelText("TelephonyErrorPanel: Title", "Telephone System Error"));
    m_serverResponseField = readOnlyField(m_window);
    m_serverResponseField->setObjectName(QStringLiteral("serverResponseField"));
    m_previousRequestField = readOnlyField(m_window);
    m_previousRequestField->setObjectName(QStringLiteral("previousRequestField"));

    auto* form = new QFormLayout();
    form->addRow(
        panelText("TelephonyErrorPanel: Server response", "Server response:"), m_serverResponseField);
    form->addRow(
        panelText("TelephonyErrorPanel: Previous request", "Previous request:"), m_previousRequestField);
    m_earlierErrorsLabel = new QLabel(m_window);
    m_earlierErrorsLabel->setObjectName(QStringLiteral("earlierErrorsLabel"));
    // Plain text, so the localized count message is never read as rich text.
    m_earlierErrorsLabel->setTextFormat(Qt::PlainText);
    // Hidden until a second error arrives in showNewerError.
    m_earlierErrorsLabel->hide();
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, m_window);
    m_okButton = buttons->button(QDialogButtonBox::Ok);
    m_okButton->setText(panelText("TelephonyErrorPanel: OK", "OK"));
    auto* layout = new QVBoxLayout(m_window);
    layout->addLayout(form);
    layout->addWidget(m_earlierErrorsLabel);
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::accepted, this, &KVTelephonyErrorPanelController::doOK);
    // Closing the window any other way ends the controller too.
    connect(m_window, &QDialog::finished, this, [this] { deleteLater(); });
}

void KVTelephonyErrorPanelController::awakeFromNib()
{
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceStartup), "");
    // With a field missing, it logs and leaves the window unfilled instead of dereferencing null.
    if (!m_serverResponseField || !m_previousRequestField) {
        KVLog::logSelf(KV_SELF, true, KVLogCondition::always(), "Caught exception: %@ / %@",
            "NSInternalInconsistencyException", "the window's fields are missing");
        return;
    }
    m_serverResponseField->setText(m_error);
    m_previousRequestField->setText(m_previousRequest);
    // Cursor at the start, so a long text shows its beginning, not its end.
    m_serverResponseField->setCursorPosition(0);
    m_previousRequestField->setCursorPosition(0);
}

void KVTelephonyErrorPanelController::showNewerError(const QString& error, const QString& previousRequest)
{
    m_error = error;
    m_previousRequest = previousRequest;
    // Example: one error shown, two more arrive: the count reaches 2 and the label reads "2
    // earlier error messages, the newest is shown."
    ++m_earlierErrorCount;
    // Makes sure the dialog and label exist before the label is used below.
    window();
    awakeFromNib();
    m_earlierErrorsLabel->setText(kvFormat(panelText("TelephonyErrorPanel: Earlier errors",
                                                     "%d earlier error messages, the newest is shown."),
                                           m_earlierErrorCount));
    m_earlierErrorsLabel->show();
    m_window->raise();
}

void KVTelephonyErrorPanelController::doOK()
{
    if (m_window)
        m_window->close();
    // Deferred deletion: the controller goes once control returns to the event loop, after the
    // close has been handled.
    deleteLater();
}
