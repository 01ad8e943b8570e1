// The default connection (the one used for dialling) and the reconciliation
// of the connections with their edited settings.
#include "connections/KVConnectionManager.h"

#include "connections/KVConnectionDescriptionStore.h"
#include "connections/ConnectionsTraceKeys.h"

#include "KVTelephony/KVOrvanePlugin.h"
#include "KVTelephony/KVTelephonyConnection.h"

#include "KVFoundation/KVStringExtensions.h"
#include "KVFoundation/KVValues.h"
#include "KVFoundation/NotificationCenter.h"
#include "KVFoundation/UserDefaults.h"

namespace {

// Built once, on first use, and shared by every log call in this file.
const KVLogCondition& traceConnections()
{
    static const KVLogCondition condition = KVLogCondition::traceKey(kTraceTelephonyConnections);
    return condition;
}

bool isActiveAndValid(KVTelephonyConnection* connection)
{
    return connection->isActive() && connection->canConnect();
}

} // namespace

// Tries, in this order, the command-line name, then the first active and valid connection carrying
// the default flag, then the first active and valid connection. The helpers rewrite the isDefault
// flags along the way, so after any call on a non-empty list at most one connection has the flag
// set. An empty list gives null.
KVTelephonyConnection* KVConnectionManager::defaultConnection()
{
    KVTelephonyConnection* chosen = nullptr;
    if (m_connectionList.count() == 0) {
        KVLog::logSelf(KV_SELF, true, traceConnections(), "no connections, returning %@", nullptr);
        return nullptr;
    }
    chosen = commandLineDefaultConnection();
    if (!chosen)
        chosen = flaggedDefaultConnection();
    if (!chosen)
        chosen = firstValidConnection();
    KVLog::logSelf(KV_SELF, true, traceConnections(), "returning %@",
        chosen ? chosen->description() : QStringLiteral("(null)"));
    return chosen;
}

// The launch argument "-DefaultConnection NAME" wins once per run.
KVTelephonyConnection* KVConnectionManager::commandLineDefaultConnection()
{
    // The launch name is honoured only until it first matches a connection that can connect; an
    // unknown or invalid name is tried again on every later call.
    const QString name = m_defaults->stringForKey(QStringLiteral("DefaultConnection"));
    if (name.isEmpty() || m_commandLineDefaultApplied)
        return nullptr;
    const qint64 index = m_connectionList.indexOfConnectionWithName(name);
    KVTelephonyConnection* connection
        = index == ConnectionList::kNotFound ? nullptr : m_connectionList.connections().at(index);
    if (connection && connection->canConnect()) {
        KVLog::logSelf(KV_SELF, true, traceConnections(),
            "connection %@ matches command line parameter and is valid", connection->description());
        // Once the launch name has been applied, later calls ignore it, so the user's later choice
        // of default is not overridden.
        m_commandLineDefaultApplied = true;
        for (KVTelephonyConnection* other : m_connectionList.connections())
            other->setIsDefault(false);
        KVLog::logSelf(KV_SELF, true, traceConnections(), "setting %@ due to command line parameter",
            connection->description());
        // This path makes the connection active even if it was not, unlike the other two, which
        // require it to be active already.
        connection->setIsActive(true);
        connection->setIsDefault(true);
        return connection;
    }
    if (connection)
        KVLog::logSelf(KV_SELF, true, traceConnections(),
            "connection %@ matches command line parameter but is invalid", connection->description());
    KVLog::logSelf(KV_SELF, true, traceConnections(), "%@",
        QStringLiteral("Did not find valid connection with name \"%1\" to set as default connection.")
            .arg(name));
    return nullptr;
}

// Example: A (flagged, inactive), B (flagged, active, valid), C (flagged, active, valid) gives A
// losing its flag as not active, B chosen and C losing its flag because B is already the default.
KVTelephonyConnection* KVConnectionManager::flaggedDefaultConnection()
{
    KVTelephonyConnection* chosen = nullptr;
    for (KVTelephonyConnection* connection : m_connectionList.connections()) {
        if (!connection->isDefault())
            continue;
        if (chosen) {
            KVLog::logSelf(KV_SELF, true, traceConnections(),
                "removing the default flag from %@ because %@ is already the default connection.",
                connection->description(), chosen->description());
        } else if (isActiveAndValid(connection)) {
            KVLog::logSelf(KV_SELF, true, traceConnections(),
                "setting %@ (the first active and valid connection with default flag) as default connection",
                connection->description());
            chosen = connection;
            continue;
        } else {
            KVLog::logSelf(KV_SELF, true, traceConnections(),
                connection->isActive() ? "removing the default flag from %@ (because it is not valid)"
                                       : "removing the default flag from %@ (because it is not active)",
                connection->description());
        }
        connection->setIsDefault(false);
    }
    return chosen;
}

// Rewrites every flag: only the first active and valid connection keeps isDefault true, and null
// means none qualified.
KVTelephonyConnection* KVConnectionManager::firstValidConnection()
{
    KVLog::logSelf(KV_SELF, true, traceConnections(),
        "Did not find a configured active and valid default connection, searching for first valid, "
        "active, and unexpired connection...");
    KVTelephonyConnection* chosen = nullptr;
    for (KVTelephonyConnection* connection : m_connectionList.connections()) {
        if (!chosen && isActiveAndValid(connection)) {
            KVLog::logSelf(KV_SELF, true, traceConnections(),
                "setting %@ (the first valid, active, and unexpired connection) as the default connection",
                connection->description());
            chosen = connection;
            connection->setIsDefault(true);
        } else {
            connection->setIsDefault(false);
        }
    }
    return chosen;
}

void KVConnectionManager::setDefaultConnection(KVTelephonyConnection* connection)
{
    // defaultConnection() may itself rewrite flags before the comparison; when the same connection
    // is passed again nothing is posted.
    KVTelephonyConnection* current = defaultConnection();
    if (current == connection)
        return;
    if (current)
        current->setIsDefault(false);
    if (connection) {
        KVLog::logSelf(KV_SELF, true, traceConnections(), "%@",
            QStringLiteral("Setting connection \"%1\" to be the default connection.")
                .arg(connection->description()));
        // Validity is not checked here, so the next defaultConnection call drops this flag again
        // if the connection is not active and valid. A null argument only clears the current flag,
        // and the fallback may then pick another connection.
        connection->setIsDefault(true);
    } else {
        KVLog::logSelf(KV_SELF, true, traceConnections(), "No connection will be the default connection.");
    }
    postDefaultConnectionChangedNotification();
}

void KVConnectionManager::postDefaultConnectionChangedNotification()
{
    // The userInfo is empty when there is no default; because defaultConnection is called again,
    // posting can also normalise the flags.
    KVTelephonyConnection* connection = defaultConnection();
    QVariantMap userInfo;
    if (connection)
        userInfo.insert(QStringLiteral("defaultConnection"), QVariant::fromValue<QObject*>(connection));
    NotificationCenter::defaultCenter().post(
        QString(kKVDefaultConnectionChangedNotification), this, userInfo);
}

// Each connection is adapted in list order while its configuration is collected. On any exception
// the method logs and returns early, so connections adapted so far keep their changes, but names
// are not rebuilt, the store is not written and nothing is posted. The notification goes out only
// when the chosen default really changed.
void KVConnectionManager::adaptToChangedConfigurations()
{
    KVTelephonyConnection* previousDefault = defaultConnection();
    QVariantList configurations;
    try {
        // The index is passed because adaptConnection compares names against lower-indexed
        // connections only.
        for (qsizetype i = 0; i < m_connectionList.count(); ++i)
            adaptConnection(i, configurations);
    } catch (...) {
        QString reason;
        QString name = QStringLiteral("unknown exception");
        try {
            throw;
        } catch (const std::exception& e) {
            name = QStringLiteral("std::exception");
            reason = QString::fromLocal8Bit(e.what());
        } catch (...) { }
        KVLog::logSelf(KV_SELF, true, KVLogCondition::always(), "Caught exception: %@ / %@", name, reason);
        return;
    }
    m_connectionList.rebuildConnectionNames();
    if (m_store)
        m_store->setConnectionConfigurations(configurations);
    if (defaultConnection() != previousDefault)
        postDefaultConnectionChangedNotification();
}

// Applies a connection's edited display configuration. It disconnects when the connection is
// deactivated or needs a reconnect, fills in and de-duplicates the name, copies the display
// settings into the configuration, builds the connection when needed and appends the resulting
// configuration.
void KVConnectionManager::adaptConnection(qsizetype index, QVariantList& configurations)
{
    KVTelephonyConnection* connection = m_connectionList.connections().at(index);
    // A connection whose settings were never shown keeps its configuration.
    if (!connection->hasDisplayConfiguration())
        connection->updateDisplayConfiguration();
    QVariantMap* display = connection->mutableDisplayConfiguration();

    // The wanted state comes from the edited settings, not from the connection's current isActive.
    const bool shallBeActive = KV::boolValue(display->value(QStringLiteral("isActive")));
    const bool newlyActivated = shallBeActive && !connection->isActive();
    if (connection->isConnected()) {
        const bool needsReconnect = connection->needsReconnectForChangedConfiguration();
        if (!shallBeActive || needsReconnect) {
            KVLog::logSelf(KV_SELF, true, traceConnections(),
                "connection: %@ will be disconnected (needsReconnect=%d, shallBeActive=%d)",
                connection->description(), needsReconnect ? 1 : 0, shallBeActive ? 1 : 0);
            connection->disconnect();
        }
    }
    // Computed after the possible disconnect, so a connection dropped for a reconnect is built
    // again.
    const bool build = shallBeActive && !connection->isConnected();

    const QString nameKey = QStringLiteral("name");
    if (!display->contains(nameKey) && connection->plugin())
        display->insert(nameKey, connection->plugin()->pluginName());
    // Only earlier connections count, and their names are already updated in this pass, so the
    // first holder keeps a name and a later duplicate is renamed by KV::uniqueStringForString
    // (separator " ", limit 100000), keeping the old name if that gives nothing.
    QSet<QString> lowerNames;
    for (qsizetype j = 0; j < index; ++j)
        lowerNames.insert(m_connectionList.connections().at(j)->name());
    const QString name = display->value(nameKey).toString();
    if (lowerNames.contains(name))
        display->insert(
            nameKey, KV::uniqueStringForString(lowerNames, name, QStringLiteral(" "), 100000).value_or(name));

    // This must follow the name fix so the unique name reaches the configuration.
    connection->updateConfigurationFromDisplayConfiguration();
    if (newlyActivated || build)
        connection->buildConnection();
    // One entry per connection in list order, which is the order setConnectionConfigurations
    // expects.
    configurations << connection->configuration();
}
