/*
 * Sets up the application controller's status handling and its reaction to telephone-system
 * errors; the call events are handled in AppControllerCalls.cpp. The constructor fills in the
 * shared defaults and alert presenter when Parts leaves them out, and creates the coalescer that
 * hands held call starts back to handleStartOfCallOnConnection. Each status setter stores a flag
 * with its description and emits statusChanged. userPresentableStatusString joins the active
 * state, the connection description and the status hints. Error responses pass a prefix filter
 * read from the user defaults before they reach the error panel, and a refused login raises a
 * modal warning.
 */
#include "controller/AppController.h"
#include "controller/CallStartCoalescer.h"

#include "controller/ControllerTraceKeys.h"

#include "dial/ContactSearchController.h"

#include "KVTelephony/KVAlertPresenter.h"
#include "KVTelephony/KVTelephonyConnection.h"

#include "KVFoundation/KVLocalization.h"
#include "KVFoundation/KVLog.h"
#include "KVFoundation/NotificationCenter.h"
#include "KVFoundation/UserDefaults.h"

namespace {

const char* yesNo(bool value)
{
    return value ? "YES" : "NO";
}

} // namespace

AppController::AppController(const Parts& parts, QObject* parent) : QObject(parent), m_parts(parts)
{
    // Later code dereferences m_parts.defaults and m_parts.alerts without checking, so a Parts
    // without them gets the standard defaults and the shared alert presenter; every other part
    // stays optional and is checked where it is used.
    if (!m_parts.defaults)
        m_parts.defaults = &UserDefaults::standard();
    if (!m_parts.alerts)
        m_parts.alerts = KVAlertPresenter::shared();
    // Each start the coalescer lets go of takes the same path as a start that was never held.
    m_callStarts = new CallStartCoalescer(
        [this](const CallStartCoalescer::Start& start) {
            handleStartOfCallOnConnection(start.connection, start.alertingOrQueuedDevice, start.callingDevice,
                start.calledDevice, start.isQueued);
        },
        this);
}

AppController::~AppController()
{
    // The search observer's callback captures this, so it has to be removed before the controller
    // goes away.
    NotificationCenter::defaultCenter().removeObserver(this);
}

void AppController::observeSearchResults()
{
    NotificationCenter::defaultCenter().addObserver(this,
        QString(ContactSearchController::kPhoneNumberSearchResultsAvailableNotification), nullptr,
        [this](
            const KVNotification& notification) { newPhoneNumberSearchResultsAreAvailable(notification); });
}

QString AppController::applicationName() const
{
    return QStringLiteral("Orvane");
}

// --- status -------------------------------------------------------------------------

void AppController::setSettingsAreValidated(bool validated, const QString& description)
{
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceStatus), " aValue = %s, aDescription = %@",
        yesNo(validated), description);
    // Both status setters store and signal even when nothing changed, unlike setStatusHint.
    m_settingsAreValidated = validated;
    m_settingValidationStateDescription = description;
    Q_EMIT statusChanged();
}

void AppController::setActiveConnectionsAreConnected(bool connected, const QString& description)
{
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceStatus), " aValue = %s, aDescription = %@",
        yesNo(connected), description);
    m_activeConnectionsAreConnected = connected;
    m_activeConnectionStateDescription = description;
    Q_EMIT statusChanged();
}

QString AppController::userPresentableStatusString() const
{
    const QString state = isInitializedAndActive()
        ? KVLocalized("Orvane", "Status: app is active", "status: active")
        : KVLocalized("Orvane", "Status: app is not active", "status: not active");
    // The text reads, for example, the application name and "status: active", a blank line, the
    // localized heading with a colon, and the connection description on its own line.
    QString text = kvFormat(QStringLiteral("%@ %@\n\n%@:\n%@"), applicationName(), state,
        KVLocalized("Orvane", "Status: Telephone connections", "Telephone connections"),
        m_activeConnectionStateDescription);
    // Hints follow the QMap's key order, that is sorted by kind rather than by when they were set,
    // each after a blank line.
    for (const QString& hint : m_statusHints)
        text += QStringLiteral("\n\n") + hint;
    return text;
}

void AppController::setStatusHint(const QString& kind, const QString& text)
{
    // value() gives an empty string for an unknown kind, so clearing a kind that has no hint, or
    // setting the text it already has, emits nothing.
    if (m_statusHints.value(kind) == text)
        return;
    if (text.isEmpty())
        m_statusHints.remove(kind);
    else
        m_statusHints.insert(kind, text);
    Q_EMIT statusChanged();
}

// --- errors from the telephone system --------------------------------------------------

bool AppController::errorMessageIsSuppressed(const QString& message) const
{
    const QVariant value = m_parts.defaults->objectForKey(QStringLiteral("SuppressedErrorMessages"));
    QStringList prefixes;
    // The default may hold one prefix as a string or several as a list; a missing key gives an
    // empty list and suppresses nothing.
    if (value.typeId() == QMetaType::QString)
        prefixes << value.toString();
    else
        prefixes = value.toStringList();
    // A message is dropped when it begins with any listed prefix; an empty entry matches every
    // message.
    for (const QString& prefix : std::as_const(prefixes))
        if (message.startsWith(prefix))
            return true;
    return false;
}

void AppController::connectionReceivedError(const KVNotification& notification)
{
    const QString message = notification.userInfo.value(QStringLiteral("errorMessage")).toString();
    const QString request = notification.userInfo.value(QStringLiteral("request")).toString();
    if (errorMessageIsSuppressed(message))
        return;
    // Without an error panel the message is not shown at all.
    if (m_parts.errorPanel)
        m_parts.errorPanel(message, request);
}

void AppController::connectionLoginFailed(const KVNotification&)
{
    // Logged whatever trace keys are set.
    KVLog::logSelf(KV_SELF, true, KVLogCondition::always(), "Login to telephony server failed");
    KVAlert alert;
    alert.style = KVAlert::Style::Warning;
    alert.messageText = KVLocalized("Orvane", "Login failed", "Login failed");
    alert.informativeText = kvFormat(KVLocalized("Orvane", "%@ could not login to your telephony server",
                                         "%@ could not login to your telephony server"),
        applicationName());
    alert.buttonTitles << KVLocalized("Orvane", "Panel button: OK", "OK");
    // The connection retries by itself with the reconnect delays (a PBX that
    // refuses sessions while it restarts gets the line back without help) and
    // reports a refused login once per outage.
    m_parts.alerts->runModal(alert);
}
