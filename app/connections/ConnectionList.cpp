/*
 * Keeps the list of connections and the set of their names in step. Adding a connection gives it a
 * unique name and appends it; removing one drops both the entry and its name. Each change asks the
 * manager, when there is one, to update the connections' state. Unique names come from the name
 * set, with a UUID suffix as the last resort.
 */
#include "connections/ConnectionList.h"

#include "connections/ConnectionsTraceKeys.h"

#include "KVTelephony/KVOrvanePlugin.h"
#include "KVTelephony/KVTelephonyConnection.h"
#include "KVTelephony/KVTelephonyConnectionManager.h"

#include "KVFoundation/KVLog.h"
#include "KVFoundation/KVStringExtensions.h"

#include <QUuid>

namespace {

QString newUUIDString()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

bool ConnectionList::contains(const KVTelephonyConnection* connection) const
{
    return std::find(m_connections.cbegin(), m_connections.cend(), connection) != m_connections.cend();
}

void ConnectionList::addConnection(KVTelephonyConnection* connection)
{
    if (!connection)
        return;
    // Only a null name is replaced with the plug-in's name. An empty but non-null name is kept and
    // then made unique.
    QString name = connection->name();
    if (name.isNull()) {
        name = connection->plugin() ? connection->plugin()->pluginName() : QString();
        connection->setName(name);
    }
    // Uniqueness is judged against m_connectionNames, so the set must hold the current names;
    // after renames, rebuildConnectionNames has to run first.
    const QString unique = uniqueConnectionNameForConnectionName(name, QStringLiteral(" "));
    if (unique != name) {
        name = unique;
        connection->setName(name);
    }
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceTelephonyConnections), "(%@)", name);
    m_connections.append(connection);
    m_connectionNames.insert(name);
    updateConnectionsState();
}

void ConnectionList::removeConnection(KVTelephonyConnection* connection)
{
    const KVLogCondition trace = KVLogCondition::traceKey(kTraceTelephonyConnections);
    KVLog::logSelf(KV_SELF, true, trace, "connection %@", connection ? connection->description() : QString());
    if (!connection)
        return;
    const qsizetype index = m_connections.indexOf(connection);
    if (index >= 0) {
        KVLog::logSelf(KV_SELF, true, trace, "removing connection %@", connection->description());
        m_connections.removeAt(index);
    }
    // The name is removed from the set even when the connection was not in the list.
    const QString name = connection->name();
    if (m_connectionNames.contains(name)) {
        KVLog::logSelf(KV_SELF, true, trace, "removing connection name %@", name);
        m_connectionNames.remove(name);
    }
    updateConnectionsState();
}

void ConnectionList::rebuildConnectionNames()
{
    m_connectionNames.clear();
    for (const KVTelephonyConnection* connection : m_connections)
        m_connectionNames.insert(connection->name());
}

qint64 ConnectionList::indexOfConnectionWithName(const QString& name) const
{
    // The set lookup rejects unknown names before the linear scan. If names were edited without a
    // rebuild, this check can hide a connection that is in the list.
    if (m_connections.isEmpty() || !m_connectionNames.contains(name))
        return kNotFound;
    for (qsizetype i = 0; i < m_connections.size(); ++i)
        if (m_connections.at(i)->name() == name)
            return i;
    return kNotFound;
}

QString ConnectionList::uniqueConnectionNameForConnectionName(
    const QString& name, const QString& usingIntermediateString) const
{
    const std::optional<QString> unique
        = KV::uniqueStringForString(m_connectionNames, name, usingIntermediateString, 100000);
    if (unique)
        return *unique;
    // Every numbered name is taken: a UUID cannot collide.
    if (usingIntermediateString.isNull())
        return name + newUUIDString();
    return name + usingIntermediateString + newUUIDString();
}

void ConnectionList::updateConnectionsState()
{
    // m_manager may be null, since it defaults to nullptr in the constructor.
    if (m_manager)
        m_manager->updateConnectionsState();
}
