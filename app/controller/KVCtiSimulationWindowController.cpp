/*
 * Builds the simulation window on the first showWindow() and reuses it afterwards. The button and
 * Return in the field both pass the trimmed number to simulateInboundCall(). That method gets the
 * default connection from the callback and feeds it a delivered event, then a cleared event. It
 * then stores the number, which refills the field each time the window is shown.
 */
#include "controller/KVCtiSimulationWindowController.h"

#include "KVTelephony/KVTelephonyConnection.h"

#include "KVFoundation/KVLocalization.h"
#include "KVFoundation/KVLog.h"
#include "KVFoundation/UserDefaults.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

namespace {

const QString kLastSimulatedCallerID = QStringLiteral("LastSimulatedCallerID");

} // namespace

KVCtiSimulationWindowController::KVCtiSimulationWindowController(
    DefaultConnection defaultConnection, UserDefaults& defaults, QObject* parent)
    : QObject(parent), m_defaultConnection(std::move(defaultConnection)), m_defaults(defaults)
{ }

KVCtiSimulationWindowController::~KVCtiSimulationWindowController()
{
    // The window has no parent, so nothing else deletes it; the QPointer is null if it is already
    // gone.
    delete m_window;
}

void KVCtiSimulationWindowController::showWindow()
{
    if (!m_window) {
        m_window = new QWidget(nullptr, Qt::Dialog);
        m_window->setWindowTitle(KVLocalized("Orvane", "Simulate Inbound Call", "Simulate Inbound Call"));
        auto* layout = new QVBoxLayout(m_window);
        auto* description = new QLabel(
            KVLocalized("Orvane", "Simulated call description",
                "Plays an incoming call from this number on the default connection, as if the telephone "
                "system had signalled it, and clears it again."),
            m_window);
        description->setWordWrap(true);
        layout->addWidget(description);
        m_numberField = new QLineEdit(m_window);
        layout->addWidget(m_numberField);
        auto* button = new QPushButton(KVLocalized("Orvane", "Simulate", "Simulate"), m_window);
        button->setDefault(true);
        layout->addWidget(button);
        connect(button, &QPushButton::clicked, this,
            [this] { simulateInboundCall(m_numberField->text().trimmed()); });
        connect(m_numberField, &QLineEdit::returnPressed, this,
            [this] { simulateInboundCall(m_numberField->text().trimmed()); });
    }
    // Runs before show(), so a reopened window shows the last simulated number instead of text
    // left unsent.
    windowDidBecomeKey();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void KVCtiSimulationWindowController::windowDidBecomeKey()
{
    if (m_numberField)
        m_numberField->setText(m_defaults.stringForKey(kLastSimulatedCallerID));
}

bool KVCtiSimulationWindowController::simulateInboundCall(const QString& number)
{
    // Without a callback there is no connection either, and the call fails as with no default
    // line.
    KVTelephonyConnection* connection = m_defaultConnection ? m_defaultConnection() : nullptr;
    if (!connection) {
        KVLog::logSelf(
            KV_SELF, true, KVLogCondition::always(), "no default connection for the simulated call");
        return false;
    }
    const QString own = connection->internationalNumber();
    // The own number is both the alerting and the called device, so the typed number rings the
    // user's own line.
    connection->handleDeliveredCallWithAlertingDevice(own, number, own);
    connection->handleConnectionClearedForMonitoredDevice(own);
    // Stored only after a successful simulation; an empty number is simulated and stored as well.
    m_defaults.setString(number, kLastSimulatedCallerID);
    return true;
}
