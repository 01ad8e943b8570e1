/*
 * Owns a QTcpServer and an AvahiServicePublisher. start tears down any earlier pair and listens on
 * a port the system picks. It forwards each pending socket through didReceiveConnection and
 * creates the publisher, whose renames update m_name. stop deletes both and resets the port to 0,
 * so start can be called again.
 */
#include "presence/BJTcpServer.h"

#include "presence/AvahiServicePublisher.h"
#include "presence/PresenceTraceKeys.h"

#include "KVFoundation/KVLog.h"

#include <QTcpServer>
#include <QTcpSocket>

BJTcpServer::BJTcpServer(AvahiConnection* connection, const QString& name, const QString& type, QObject* parent)
    : QObject(parent), m_connection(connection), m_name(name), m_type(type)
{
}

BJTcpServer::~BJTcpServer()
{
    stop();
}

bool BJTcpServer::start(QString* error)
{
    stop();
    m_server = new QTcpServer(this);
    // Port 0 lets the system choose. On failure, the error text is reported and the server is
    // freed.
    if (!m_server->listen(QHostAddress::Any, 0)) {
        if (error)
            *error = m_server->errorString();
        delete m_server;
        m_server = nullptr;
        return false;
    }
    m_port = m_server->serverPort();
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        // Drains every pending socket on each signal, since one signal may cover several
        // connections.
        while (QTcpSocket* socket = m_server->nextPendingConnection())
            Q_EMIT didReceiveConnection(socket);
    });
    // Created but not published here; the owner publishes it with the TXT record.
    m_service = new AvahiServicePublisher(m_connection, this);
    connect(m_service, &AvahiServicePublisher::nameChanged, this, [this](const QString& name) { m_name = name; });
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceBonjour), "%@ listening on port %i", m_name,
        int(m_port));
    return true;
}

void BJTcpServer::stop()
{
    delete m_service;
    m_service = nullptr;
    if (m_server)
        m_server->close();
    delete m_server;
    m_server = nullptr;
    m_port = 0;
}
