#include "ConnectionPasswordVault.h"

#include <KVFoundation/KVLog.h>

namespace {
const KVTraceKey kTraceTelephonyConnections("TraceTelephonyConnections");
}

ConnectionPasswordVault::ConnectionPasswordVault(const QString& service) : m_keychain(service)
{ }

std::optional<QString> ConnectionPasswordVault::read(const QString& connectionID)
{
    if (connectionID.isEmpty())
        return std::nullopt;
    const KeychainStore::Result result = m_keychain.read(connectionID);
    if (result.ok() && !result.undecodable) {
        m_known.insert(connectionID, result.password);
        return result.password;
    }
    if (result.notFound())
        KVLog::logForTraceKey(
            kTraceTelephonyConnections, "No password in keychain for connection %@", connectionID);
    else
        KVLog::logWithFormat(
            "Could not retrieve connection password from keychain (connectionID=%@, error %d [%@])",
            connectionID, result.error, result.errorText);
    return std::nullopt;
}

bool ConnectionPasswordVault::store(const QString& connectionID, const QString& password)
{
    if (connectionID.isEmpty())
        return false;
    if (password.isEmpty()) {
        forget(connectionID);
        return true;
    }
    const auto known = m_known.constFind(connectionID);
    if (known != m_known.constEnd() && *known == password)
        return true;
    const KeychainStore::Result result = m_keychain.write(connectionID, password);
    if (!result.ok()) {
        m_known.remove(connectionID);
        KVLog::logWithFormat(
            "Could not store connection password in keychain (connectionID=%@, error %d [%@])", connectionID,
            result.error, result.errorText);
        return false;
    }
    m_known.insert(connectionID, password);
    return true;
}

void ConnectionPasswordVault::forget(const QString& connectionID)
{
    if (!m_known.remove(connectionID))
        return;
    const KeychainStore::Result result = m_keychain.remove(connectionID);
    if (!result.ok() && !result.notFound())
        KVLog::logWithFormat(
            "Could not remove connection password from keychain (connectionID=%@, error %d [%@])",
            connectionID, result.error, result.errorText);
}
