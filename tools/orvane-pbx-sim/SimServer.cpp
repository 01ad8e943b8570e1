/*
 * Turns each accepted socket into a SimSession that belongs to the PBX and is wired to the request
 * handler, or ends the socket at once in closing mode. Refusing and stalling exclude each other:
 * turning one on first turns the other off, and turning either off reopens the listener on the
 * stored port with the normal backlog.
 */
#include "orvane-pbx-sim/SimServer.h"

#include "orvane-pbx-sim/SimOutput.h"
#include "orvane-pbx-sim/SimPbx.h"
#include "orvane-pbx-sim/SimRequestHandler.h"
#include "orvane-pbx-sim/SimSession.h"

#include <QTcpSocket>

namespace {
constexpr int kNormalBacklog = 16;
constexpr int kMaximumFillers = 8;
} // namespace

SimServer::SimServer(SimPbx* pbx, SimRequestHandler* requests, QObject* parent)
    : QObject(parent), m_pbx(pbx), m_requests(requests)
{
    connect(&m_server, &QTcpServer::newConnection, this, &SimServer::acceptLinks);
}

bool SimServer::listen(quint16 port, QString* error)
{
    m_server.setListenBacklogSize(kNormalBacklog);
    if (!m_server.listen(QHostAddress::LocalHost, port)) {
        *error = m_server.errorString();
        return false;
    }
    // The actual port is stored, so with port 0 the system picks one and later reopens reuse it.
    m_port = m_server.serverPort();
    return true;
}

bool SimServer::reopen(int backlog, QString* error)
{
    m_server.close();
    m_server.setListenBacklogSize(backlog);
    if (!m_server.listen(QHostAddress::LocalHost, m_port)) {
        *error = m_server.errorString();
        return false;
    }
    return true;
}

void SimServer::acceptLinks()
{
    // Loops until no link is pending, because one newConnection signal can stand for several
    // links; every link uses up an id, including one closed at once.
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        const int id = m_nextSessionId++;
        SimOutput::line(QStringLiteral("client %1 connected from %2:%3")
                            .arg(id)
                            .arg(socket->peerAddress().toString())
                            .arg(socket->peerPort()));
        if (m_closingAtOnce) {
            // An orderly close: the client reads the end of the stream.
            socket->setParent(this);
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            socket->disconnectFromHost();
            SimOutput::line(QStringLiteral("client %1 closed at once").arg(id));
            continue;
        }
        // The PBX is the session's parent, and the PBX's closed handler deletes it.
        auto* session = new SimSession(id, socket, m_pbx);
        connect(session, &SimSession::requestReceived, m_requests, &SimRequestHandler::handleRequest);
        m_pbx->addSession(session);
    }
}

bool SimServer::setRefusing(bool refuse, QString* error)
{
    if (refuse == m_refusing)
        return true;
    if (m_stalling && !setStalling(false, error))
        return false;
    m_refusing = refuse;
    if (refuse) {
        m_server.close();
        return true;
    }
    return reopen(kNormalBacklog, error);
}

bool SimServer::setStalling(bool stall, QString* error)
{
    if (stall == m_stalling)
        return true;
    if (!stall) {
        m_stalling = false;
        releaseFillers();
        return reopen(kNormalBacklog, error);
    }
    if (m_refusing && !setRefusing(false, error))
        return false;
    // With the smallest backlog and accepting paused, a few links of our own
    // fill the accept queue; the kernel then drops the SYN of every newcomer.
    if (!reopen(0, error))
        return false;
    m_server.pauseAccepting();
    m_stalling = true;
    // At most 8 fillers are made; the loop stops at the first one that fails to connect within 300
    // ms, and each wait blocks the event loop.
    for (int i = 0; i < kMaximumFillers; ++i) {
        auto* filler = new QTcpSocket(this);
        m_fillers << filler;
        filler->connectToHost(QHostAddress::LocalHost, m_port);
        if (!filler->waitForConnected(300))
            break;
    }
    return true;
}

void SimServer::releaseFillers()
{
    for (QTcpSocket* filler : std::as_const(m_fillers)) {
        // abort drops each filler at once instead of waiting for an orderly close.
        filler->abort();
        filler->deleteLater();
    }
    m_fillers.clear();
}
