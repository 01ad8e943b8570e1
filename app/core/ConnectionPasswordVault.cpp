/*
 * Pairs the asynchronous KeychainStore with an in-memory map from connectionID to the password the
 * keyring was seen to hold. read and a successful store fill the map, a failed store and forget
 * clear an entry, and store and known consult it. Each keyring completion updates the map before
 * calling done, so known already reflects the outcome inside done.
 */
#include "core/ConnectionPasswordVault.h"

#include "core/CoreTraceKeys.h"

#include "KVFoundation/KVLog.h"

namespace {
}

ConnectionPasswordVault::ConnectionPasswordVault(const QString& service) : m_keychain(service)
{ }

void ConnectionPasswordVault::read(
    const QString& connectionID, QObject* context, std::function<void(const std::optional<QString>&)> done)
{
    // An empty ID answers at once, inside this call, without a keyring job.
    if (connectionID.isEmpty()) {
        done(std::nullopt);
        return;
    }
    m_keychain.read(connectionID, context, [this, connectionID, done](const KeychainStore::Result& result) {
        if (result.ok() && !result.undecodable) {
            m_known.insert(connectionID, result.password);
            done(result.password);
            return;
        }
        // A missing item and bytes that are not UTF-8 both count as no password and are only
        // traced; any other error is logged unconditionally.
        if (result.notFound() || result.undecodable) {
            KVLog::logForTraceKey(
                kTraceTelephonyConnections, "No password in keychain for connection %@", connectionID);
            done(std::nullopt);
            return;
        }
        KVLog::logWithFormat("Could not retrieve connection password from keychain (connectionID=%@, error %d [%@])",
                             connectionID, result.error, result.errorText);
        done(std::nullopt);
    });
}

void ConnectionPasswordVault::store(
    const QString& connectionID, const QString& password, QObject* context, std::function<void(bool)> done)
{
    // Empty ID or password: done(false) at once, and the map entry stays as it was.
    if (connectionID.isEmpty() || password.isEmpty()) {
        done(false);
        return;
    }
    const auto known = m_known.constFind(connectionID);
    if (known != m_known.constEnd() && *known == password) {
        done(true);
        return;
    }
    m_keychain.write(connectionID, password, context,
                     [this, connectionID, password, done](const KeychainStore::Result& result) {
                         if (!result.ok()) {
                             // Dropping the entry after a failed write keeps a later store of the
                             // same password from being answered from the map.
                             m_known.remove(connectionID);
                             KVLog::logWithFormat("Could not store connection password in keychain "
                                                  "(connectionID=%@, error %d [%@])",
                                                  connectionID, result.error, result.errorText);
                             done(false);
                             return;
                         }
                         m_known.insert(connectionID, password);
                         done(true);
                     });
}

void ConnectionPasswordVault::forget(const QString& connectionID, QObject* context)
{
    // Only an ID read or stored during this run is removed from the keyring; an unknown one
    // returns without a job.
    if (!m_known.remove(connectionID))
        return;
    m_keychain.remove(connectionID, context, [connectionID](const KeychainStore::Result& result) {
        if (!result.ok() && !result.notFound())
            KVLog::logWithFormat(
                "Could not remove connection password from keychain (connectionID=%@, error %d [%@])",
                connectionID, result.error, result.errorText);
    });
}

std::optional<QString> ConnectionPasswordVault::known(const QString& connectionID) const
{
    const auto it = m_known.constFind(connectionID);
    return it == m_known.constEnd() ? std::nullopt : std::optional<QString>(*it);
}
