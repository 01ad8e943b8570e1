// Settings, states, the call state and the reconnect policy of a connection.
#include "KVTelephony/KVTelephonyConnection.h"

#include "KVTelephony/KVAlertPresenter.h"
#include "KVTelephony/KVClassRegistry.h"
#include "KVTelephony/KVOrvanePlugin.h"
#include "KVTelephony/KVTelephonyConnectionDelegate.h"
#include "KVTelephony/KVTelephonyConnectionManager.h"
#include "KVTelephony/KVTelephonyConnectionState.h"
#include "KVTelephony/KVTimerSource.h"
#include "KVTelephonyTraceKeys_p.h"

#include "KVFoundation/KVLocalization.h"
#include "KVFoundation/KVLog.h"
#include "KVFoundation/KVMainThread.h"
#include "KVFoundation/KVValues.h"
#include "KVFoundation/UserDefaults.h"

#include <algorithm>

namespace {

// Configuration keys. The two state names are class names looked up in KVClassRegistry.
const QString kIsActive = QStringLiteral("isActive");
const QString kIsDefault = QStringLiteral("isDefault");
const QString kName = QStringLiteral("name");
const QString kIdleState = QStringLiteral("KVTelephonyConnectionStateIdle");
const QString kFailedState = QStringLiteral("KVTelephonyConnectionStateFailed");
const QString kLocalNumberLengthLimit = QStringLiteral("LocalNumberLengthLimit");

} // namespace

KVTelephonyConnection::KVTelephonyConnection(const QVariantMap& configuration, KVOrvanePlugin* plugin, QObject* parent)
    : QObject(parent), m_configuration(configuration), m_plugin(plugin), m_numberConverter(this)
{
    KVLog::logSelf(KV_SELF, true, KVLogCondition::anyTraceKeyOf({kTraceTelephonyConnections}), "%@, %@",
                   KV::stringForKey(configuration, kName), plugin);
    // For example, isDefault true with isActive false becomes isDefault false. Only the
    // configuration's isActive counts here, not the ActiveConnections preference.
    if (KV::boolForKey(m_configuration, kIsDefault) && !KV::boolForKey(m_configuration, kIsActive))
        m_configuration.insert(kIsDefault, false);
    // Must come before the first state change, which makes state objects by class name from the
    // registry.
    KVTelephonyConnectionState::registerBuiltInStates();
    setConnectionStateToStateWithName(kIdleState);
    setCallState(KVCallStateNone);
    m_requiresConfigurationChange = false;
    m_unsuccessfulConnectionAttempts = 0;
}

KVTelephonyConnection::~KVTelephonyConnection() = default;

KVAlertPresenter* KVTelephonyConnection::alertPresenter() const
{
    return m_alertPresenter ? m_alertPresenter : KVAlertPresenter::shared();
}

KVTimerSource* KVTelephonyConnection::timerSource() const
{
    return m_timerSource ? m_timerSource : KVTimerSource::mainRunLoop();
}

// --- configuration -----------------------------------------------------------

QVariantMap KVTelephonyConnection::configuration() const
{
    // A read/write lock guards the configuration so other threads can read it. Callers get copies.
    QReadLocker locker(&m_configurationLock);
    return m_configuration;
}

void KVTelephonyConnection::setConfiguration(const QVariantMap& configuration)
{
    QWriteLocker locker(&m_configurationLock);
    m_configuration = configuration;
}

QVariant KVTelephonyConnection::configurationValue(const QString& key) const
{
    QReadLocker locker(&m_configurationLock);
    return m_configuration.value(key);
}

void KVTelephonyConnection::setConfigurationValue(const QString& key, const QVariant& value)
{
    QWriteLocker locker(&m_configurationLock);
    // An invalid value removes the key.
    if (value.isValid())
        m_configuration.insert(key, value);
    else
        m_configuration.remove(key);
}

void KVTelephonyConnection::updateDisplayConfiguration()
{
    setDisplayConfiguration(configuration());
}

void KVTelephonyConnection::updateConfigurationFromDisplayConfiguration()
{
    // Nothing is copied back until a display configuration exists.
    if (m_hasDisplayConfiguration)
        setConfiguration(m_displayConfiguration);
}

void KVTelephonyConnection::updateConfigurationWith(const QVariantMap& configuration)
{
    // The delegate is called on the main thread while this thread waits. Without a delegate
    // nothing happens.
    KVMainThread::invokeAndWait([this, configuration]() {
        if (m_delegate)
            m_delegate->updateDescriptionOfConnectionWithID(connectionID(), configuration);
    });
}

QString KVTelephonyConnection::stringValue(const QString& key) const
{
    QReadLocker locker(&m_configurationLock);
    const auto it = m_configuration.constFind(key);
    // A missing key gives a null string. Present values of any type go through KV::stringForKey.
    if (it == m_configuration.constEnd())
        return QString();
    return KV::stringForKey(m_configuration, key);
}

bool KVTelephonyConnection::boolValue(const QString& key) const
{
    QReadLocker locker(&m_configurationLock);
    return KV::boolForKey(m_configuration, key);
}

QString KVTelephonyConnection::name() const
{
    return stringValue(kName);
}

void KVTelephonyConnection::setName(const QString& name)
{
    QWriteLocker locker(&m_configurationLock);
    const QVariant current = m_configuration.value(kName);
    // Rewrites the name when it is missing, differs, or is stored as a type other than QString.
    // For example, a stored integer 5 with name "5" is rewritten as a string.
    if (!current.isValid() || current.toString() != name || current.typeId() != QMetaType::QString)
        m_configuration.insert(kName, name);
}

QString KVTelephonyConnection::connectionID() const { return stringValue(QStringLiteral("connectionID")); }
QString KVTelephonyConnection::server() const { return stringValue(QStringLiteral("server")); }
QString KVTelephonyConnection::port() const { return stringValue(QStringLiteral("port")); }
QString KVTelephonyConnection::username() const { return stringValue(QStringLiteral("username")); }
QString KVTelephonyConnection::password() const { return stringValue(QStringLiteral("password")); }
QString KVTelephonyConnection::countryCode() const { return stringValue(QStringLiteral("countryCode")); }
QString KVTelephonyConnection::areaCode() const { return stringValue(QStringLiteral("areaCode")); }
// Reads the companyCode key.
QString KVTelephonyConnection::phoneLineNumber() const { return stringValue(QStringLiteral("companyCode")); }
// Reads the deviceCode key.
QString KVTelephonyConnection::extensionNumber() const { return stringValue(QStringLiteral("deviceCode")); }
QString KVTelephonyConnection::internationalDialPrefix() const { return stringValue(QStringLiteral("internationalCallPrefix")); }
QString KVTelephonyConnection::longDistanceDialPrefix() const { return stringValue(QStringLiteral("longDistanceCallPrefix")); }
QString KVTelephonyConnection::localDialPrefix() const { return stringValue(QStringLiteral("localCallPrefix")); }
QString KVTelephonyConnection::ringTonePath() const { return stringValue(QStringLiteral("ringTonePath")); }
bool KVTelephonyConnection::usesRingTone() const { return boolValue(QStringLiteral("usesRingTone")); }

bool KVTelephonyConnection::useInternationalDialingForAllExternalCalls() const
{
    return boolValue(QStringLiteral("useInternationalDialingForAllExternalCalls"));
}

bool KVTelephonyConnection::useLongDistanceDialingForAllExternalCalls() const
{
    // Reads the alwaysDialAreaCode key.
    return boolValue(QStringLiteral("alwaysDialAreaCode"));
}

quint16 KVTelephonyConnection::portNumber() const
{
    const QString text = port().trimmed();
    bool ok = false;
    const uint value = text.toUInt(&ok, 10);
    // For example, " 5060 " gives 5060, while "0", "70000" and "abc" each give 0.
    return ok && value > 0 && value <= 65535 ? quint16(value) : 0;
}

bool KVTelephonyConnection::expandInternalNumbersForLookup() const
{
    const QString key = QStringLiteral("DoNotExpandInternalNumbersForLookup");
    const QVariant configured = configurationValue(key);
    // The configuration overrides the preference. Both store the negated flag, and when neither is
    // set, expansion is on.
    if (configured.isValid())
        return !KV::boolValue(configured);
    const QVariant preference = UserDefaults::standard().objectForKey(key);
    if (preference.isValid())
        return !KV::boolValue(preference);
    return true;
}

KVTelephonyNumberFormat KVTelephonyConnection::expectedFormatInAmbiguousCases() const
{
    // The expected format is tried first, then the standard one. With neither set the result is
    // Unspecified.
    QVariant value = configurationValue(QStringLiteral("expectedNumberSignallingFormat"));
    if (!value.isValid())
        value = configurationValue(QStringLiteral("standardNumberSignallingFormat"));
    if (!value.isValid()) {
        KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKeyThreshold(kTraceNumberConversion, 5), "(01) ->%@",
                       KVTelephonyNumberConverter::descriptionOfNumberFormat(KVTelephonyNumberFormat_Unspecified));
        return KVTelephonyNumberFormat_Unspecified;
    }
    const KVTelephonyNumberFormat format = KVTelephonyNumberConverter::numberFormatForIntegerValue(KV::intValue(value));
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKeyThreshold(kTraceNumberConversion, 5), "(02) ->%@",
                   KVTelephonyNumberConverter::descriptionOfNumberFormat(format));
    return format;
}

quint32 KVTelephonyConnection::internalNumberLengthLimit() const
{
    // A snapshot taken under the lock is handed to the static helper.
    const QVariantMap snapshot = configuration();
    return internalNumberLengthLimitForConnectionDescription(&snapshot);
}

quint32 KVTelephonyConnection::internalNumberLengthLimitForConnectionDescription(const QVariantMap* description)
{
    qint32 limit = 0;
    const auto it = description ? description->constFind(kLocalNumberLengthLimit) : QVariantMap::const_iterator();
    // A configured key wins even if its value converts to 0. Without the key, or with a null
    // description, the preference is used. Anything below 1 gives 0: for example, -3 gives 0 and 7
    // gives 7.
    if (description && it != description->constEnd()) {
        limit = KV::intValue(*it);
    } else {
        const QVariant preference = UserDefaults::standard().objectForKey(kLocalNumberLengthLimit);
        if (preference.isValid())
            limit = KV::intValue(preference);
    }
    return limit < 1 ? 0u : quint32(limit);
}

// --- active and default -------------------------------------------------------

bool KVTelephonyConnection::isActive() const
{
    const QString key = QStringLiteral("ActiveConnections");
    const QVariant active = UserDefaults::standard().objectForKey(key);
    // Whenever the ActiveConnections preference exists, membership of this name in it decides, and
    // the configuration's isActive is ignored.
    if (active.isValid())
        return UserDefaults::standard().stringArrayForKey(key).contains(name());
    return boolValue(kIsActive);
}

void KVTelephonyConnection::setIsActive(bool active)
{
    setConfigurationValue(kIsActive, active);
    if (active)
        return;
    // Deactivating also clears the default flag. setIsDefault(false) passes its own isActive
    // check.
    if (boolValue(kIsDefault))
        KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceTelephonyConnections),
                       "Connection %@ is not active and will cease to be the default connection", description());
    setIsDefault(false);
}

bool KVTelephonyConnection::isDefault()
{
    if (!boolValue(kIsDefault))
        return false;
    // Not const, because a default flag found on an inactive connection is cleared here.
    if (isActive())
        return true;
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceTelephonyConnections),
                   "Connection %@ is not active and will cease to be the default connection", description());
    setIsDefault(false);
    return false;
}

void KVTelephonyConnection::setIsDefault(bool flag)
{
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceTelephonyConnections),
                   "Connection %@ shall be set %@to be the default connection", description(),
                   flag ? "" : "not ");
    // Only an active connection can become the default. The display configuration follows when it
    // exists, so the panel shows the change.
    if (flag && !isActive()) {
        KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceTelephonyConnections),
                       "Connection %@ is inactive and cannot become the default connection", description());
        return;
    }
    setConfigurationValue(kIsDefault, flag);
    if (m_hasDisplayConfiguration)
        m_displayConfiguration.insert(kIsDefault, flag);
}

QString KVTelephonyConnection::connectionNumber()
{
    // An empty number is replaced on first read, and the replacement is kept.
    if (m_connectionNumber.isEmpty())
        m_connectionNumber = QStringLiteral("9999");
    return m_connectionNumber;
}

// --- connection state ------------------------------------------------------------

bool KVTelephonyConnection::isConnecting() const
{
    return m_connectionState && m_connectionState->isConnecting();
}

bool KVTelephonyConnection::isConnected() const
{
    return m_connectionState && m_connectionState->isConnected();
}

KVTelephonyConnectionState* KVTelephonyConnection::stateObjectWithName(const QString& stateName)
{
    // State objects are made once per name and cached per connection. Each is parented to this
    // connection and linked back to it.
    if (KVTelephonyConnectionState* cached = m_connectionStates.value(stateName))
        return cached;
    if (!KVClassRegistry::hasClass(stateName)) {
        KVLog::logWithFormat("************** Unknown connection state '%@'", stateName);
        return nullptr;
    }
    QObject* object = KVClassRegistry::create(stateName);
    auto* state = qobject_cast<KVTelephonyConnectionState*>(object);
    // An object that is not a connection state, or a factory that made nothing, is deleted and
    // yields null.
    if (!state) {
        delete object;
        KVLog::logWithFormat("************** Connection state '%@' is not a valid state", stateName);
        return nullptr;
    }
    state->setParent(this);
    state->setTelephonyConnection(this);
    m_connectionStates.insert(stateName, state);
    return state;
}

void KVTelephonyConnection::setConnectionStateToStateWithName(const QString& stateName)
{
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceCallState), "(%@), new state=%@", name(), stateName);
    KVTelephonyConnectionState* state = stateObjectWithName(stateName);
    // An unknown or invalid state name falls back to the Idle state.
    if (!state) {
        KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceCallState),
                       "(%@), using KVTelephonyConnectionStateIdle instead of nil", name());
        state = stateObjectWithName(kIdleState);
    }
    if (state != m_connectionState)
        m_connectionState = state;
    // Every state except Failed cancels a pending reconnect. For example, reaching Ready after a
    // manual connect stops a scheduled retry.
    if (stateName != kFailedState)
        cancelPendingReconnect();
    if (m_manager)
        m_manager->updateConnectionsState();
}

// --- call state ------------------------------------------------------------------

void KVTelephonyConnection::setCallState(qint32 callState)
{
    m_callState = callState;
    // The change handler runs even when the value did not change.
    handleChangeOfConnectionCallState();
}

bool KVTelephonyConnection::hasCall() const
{
    // Only Alerting, Initiated and Connected count as a call.
    const bool result = m_callState == KVCallStateAlerting || m_callState == KVCallStateInitiated ||
                        m_callState == KVCallStateConnected;
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceCallState),
                   result ? "theCallState=%d, returning YES" : "theCallState=%d, returning NO", m_callState);
    return result;
}

// --- building and reconnecting ---------------------------------------------------

void KVTelephonyConnection::buildConnection()
{
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceTelephonyConnections), "(%@) - building connection",
                   name());
    // canConnect is evaluated last, so missing settings are logged only when the other conditions
    // already hold.
    if (isActive() && !isConnecting() && shouldAutoConnect() && canConnect())
        connectTelephonyConnection();
}

bool KVTelephonyConnection::canConnect()
{
    const std::optional<QStringList> missing = missingMandatoryConnectionSettings();
    // No list at all means the connection cannot connect, and nothing is logged.
    if (!missing)
        return false;
    if (missing->isEmpty())
        return true;
    if (missing->size() == 1) {
        KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceTelephonyConnections),
                       "(%@) cannot connect. Missing mandatory connection setting: %@", name(), missing->first());
        return false;
    }
    QStringList sorted = *missing;
    // The missing names are sorted case-insensitively so the log line is stable.
    std::sort(sorted.begin(), sorted.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceTelephonyConnections),
                   "(%@) cannot connect. Missing mandatory connection settings: %@", name(),
                   sorted.join(QStringLiteral(", ")));
    return false;
}

void KVTelephonyConnection::connectionSucceeded()
{
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceTelephonyConnections),
                   "(%@) connection has been built", name());
    // Entering Ready also cancels any pending reconnect. The problem text and the failure count
    // are reset before observers are told.
    setConnectionStateToStateWithName(QStringLiteral("KVTelephonyConnectionStateReady"));
    setRequiresConfigurationChange(false);
    m_unsuccessfulConnectionAttempts = 0;
    NotificationCenter::defaultCenter().post(QString(KVTelephonyConnectionConnectedSuccessfullyNotification), this);
}

double KVTelephonyConnection::reconnectDelayForAttempt(qint64 attempt)
{
    struct Step
    {
        qint64 upTo;
        double seconds;
    };
    // Each step covers attempts up to its bound: 1–2 wait 0.25 s, 3–5 wait 0.5 s, 6–9 wait 2 s,
    // 10–14 wait 10 s, 15–18 wait 60 s. Attempts from 19 on wait 300 s, and attempts of 0 or below
    // wait 0.25 s.
    static constexpr Step kSteps[] = {{2, 0.25}, {5, 0.5}, {9, 2.0}, {14, 10.0}, {18, 60.0}};
    for (const Step& step : kSteps) {
        if (attempt <= step.upTo)
            return step.seconds;
    }
    return 300.0;
}

void KVTelephonyConnection::setRequiresConfigurationChange(bool flag)
{
    m_requiresConfigurationChange = flag;
    // Clearing the flag also drops the problem text. setConfigurationProblem sets both.
    if (!flag)
        m_configurationProblem.clear();
}

void KVTelephonyConnection::setConfigurationProblem(const QString& problem)
{
    m_requiresConfigurationChange = true;
    m_configurationProblem = problem;
}

void KVTelephonyConnection::connectionFailed()
{
    const KVLogCondition trace = KVLogCondition::traceKey(kTraceTelephonyConnections);
    KVLog::logSelf(KV_SELF, true, trace, "(%@) connection building failed", name());
    // Entering Failed is the one state change that leaves a pending reconnect in place.
    setConnectionStateToStateWithName(kFailedState);
    // A connection deactivated meanwhile resets its counters and is not retried.
    if (!isActive()) {
        KVLog::logSelf(KV_SELF, true, trace,
                       "(%@) connection has been deactivated in the meantime - reconnect attempts will not be made",
                       name());
        setRequiresConfigurationChange(false);
        m_unsuccessfulConnectionAttempts = 0;
        return;
    }
    // A connection that needs a configuration change shows an alert instead of retrying, and its
    // failure count is left unchanged.
    if (m_requiresConfigurationChange) {
        KVLog::logSelf(KV_SELF, true, trace,
                       "(%@) connection fails with the current settings - reconnect attempts will not be made. "
                       "Please review the configuration.",
                       name());
        showConfigurationAlert();
        return;
    }
    // For example, the third failure in a row schedules attempt 3 after 0.5 s.
    const qint64 attempt = ++m_unsuccessfulConnectionAttempts;
    // Scheduled before the notification: an observer that starts an attempt
    // of its own then cancels this one instead of running beside it.
    scheduleReconnect(attempt);
    NotificationCenter::defaultCenter().post(QString(KVTelephonyConnectionConnectFailedNotification), this);
}

void KVTelephonyConnection::showConfigurationAlert()
{
    const QString advice = KVLocalized("KVTelephony", "Please check the error log and review your configuration.",
                                       "Please check the error log and review your configuration.");
    KVAlert alert;
    alert.style = KVAlert::Style::Warning;
    alert.messageText = KVLocalizedFormat("KVTelephony", "%@: Connection failed", "%@: Connection failed", name());
    alert.informativeText = m_configurationProblem.isEmpty() ? advice : m_configurationProblem + u' ' + advice;
    alert.buttonTitles = {KVLocalized("KVTelephony", "Panel button: OK", "OK")};
    alertPresenter()->runModal(alert);
}

void KVTelephonyConnection::scheduleReconnect(qint64 attempt)
{
    // Each schedule, and each cancel that finds a reconnect pending, bumps the generation. A timer
    // that fires with an older value returns without connecting.
    const quint64 generation = ++m_reconnectGeneration;
    m_reconnectPending = true;
    // The connection itself is the timer's context.
    timerSource()->scheduleAfterDelay(reconnectDelayForAttempt(attempt), this, [this, attempt, generation]() {
        if (generation != m_reconnectGeneration) {
            KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceTelephonyConnections),
                           "(%@) - delayed attempt #%@ was superseded", name(), attempt);
            return;
        }
        // Cleared before connecting, so a failure inside connectTelephonyConnection can schedule
        // the next attempt.
        m_reconnectPending = false;
        connectTelephonyConnectionInAttemptNumber(attempt);
    });
}

void KVTelephonyConnection::cancelPendingReconnect()
{
    if (!m_reconnectPending)
        return;
    ++m_reconnectGeneration;
    m_reconnectPending = false;
}

void KVTelephonyConnection::connectTelephonyConnectionInAttemptNumber(qint64 attempt)
{
    // Checked again because a configuration problem may have been reported after the attempt was
    // scheduled.
    if (m_requiresConfigurationChange) {
        KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceTelephonyConnections),
                       "(%@) Requires configuration change - will not reconnect", name());
        return;
    }
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceTelephonyConnections), "(%@) - delayed attempt #%@",
                   name(), attempt);
    connectTelephonyConnection();
}
