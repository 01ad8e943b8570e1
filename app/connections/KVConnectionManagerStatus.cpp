// The connections' connect, fail and close notifications and the status text
// of all connections.
#include "connections/KVConnectionManager.h"

#include "connections/KVConnectionOutageReporter.h"
#include "connections/ConnectionsTraceKeys.h"

#include "KVTelephony/KVTelephonyConnection.h"

#include "KVFoundation/KVLocalization.h"
#include "KVFoundation/KVValues.h"
#include "KVFoundation/NotificationCenter.h"

#include <algorithm>

namespace {

// Keys in each connection's entry of m_connectionDicts: the flag that the current outage was
// already reported, and the error text of the last failed connect.
const QString kHasReportedConnectionError = QStringLiteral("hasReportedConnectionError");
const QString kLastConnectionError = QStringLiteral("lastConnectionError");

// Localized text from the "Orvane" table, with the English text as fallback.
QString statusText(const char* key, const char* english)
{
    return KVLocalized("Orvane", key, english);
}

// Appends an entry to its group, on a new line when the group has one already.
void appendEntry(QString& group, const QString& entry)
{
    if (!group.isEmpty())
        group += QLatin1Char('\n');
    group += entry;
}

} // namespace

// Resolves a notification to its sender, or null when the sender is not a telephony connection or
// its ID has no entry in m_connectionDicts; each handler below returns at once on null.
KVTelephonyConnection* KVConnectionManager::managedConnection(const KVNotification& notification) const
{
    auto* connection = qobject_cast<KVTelephonyConnection*>(notification.object);
    // Only this manager's connections (another manager may live in the process).
    if (!connection || !m_connectionDicts.contains(connection->connectionID()))
        return nullptr;
    return connection;
}

void KVConnectionManager::connectSucceeded(const KVNotification& notification)
{
    KVTelephonyConnection* connection = managedConnection(notification);
    if (!connection)
        return;
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceTelephonyConnections),
        "Connection %@ is connected", connection->description());
    QVariantMap& bookkeeping = m_connectionDicts[connection->connectionID()];
    // Resetting the flag lets markReported report the next failure or close again.
    bookkeeping.insert(kHasReportedConnectionError, false);
    bookkeeping.remove(kLastConnectionError);
    if (m_connectedHandler)
        m_connectedHandler(connection);
    // Monitoring starts only when the session auto-starts and startSession() succeeds; the &&
    // short-circuits, so a failed start never asks shouldAutoMonitorStart().
    if (connection->shouldAutoStartSession() && connection->startSession()
        && connection->shouldAutoMonitorStart())
        connection->monitorStart();
    updateConnectionsState();
    if (m_reporter)
        m_reporter->connectionSucceeded(connection);
}

// True only on the first call of an outage: it sets the flag, and later calls return false until
// connectSucceeded clears it. Example: fail, fail, close gives true, false, false, so only the
// first failure reaches the reporter.
bool KVConnectionManager::markReported(KVTelephonyConnection* connection)
{
    QVariantMap& bookkeeping = m_connectionDicts[connection->connectionID()];
    if (KV::boolValue(bookkeeping.value(kHasReportedConnectionError)))
        return false;
    bookkeeping.insert(kHasReportedConnectionError, true);
    return true;
}

void KVConnectionManager::connectFailed(const KVNotification& notification)
{
    KVTelephonyConnection* connection = managedConnection(notification);
    if (!connection)
        return;
    KVLog::logSelf(KV_SELF, true, KVLogCondition::always(), "Connection %@ failed to connect",
        connection->description());
    // The latest error text is kept even when this outage was already reported.
    m_connectionDicts[connection->connectionID()].insert(
        kLastConnectionError, connection->connectionErrorString());
    updateConnectionsState();
    // markReported runs first, so the flag is set even when no reporter is installed.
    if (markReported(connection) && m_reporter)
        m_reporter->connectionFailed(connection);
}

void KVConnectionManager::connectionClosed(const KVNotification& notification)
{
    KVTelephonyConnection* connection = managedConnection(notification);
    if (!connection)
        return;
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceTelephonyConnections),
        "Connection %@ was closed", connection->description());
    updateConnectionsState();
    // A close that follows a failure in the same outage is not reported, because the failure
    // already set the flag.
    if (markReported(connection) && m_reporter)
        m_reporter->connectionClosed(connection);
}

// Line for an active connection that is neither connected nor connecting. The first matching case
// wins: an unfixable configuration, nothing missing, one missing setting, several. Example:
// missing {"port", "Host"} sorts case-insensitively to "Host, port".
QString KVConnectionManager::statusLineForConnection(KVTelephonyConnection* connection) const
{
    // Settings that can never work stop the retries: the text says which.
    if (connection->requiresConfigurationChange() && !connection->configurationProblem().isEmpty())
        return kvFormat("%@: %@ %@", connection->name(),
            statusText("Status: Connection cannot connect with its settings", "cannot connect with its settings."),
            connection->configurationProblem());
    const std::optional<QStringList> missing = connection->missingMandatoryConnectionSettings();
    // An absent list and an empty list both mean nothing is missing, so the line only says the
    // connection is not connected.
    if (!missing || missing->isEmpty())
        return kvFormat("%@: %@", connection->name(),
            statusText("Status: Connection not connected", "is not connected."));
    if (missing->size() == 1)
        return kvFormat("%@: %@ %@", connection->name(),
            statusText("Status: Connection cannot connect. Missing mandatory connection setting:",
                "cannot connect. Missing mandatory connection setting:"),
            missing->first());
    QStringList sorted = *missing;
    std::sort(sorted.begin(), sorted.end(),
        [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return kvFormat("%@: %@ %@", connection->name(),
        statusText("Status: Connection cannot connect. Missing mandatory connection settings:",
            "cannot connect. Missing mandatory connection settings:"),
        sorted.join(QStringLiteral(", ")));
}

// Rebuilds the status text of every connection grouped by state, stores it with m_someConnected
// and hands both to the status handler.
void KVConnectionManager::updateConnectionsState()
{
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceStatus), "");
    QString inactive, connected, connecting, others;
    bool someConnected = false;
    // Each connection goes into the first group it matches: inactive, connected, connecting, else
    // a line from statusLineForConnection.
    for (KVTelephonyConnection* connection : m_connectionList.connections()) {
        if (!connection->isActive()) {
            appendEntry(inactive,
                kvFormat("%@: %@", connection->name(),
                    statusText("Status: Connection inactive", "has been deactivated in the settings.")));
        } else if (connection->isConnected()) {
            const QString information = connection->optionalConnectionStatusInformation();
            appendEntry(connected,
                kvFormat("%@: %@%@", connection->name(),
                    statusText("Status: Connection connected", "is connected."),
                    information.isEmpty() ? QString() : kvFormat("   (%@)", information)));
            someConnected = true;
        } else if (connection->isConnecting()) {
            appendEntry(connecting,
                kvFormat("%@: %@", connection->name(),
                    statusText("Status: Connection connecting", "is connecting.")));
        } else {
            appendEntry(others, statusLineForConnection(connection));
        }
    }
    QStringList groups;
    // Groups appear as connected, connecting, others, inactive; empty groups are skipped, so no
    // blank paragraphs appear. Groups are separated by a blank line, entries within a group by a
    // line break.
    for (const QString* group : { &connected, &connecting, &others, &inactive })
        if (!group->isEmpty())
            groups << *group;
    m_someConnected = someConnected;
    // An empty list of groups means there are no connections, so the text tells the user how to
    // add one.
    m_stateDescription = groups.isEmpty()
        ? statusText("Status: No connections",
              "No telephone connections have been configured. Choose \"Set up a telephone connection…\" in the "
              "menu to add one.")
        : groups.join(QStringLiteral("\n\n"));
    if (m_statusHandler)
        m_statusHandler(m_someConnected, m_stateDescription);
}
