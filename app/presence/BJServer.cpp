/*
 * Builds the published side of a presence service and runs it. The factory creates the object,
 * starts its TCP listener and returns null when either step fails. Each accepted socket becomes a
 * connection object that stays in a list until it signals termination, with a cap on the total and
 * on each peer address. The TXT record is stored with the current id added, then pushed to the
 * DNS-SD publisher: a full publish the first time, a TXT update afterwards. When the publisher
 * reports a rename, the id is replaced, the stored record is published again and idChanged is
 * emitted.
 */
#include "presence/BJServer.h"

#include "presence/AvahiServicePublisher.h"
#include "presence/BJConnection.h"
#include "presence/BJRecorder.h"
#include "presence/BJTcpServer.h"
#include "presence/BJTxtRecord.h"
#include "presence/PresenceTraceKeys.h"

#include "KVFoundation/KVLog.h"

#include <QTcpSocket>

std::unique_ptr<BJServer> BJServer::serviceWithID(
    const QString& id, const QString& type, AvahiConnection* connection, const BJEnvironment& environment)
{
    // An empty id returns null before any socket or publisher is created.
    if (id.isEmpty())
        return nullptr;
    // The constructor is private, so std::make_unique cannot reach it and plain new is used.
    std::unique_ptr<BJServer> server(new BJServer(id, type, connection, environment));
    QString error;
    // Starting after construction lets a failed listen return null while the unique_ptr deletes
    // the partly built object.
    if (!server->start(&error)) {
        KVLog::logFunctionName("initWithID", true, KVLogCondition::always(), "Could not start BJTcpServer: %@",
            error);
        return nullptr;
    }
    return server;
}

BJServer::BJServer(const QString& id, const QString& type, AvahiConnection* connection, const BJEnvironment& environment)
    : m_id(id), m_type(type), m_environment(environment)
{
    // Parented to this, so Qt deletes the listener with the server.
    m_tcpServer = new BJTcpServer(connection, id, type, this);
    // Always created, but setTxtInfo only feeds it while the TraceBonjour key is on.
    m_recorder = std::make_unique<BJRecorder>(
        environment.recorderFolder, QStringLiteral("own state"), environment.recorderInterval);
    connect(m_tcpServer, &BJTcpServer::didReceiveConnection, this, &BJServer::acceptConnection);
}

BJServer::~BJServer()
{
    // Schedules the open connections for deletion and closes the listener and publisher.
    stop();
}

bool BJServer::start(QString* error)
{
    if (!m_tcpServer->start(error))
        return false;
    // Connected only after a successful start, because the publisher exists only once
    // BJTcpServer::start has created it.
    connect(m_tcpServer->service(), &AvahiServicePublisher::nameChanged, this, [this](const QString& name) {
        m_id = name;
        // The record names the service it is published under.
        if (!m_txtInfo.isEmpty())
            setTxtInfo(m_txtInfo);
        Q_EMIT idChanged(name);
    });
    return true;
}

QString BJServer::id() const
{
    return m_id;
}

AvahiServicePublisher* BJServer::service() const
{
    // Null and 0 cover a listener that is not there.
    return m_tcpServer ? m_tcpServer->service() : nullptr;
}

quint16 BJServer::port() const
{
    return m_tcpServer ? m_tcpServer->port() : 0;
}

void BJServer::stop()
{
    // Deletion is deferred to the event loop. The list is cleared, so a late terminated signal
    // finds nothing to remove.
    for (BJConnection* connection : std::as_const(m_connections))
        connection->deleteLater();
    m_connections.clear();
    if (m_tcpServer)
        m_tcpServer->stop();
}

void BJServer::acceptConnection(QTcpSocket* socket)
{
    const QHostAddress peer = socket->peerAddress();
    // Counts open connections whose peerAddress() text equals this socket's address text. Example:
    // with maxConnectionsPerPeer 2 and two open from one address, the third is refused.
    const auto fromPeer = std::count_if(m_connections.cbegin(), m_connections.cend(),
        [&](const BJConnection* c) { return c->peerAddress() == peer.toString(); });
    if (m_connections.size() >= m_environment.limits.maxServerConnections
        || fromPeer >= m_environment.limits.maxConnectionsPerPeer) {
        // Only the first refusal is logged. The flag is cleared once every connection has ended.
        if (!m_refusalReported)
            KVLog::logSelf(KV_SELF, true, KVLogCondition::always(),
                "too many picture connections (%i open, %i from %@): new ones are refused",
                int(m_connections.size()), int(fromPeer), peer.toString());
        m_refusalReported = true;
        // Abort drops the socket at once without flushing, and the object is deleted later.
        socket->abort();
        socket->deleteLater();
        return;
    }
    // The lambda reads m_dataSource when called, so a source set after the connection was created
    // still applies. Without a source, the reply is an empty byte array.
    auto* connection = new BJConnection(
        socket, [this](const QString& hash) { return m_dataSource ? m_dataSource(hash) : QByteArray(); },
        m_environment.limits, this);
    m_connections << connection;
    connect(connection, &BJConnection::terminated, this, [this](BJConnection* done) {
        m_connections.removeAll(done);
        done->deleteLater();
        if (m_connections.isEmpty())
            m_refusalReported = false;
    });
}

void BJServer::setTxtInfo(const QVariantMap& record)
{
    // The call is ignored entirely, and the previously published record stays.
    if (!record.contains(QStringLiteral("name")))
        return;
    m_txtInfo = record;
    // Overrides any "id" the caller passed with the current instance name. The rename handler
    // calls this again so the record follows the name.
    m_txtInfo.insert(QStringLiteral("id"), m_id);
    if (kTraceBonjour.isEnabled()) {
        KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceBonjour), "setting new TXT record: %@",
            m_txtInfo);
        m_recorder->addUserInfo(m_txtInfo);
    }
    publish();
}

void BJServer::publish()
{
    AvahiServicePublisher* publisher = service();
    if (!publisher)
        return;
    // Encoding happens on every publish, so shortened and dropped keys are logged each time.
    const BJTxtRecord::Encoded encoded = BJTxtRecord::encode(m_txtInfo);
    for (const QString& key : encoded.shortenedKeys)
        KVLog::logSelf(KV_SELF, true, KVLogCondition::always(),
            "the value of %@ is too long for one TXT entry and is published shortened", key);
    for (const QString& key : encoded.droppedKeys)
        KVLog::logSelf(KV_SELF, true, KVLogCondition::always(), "the key %@ cannot be published", key);
    QString error;
    // An empty publisher name means nothing has been published yet, so the full service goes out
    // with name, type, port and TXT. Later calls only replace the TXT entries.
    if (publisher->name().isEmpty()) {
        publisher->publish(m_id, m_type, m_tcpServer->port(), encoded.entries);
    } else if (!publisher->setTxt(encoded.entries, &error)) {
        KVLog::logSelf(KV_SELF, true, KVLogCondition::always(), "Error in trying to set new TXT record: %@", error);
    }
}
