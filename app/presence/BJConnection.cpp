/*
 * Serves one picture request on an accepted socket. readRequest gathers bytes into a
 * BJPictureRequest until it is complete or refused. respond hands the answer, possibly empty, to a
 * BJStreamFeeder and marks the end of data. The request timer, socket errors, disconnects and the
 * feeder's end all lead to finish, which emits terminated no more than once.
 */
#include "presence/BJConnection.h"

#include "presence/BJStreamFeeder.h"
#include "presence/PresenceTraceKeys.h"

#include "KVFoundation/KVLog.h"

#include <QTcpSocket>

BJConnection::BJConnection(QTcpSocket* socket, DataSource dataSource, const BJLimits& limits, QObject* parent)
    : QObject(parent), m_socket(socket), m_dataSource(std::move(dataSource)), m_limits(limits),
      m_request(limits.maxRequestBytes), m_peerAddress(socket->peerAddress().toString())
{
    // Making the connection the socket's parent means the socket is deleted together with this
    // object.
    m_socket->setParent(this);
    m_feeder = new BJStreamFeeder(m_socket, QStringLiteral("BJConnection"), kTraceBonjourTransmission.isEnabled(),
        limits.writeStallTimeout, this);
    m_timeout.setSingleShot(true);
    connect(&m_timeout, &QTimer::timeout, this, [this] {
        KVLog::logSelf(KV_SELF, true, KVLogCondition::always(),
            "picture request from %@ not complete in time; connection closed", m_peerAddress);
        m_socket->abort();
        finish();
    });
    m_timeout.start(limits.requestTimeout);
    connect(m_socket, &QTcpSocket::readyRead, this, &BJConnection::readRequest);
    connect(m_socket, &QTcpSocket::disconnected, this, &BJConnection::finish);
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        // A remote close after the request has arrived is the normal end; disconnected() then
        // calls finish.
        if (error == QAbstractSocket::RemoteHostClosedError && m_didReceive)
            return;
        KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceBonjourTransmission), "%@: %@",
            m_peerAddress, m_socket->errorString());
        // An error before a complete request is still answered with no data, so the feeder closes
        // the stream; m_didReceive keeps later reads from answering a second time.
        if (!m_didReceive) {
            m_didReceive = true;
            m_timeout.stop();
            respond(QByteArray());
        }
    });
    // The feeder can finish while the socket is still connected; in that case disconnected() calls
    // finish later instead.
    connect(m_feeder, &BJStreamFeeder::finished, this, [this] {
        if (m_socket->state() == QAbstractSocket::UnconnectedState)
            finish();
    });
    // Reads whatever the socket already holds, because readyRead is only connected at this point.
    readRequest();
}

BJConnection::~BJConnection() = default;

void BJConnection::readRequest()
{
    if (m_didReceive) {
        // Anything after the request is not read: the requester sends nothing more.
        m_socket->readAll();
        return;
    }
    // Each read takes at most maxRequestBytes; BJPictureRequest judges the total length it has
    // gathered.
    const QByteArray bytes = m_socket->read(m_limits.maxRequestBytes);
    switch (m_request.append(bytes)) {
    case BJPictureRequest::State::Incomplete:
        return;
    case BJPictureRequest::State::Complete: {
        m_didReceive = true;
        m_timeout.stop();
        QByteArray data = m_dataSource ? m_dataSource(m_request.identifier()) : QByteArray();
        // A picture above maxPictureBytes is answered as if there were none, with zero bytes.
        if (data.size() > m_limits.maxPictureBytes)
            data.clear();
        respond(data);
        return;
    }
    case BJPictureRequest::State::TooLong:
    case BJPictureRequest::State::Invalid:
        m_didReceive = true;
        m_timeout.stop();
        KVLog::logSelf(KV_SELF, true, KVLogCondition::always(),
            "refused a picture request from %@ that is no picture identifier: %@", m_peerAddress,
            m_request.receivedForLog());
        respond(QByteArray());
        return;
    }
}

void BJConnection::respond(const QByteArray& data)
{
    m_feeder->feedData(data);
    m_feeder->setEof();
}

void BJConnection::finish()
{
    // finish can be reached from the timer, from disconnected() and from the feeder; the flag lets
    // terminated fire only once.
    if (m_terminated)
        return;
    m_terminated = true;
    m_timeout.stop();
    Q_EMIT terminated(this);
}
