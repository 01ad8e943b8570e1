/*
 * Decides what the caller-ID window and the connection-status panel show, and when. Caller
 * information arrives as a dictionary, or as a contact turned into one, and gets the application
 * icon when it has no picture. It then goes to the single caller-ID window, which is created on
 * first use, and the callerInformationShown signal passes it on (makeDesktopArbiter wires that
 * signal to a desktop notifier). Connection events update one record per connection id in
 * m_connectionDicts. Failures and closes first wait in a grace period on a shared timer, after
 * which updateConnectionStateDisplay builds the panel text from the records whose state changed
 * since it was last shown. A second timer ends each display period by raising a flag that the next
 * update consumes before it compares states.
 */
#include "display/KVGhostWindowArbiter.h"

#include "display/DisplayTraceKeys.h"
#include "display/KVApplicationActivity.h"
#include "display/KVCallerDesktopNotifier.h"
#include "display/KVDisplayDefaults.h"
#include "display/KVGhostTimerSource.h"
#include "display/KVGhostWidgetFactory.h"

#include "KVFoundation/KVLocalization.h"
#include "KVFoundation/KVLog.h"

#include <QGuiApplication>
#include <QIcon>

#include <algorithm>

namespace {

const QString kUid = QStringLiteral("uid");
const QString kImage = QStringLiteral("image");

// Holds one localization key and English fallback per display type. The grace-period rows (2 and
// 4) repeat the texts of Failed and Closed, so a line built while a record is still in grace reads
// the same as it will after promotion.
struct StateText
{
    const char* key;
    const char* english;
};

// Indexed by ConnectionStateDisplayType.
// l10n-table Orvane
const StateText kStateTexts[] = {
    {"Status: Connection unknown", "has an unknown status."},
    {"Status: Connection connected", "is connected."},
    {"Status: Connection failed", "could not be connected."},
    {"Status: Connection failed", "could not be connected."},
    {"Status: Connection closed", "is no longer connected."},
    {"Status: Connection closed", "is no longer connected."},
};

// True for the two states in which a failure or close is held back until the shared grace timer
// fires.
bool isGracePeriodType(int type)
{
    return type == KVGhostWindowArbiter::ConnectionStateFailedInGracePeriod
        || type == KVGhostWindowArbiter::ConnectionStateClosedInGracePeriod;
}

// The type a grace-period type turns into once it is to be shown.
int shownType(int type)
{
    if (type == KVGhostWindowArbiter::ConnectionStateFailedInGracePeriod)
        return KVGhostWindowArbiter::ConnectionStateFailed;
    if (type == KVGhostWindowArbiter::ConnectionStateClosedInGracePeriod)
        return KVGhostWindowArbiter::ConnectionStateClosed;
    // Types 0, 1, 3 and 5 are already showable and pass through unchanged.
    return type;
}

} // namespace

namespace {

// A process-wide pointer that owns nothing, so whoever installs it must keep the object alive.
KVGhostWindowArbiter* s_arbiter = nullptr;

} // namespace

KVGhostWindowArbiter* KVGhostWindowArbiter::arbiter()
{
    return s_arbiter;
}

void KVGhostWindowArbiter::setArbiter(KVGhostWindowArbiter* arbiter)
{
    // Only stores the pointer; passing null uninstalls it.
    s_arbiter = arbiter;
}

std::unique_ptr<KVGhostWindowArbiter> KVGhostWindowArbiter::makeDesktopArbiter(
    KVGhostWidgetFactory& widgets, UserDefaults& defaults)
{
    // The widget factory serves as the window factory, and is combined with Qt timers and the
    // desktop's activity source.
    auto made = std::make_unique<KVGhostWindowArbiter>(
        widgets, KVGhostTimerSource::qtTimers(), KVApplicationActivity::desktop(), defaults);
    KVGhostWindowArbiter* shown = made.get();
    // The factory and the notifier get the configured connection count through the arbiter, so
    // each query counts the provider's current list rather than a number fixed here.
    widgets.setConfiguredConnectionCount([shown] { return int(shown->connections().size()); });
    auto* notifier = new KVCallerDesktopNotifier(defaults, shown);
    notifier->setConfiguredConnectionCount([shown] { return int(shown->connections().size()); });
    // Every caller information the arbiter shows, and every ended call, is forwarded to the
    // notifier.
    connect(shown, &KVGhostWindowArbiter::callerInformationShown, notifier,
            &KVCallerDesktopNotifier::postNotificationForCallerInformation);
    connect(shown, &KVGhostWindowArbiter::callEnded, notifier, &KVCallerDesktopNotifier::callEndedOnLine);
    return made;
}

KVGhostWindowArbiter::KVGhostWindowArbiter(KVGhostWindowFactory& windows, KVGhostTimerSource& timers,
                                           KVApplicationActivity& activity, UserDefaults& defaults, QObject* parent)
    : QObject(parent),
      m_windows(windows),
      m_activity(activity),
      m_defaults(defaults),
      m_connectionListProvider([] { return QList<KVDisplayedConnection>(); })
{
    // Both timers call back into this object: the display timer only raises the clear flag, and
    // the grace timer promotes held-back failures and closes.
    m_connectionStateDisplayTimer = timers.createTimer([this] { clearConnectionStateDisplayInformationTimerHasExpired(); });
    m_failedOrClosedGracePeriodTimer = timers.createTimer([this] { connectionFailedOrClosedGracePeriodHasExpired(); });
    // Becoming active redraws the panel, because updates are skipped while the application is
    // inactive; resigning stops the display timer.
    connect(&m_activity, &KVApplicationActivity::becameActive, this, &KVGhostWindowArbiter::applicationDidBecomeActive);
    connect(&m_activity, &KVApplicationActivity::resignedActive, this,
            &KVGhostWindowArbiter::applicationDidResignActive);
}

KVGhostWindowArbiter::~KVGhostWindowArbiter() = default;

void KVGhostWindowArbiter::setConnectionListProvider(std::function<QList<KVDisplayedConnection>()> provider)
{
    // An empty function is replaced by one that yields an empty list, so connections() can call
    // the provider without a check.
    m_connectionListProvider = provider ? std::move(provider) : [] { return QList<KVDisplayedConnection>(); };
}

QList<KVDisplayedConnection> KVGhostWindowArbiter::connections() const
{
    return m_connectionListProvider();
}

void KVGhostWindowArbiter::setApplicationIcon(const QImage& icon)
{
    m_applicationIcon = icon;
}

QImage KVGhostWindowArbiter::applicationIcon() const
{
    // The order of preference is the icon set through setApplicationIcon, then the window icon,
    // then the theme icon, rendered at 128 by 128. Without any of them the result is an empty
    // QImage.
    if (!m_applicationIcon.isNull())
        return m_applicationIcon;
    QIcon icon = QGuiApplication::windowIcon();
    if (icon.isNull())
        icon = QIcon::fromTheme(QStringLiteral("org.orvane.Orvane"));
    return icon.isNull() ? QImage() : icon.pixmap(128, 128).toImage();
}

// ---- caller display ---------------------------------------------------------

void KVGhostWindowArbiter::showCallerIDGhostWindowForDictionary(const QVariantMap& dictionary)
{
    // Works on a copy so that the caller's dictionary stays untouched for the signal below.
    QVariantMap info = dictionary;
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceCallerIDGhostWindow), "dictionary = %@", QVariant(info));
    // A dictionary without a picture gets the application icon, when one exists, to show in place
    // of a picture.
    if (!info.contains(kImage)) {
        const QImage icon = applicationIcon();
        if (!icon.isNull())
            info.insert(kImage, icon);
    }
    // Those who follow the display get the caller's own picture only.
    const QVariantMap shown = dictionary.contains(kImage) ? info : dictionary;
    // This check comes after the icon step and the logging. With caller ID turned off (the default
    // is on), nothing is shown and no signal is emitted.
    if (!KVDisplayDefaults::boolForKey(m_defaults, KVDisplayDefaults::kDisplayCallerID, true))
        return;

    const QString uid = info.value(kUid).toString();
    // The same line is already on screen, so the window decides whether the new information
    // replaces its block. Only an accepted change is announced, and the window is not raised
    // again.
    if (m_callerIDGhostWindow && callerIDGhostWindowDisplaysInformationForUid(uid)) {
        KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceCallerIDGhostWindow),
                       "(callerIDGhostWindow && [self callerIDGhostWindowDisplaysInformationForUid:uid])");
        if (m_callerIDGhostWindow->changeContactViewWithDictionary(info))
            Q_EMIT callerInformationShown(shown);
        return;
    }
    // A call on another line adds a block to the existing window; without a window, one is created
    // from this information.
    if (m_callerIDGhostWindow) {
        KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceCallerIDGhostWindow), "(callerIDGhostWindow)");
        m_callerIDGhostWindow->addContactViewWithDictionary(info);
    } else {
        KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceCallerIDGhostWindow), "(! callerIDGhostWindow)");
        m_callerIDGhostWindow = m_windows.createCallerIDWindow(info);
    }
    // The window is raised without activating the application, then the information is announced.
    m_callerIDGhostWindow->orderFrontRegardless();
    Q_EMIT callerInformationShown(shown);
}

bool KVGhostWindowArbiter::callerIDGhostWindowDisplaysInformationForUid(const QString& uid) const
{
    // False while no window exists.
    return m_callerIDGhostWindow && m_callerIDGhostWindow->displaysInformationForUid(uid);
}

QVariantMap KVGhostWindowArbiter::callerInformationForContact(const KVCallerContact& contact,
                                                              const QString& connectionNumber,
                                                              std::optional<qint64> callID) const
{
    QVariantMap info;
    info.insert(QStringLiteral("phoneNumber"), contact.phoneNumber);
    info.insert(QStringLiteral("name"), contact.name);
    // The organisation is included only when the setting allows it (the default is on) and the
    // contact has one.
    if (KVDisplayDefaults::boolForKey(m_defaults, KVDisplayDefaults::kContactDescriptionIncludesOrganisation, true)
        && !contact.organisation.isEmpty())
        info.insert(QStringLiteral("organization"), contact.organisation);
    if (!contact.photo.isNull())
        info.insert(kImage, contact.photo);
    // The line's number becomes the uid, by which the window matches the blocks it displays.
    info.insert(kUid, connectionNumber);
    // Several connections may share a number; the last one listed names the line.
    const QList<KVDisplayedConnection> list = connections();
    // Example: with the connections {A, "100"} and {B, "100"}, the reverse walk meets B first, so
    // connectionName is B. When no connection matches, the key is left out.
    for (auto it = list.crbegin(); it != list.crend(); ++it) {
        if (it->connectionNumber == connectionNumber) {
            info.insert(QStringLiteral("connectionName"), it->name);
            break;
        }
    }
    // Optional fields are added only when they are known.
    if (contact.searchResultsPriority)
        info.insert(QStringLiteral("searchResultsPriority"), *contact.searchResultsPriority);
    if (callID)
        info.insert(QStringLiteral("callID"), *callID);
    return info;
}

void KVGhostWindowArbiter::showCallerIDGhostWindowForContact(const KVCallerContact& contact,
                                                             const QString& connectionNumber,
                                                             std::optional<qint64> callID)
{
    showCallerIDGhostWindowForDictionary(callerInformationForContact(contact, connectionNumber, callID));
}

void KVGhostWindowArbiter::callEndedOnLine(const QString& uid)
{
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceCallerIDGhostWindow), "uid = %@", uid);
    // Only logs and forwards; the notifier connected in makeDesktopArbiter reacts to the signal.
    Q_EMIT callEnded(uid);
}

// ---- connection status ------------------------------------------------------

QVariantMap KVGhostWindowArbiter::ConnectionDisplayRecord::toDictionary() const
{
    return {
        {QStringLiteral("name"), name},
        {QStringLiteral("currentConnectionStateDisplayType"), currentType},
        {QStringLiteral("currentDisplayedConnectionStateDisplayType"), currentDisplayedType},
        {QStringLiteral("lastDisplayedConnectionStateDisplayType"), lastDisplayedType},
    };
}

QVariantMap KVGhostWindowArbiter::connectionDicts() const
{
    QVariantMap dicts;
    // Builds a snapshot of the records as nested dictionaries keyed by connection id, in QMap key
    // order.
    for (auto it = m_connectionDicts.cbegin(); it != m_connectionDicts.cend(); ++it)
        dicts.insert(it.key(), it.value().toDictionary());
    return dicts;
}

QString KVGhostWindowArbiter::localizedTextForConnectionStateDisplayType(int type)
{
    // Out-of-range types fall back to Unknown, so 7 or -1 yields the unknown-status text.
    if (type < 0 || type >= int(std::size(kStateTexts)))
        type = ConnectionStateUnknown;
    return KVLocalized("Orvane", kStateTexts[type].key, kStateTexts[type].english);
}

int KVGhostWindowArbiter::currentTypeOfConnection(const QString& connectionID) const
{
    const auto it = m_connectionDicts.constFind(connectionID);
    // Returns -1 for an id never seen. That value matches no display type, so a first failure or
    // close is never skipped by the guards below.
    return it == m_connectionDicts.cend() ? -1 : it->currentType;
}

bool KVGhostWindowArbiter::anyConnectionInGracePeriod() const
{
    // Keeps the shared grace timer running while any record still waits on it.
    return std::any_of(m_connectionDicts.cbegin(), m_connectionDicts.cend(),
                       [](const ConnectionDisplayRecord& r) { return isGracePeriodType(r.currentType); });
}

void KVGhostWindowArbiter::connectionSucceeded(const QString& connectionID, const QString& name,
                                               const QString& description)
{
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceStatusGhostWindow), "Connection %@ is connected", description);
    // Setting Connected can already bring up the panel when an earlier problem of this connection
    // was shown.
    setConnectionStateDisplayTypeOfConnection(connectionID, name, ConnectionStateConnected);
    // The grace timer is shared by all connections: another connection's
    // failure that is still waiting for it must not be forgotten.
    if (!anyConnectionInGracePeriod())
        stopFailedOrClosedGracePeriodTimer();
}

void KVGhostWindowArbiter::connectionFailed(const QString& connectionID, const QString& name,
                                            const QString& description)
{
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceStatusGhostWindow), "Connection %@ failed to connect",
                   description);
    // A repeated failure while it is already held back changes nothing and leaves the timer alone.
    // A failure after promotion to Failed starts a new grace period.
    if (currentTypeOfConnection(connectionID) == ConnectionStateFailedInGracePeriod)
        return;
    setConnectionStateDisplayTypeOfConnection(connectionID, name, ConnectionStateFailedInGracePeriod);
    // Starting does nothing when the timer already runs. So a failure that arrives late in another
    // connection's grace period is promoted when that earlier timer fires, after less than the
    // full 6 seconds.
    startFailedOrClosedGracePeriodTimer();
}

void KVGhostWindowArbiter::connectionClosed(const QString& connectionID, const QString& name,
                                            const QString& description)
{
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceStatusGhostWindow), "Connection %@ was closed", description);
    // Uses the same guard as for failures: a repeated close during grace is ignored.
    if (currentTypeOfConnection(connectionID) == ConnectionStateClosedInGracePeriod)
        return;
    setConnectionStateDisplayTypeOfConnection(connectionID, name, ConnectionStateClosedInGracePeriod);
    startFailedOrClosedGracePeriodTimer();
}

void KVGhostWindowArbiter::setConnectionStateDisplayTypeOfConnection(const QString& connectionID,
                                                                     const QString& name, int type)
{
    // A pending end of the display period is applied first, so the previous states count as shown
    // before this change is compared with them.
    checkAndClearConnectionStateDisplayInformation();
    auto it = m_connectionDicts.find(connectionID);
    if (it != m_connectionDicts.end()) {
        // The state that was on screen becomes the last displayed one. Unknown there means nothing
        // was shown since the last clear, so the older value is kept.
        if (it->currentDisplayedType != ConnectionStateUnknown)
            it->lastDisplayedType = it->currentDisplayedType;
        it->currentType = type;
        KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceStatusGhostWindow), "updating: connectionID = %@, name = %@",
                       connectionID, it->name);
    } else {
        // A new connection starts with nothing displayed, so its first state differs from
        // lastDisplayedType and is a candidate for the panel.
        ConnectionDisplayRecord record;
        record.name = name;
        record.currentType = type;
        m_connectionDicts.insert(connectionID, record);
        KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceStatusGhostWindow), "adding: connectionID = %@, name = %@",
                       connectionID, name);
    }
    updateConnectionStateDisplay();
}

// The display period has ended: what each record shows counts as shown from
// now on. A failure or close whose grace period ended after the panel was
// last drawn (type 3 or 5, not yet displayed) has not been shown: it keeps
// its claim, so that an outage is never reported as already seen.
void KVGhostWindowArbiter::checkAndClearConnectionStateDisplayInformation()
{
    // Acts only after the display timer has expired. The flag is consumed lazily here, by the next
    // change or update.
    if (!m_clearConnectionStateDisplayInformation)
        return;
    for (ConnectionDisplayRecord& record : m_connectionDicts) {
        // Example: a record went from 2 to 3 after the panel was drawn, so currentType is 3 and
        // currentDisplayedType is 0 or 2. Its lastDisplayedType stays, and the failure still
        // differs at the next update.
        const bool outageNotYetShown = (record.currentType == ConnectionStateFailed
                                        || record.currentType == ConnectionStateClosed)
            && record.currentDisplayedType != record.currentType;
        if (!outageNotYetShown)
            record.lastDisplayedType = record.currentType;
        // After the period ends, nothing counts as on screen.
        record.currentDisplayedType = ConnectionStateUnknown;
        KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceStatusGhostWindow), "aDict = %@",
                       QVariant(record.toDictionary()));
    }
    m_clearConnectionStateDisplayInformation = false;
}

// A record asks for the panel unless its failure or close is still in the
// grace period, or it merely came up without an earlier problem being shown.
bool KVGhostWindowArbiter::recordDemandsDisplay(const ConnectionDisplayRecord& record) const
{
    if (isGracePeriodType(record.currentType))
        return false;
    // Example: a first connect has current 1, last 0 and displayed 0, so it stays quiet. The same
    // connect after a shown failure has last 3 and demands the panel.
    return !(record.currentType == ConnectionStateConnected && record.lastDisplayedType == ConnectionStateUnknown
             && record.currentDisplayedType <= ConnectionStateConnected);
}

void KVGhostWindowArbiter::updateConnectionStateDisplay()
{
    // Nothing is drawn while the application is inactive; applicationDidBecomeActive calls back
    // here later.
    if (!m_activity.isActive() || m_connectionDicts.isEmpty())
        return;
    checkAndClearConnectionStateDisplayInformation();

    QStringList lines;
    bool displayDemanded = false;
    for (ConnectionDisplayRecord& record : m_connectionDicts) {
        KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceStatusGhostWindow), "connectionStateDisplayData: %@",
                       QVariant(record.toDictionary()));
        // Records unchanged since they were last shown contribute no line.
        if (record.currentType == record.lastDisplayedType)
            continue;
        // Every changed record gets a line, even one that does not demand display itself, so a
        // quiet connect still appears beside a failure that does.
        lines.append(kvFormat("%@ %@", record.name, localizedTextForConnectionStateDisplayType(record.currentType)));
        if (recordDemandsDisplay(record)) {
            record.currentDisplayedType = record.currentType;
            displayDemanded = true;
        }
    }
    // When no record demands display, an existing panel is hidden and no state is promoted.
    if (!displayDemanded) {
        if (m_connectionStatusGhostPanel)
            m_connectionStatusGhostPanel->orderOut();
        return;
    }
    // Once the panel shows, every record counts as displayed, and any record still in grace is
    // promoted at once because its line is already in the text. The grace timer then has nothing
    // left to promote for it.
    for (ConnectionDisplayRecord& record : m_connectionDicts) {
        record.currentType = shownType(record.currentType);
        record.currentDisplayedType = record.currentType;
    }

    // Lines are sorted case-insensitively under a heading of the application's display name, e.g.
    // "<display name>:\nA is connected.\nb could not be connected.".
    std::sort(lines.begin(), lines.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    QString text = kvFormat("%@:", QGuiApplication::applicationDisplayName());
    for (const QString& line : std::as_const(lines))
        text += kvFormat("\n%@", line);
    showConnectionStatusText(text);
    // Starts the display period of kConnectionStateDisplaySeconds; its expiry only raises the
    // clear flag.
    startConnectionStateDisplayTimer();
}

void KVGhostWindowArbiter::showConnectionStatusText(const QString& text)
{
    // An existing panel is refilled with the text; otherwise a new one is created and brought to
    // the front.
    if (m_connectionStatusGhostPanel) {
        KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceStatusGhostWindow), "(connectionStatusGhostPanel exists)");
        m_connectionStatusGhostPanel->reinitializeWithText(text);
    } else {
        KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceStatusGhostWindow),
                       "(connectionStatusGhostPanel does not yet exist)");
        m_connectionStatusGhostPanel = m_windows.createConnectionStatusPanel(text);
        m_connectionStatusGhostPanel->orderFront();
    }
    Q_EMIT connectionStatusTextShown(text);
}

// ---- timers and application activity ----------------------------------------

void KVGhostWindowArbiter::startConnectionStateDisplayTimer()
{
    m_connectionStateDisplayTimer->start(kConnectionStateDisplaySeconds);
}

void KVGhostWindowArbiter::stopConnectionStateDisplayTimer()
{
    m_connectionStateDisplayTimer->stop();
}

void KVGhostWindowArbiter::clearConnectionStateDisplayInformationTimerHasExpired()
{
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceStatusGhostWindow),
                   "setting clearConnectionStateDisplayInformation");
    // Only marks the period as over; the records are cleared by the next call of
    // checkAndClearConnectionStateDisplayInformation.
    m_clearConnectionStateDisplayInformation = true;
}

void KVGhostWindowArbiter::startFailedOrClosedGracePeriodTimer()
{
    // The timer is not restarted, so the first failure or close of a burst fixes when all of them
    // are promoted.
    if (m_failedOrClosedGracePeriodTimer->isActive()) {
        KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceStatusGhostWindow), "timer is already running");
        return;
    }
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceStatusGhostWindow), "started timer");
    m_failedOrClosedGracePeriodTimer->start(kFailedOrClosedGracePeriodSeconds);
}

void KVGhostWindowArbiter::stopFailedOrClosedGracePeriodTimer()
{
    m_failedOrClosedGracePeriodTimer->stop();
}

void KVGhostWindowArbiter::connectionFailedOrClosedGracePeriodHasExpired()
{
    // Promotes every held-back record at once, whichever connection started the timer, then lets
    // the update decide whether the panel appears.
    for (ConnectionDisplayRecord& record : m_connectionDicts) {
        if (!isGracePeriodType(record.currentType))
            continue;
        record.currentType = shownType(record.currentType);
        KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceStatusGhostWindow), "connectionStateDisplayData: %@",
                       QVariant(record.toDictionary()));
    }
    updateConnectionStateDisplay();
}

void KVGhostWindowArbiter::applicationDidBecomeActive()
{
    updateConnectionStateDisplay();
}

void KVGhostWindowArbiter::applicationDidResignActive()
{
    // With the timer stopped, the clear flag is not raised while the application is inactive.
    stopConnectionStateDisplayTimer();
}
