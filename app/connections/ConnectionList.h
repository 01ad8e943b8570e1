#pragma once

// The live telephony connections in creation order, and the set of names
// handed out so that every connection's name is unique ("Office",
// "Office 1", "Office 2"). The list does not own the connections.

#include <QList>
#include <QSet>
#include <QString>

#include <limits>

class KVTelephonyConnection;
class KVTelephonyConnectionManager;

class ConnectionList
{
public:
    // Answered by indexOfConnectionWithName when there is no such connection.
    static constexpr qint64 kNotFound = std::numeric_limits<qint64>::max();

    explicit ConnectionList(KVTelephonyConnectionManager* manager = nullptr) : m_manager(manager) { }

    const QList<KVTelephonyConnection*>& connections() const { return m_connections; }
    const QSet<QString>& connectionNames() const { return m_connectionNames; }
    qsizetype count() const { return m_connections.size(); }
    bool contains(const KVTelephonyConnection* connection) const;

    // Ignores null. Gives the connection its plug-in's name when it has none
    // and makes the name unique before appending it.
    void addConnection(KVTelephonyConnection* connection);
    void removeConnection(KVTelephonyConnection* connection);
    // After the connections' names were edited: the set holds their current names.
    void rebuildConnectionNames();
    qint64 indexOfConnectionWithName(const QString& name) const;
    QString uniqueConnectionNameForConnectionName(
        const QString& name, const QString& usingIntermediateString) const;

private:
    void updateConnectionsState();

    KVTelephonyConnectionManager* m_manager;
    QList<KVTelephonyConnection*> m_connections;
    QSet<QString> m_connectionNames;
};
