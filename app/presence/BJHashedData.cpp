/*
 * Fetches one picture per object. obtainData checks the address, port and identifier, then
 * connects, and once connected it writes the encoded request. readAvailable gathers bytes against
 * the size limit, and endOfStream checks their digest before emitting didObtainHashedData. Every
 * failure goes through fail, which stops the timer, drops the socket and emits
 * failedObtainHashedData; a null m_socket means no fetch is running.
 */
#include "presence/BJHashedData.h"

#include "presence/BJHash.h"
#include "presence/BJPictureRequest.h"
#include "presence/PresenceTraceKeys.h"

#include "KVFoundation/KVLog.h"

#include <QTcpSocket>

BJHashedData::BJHashedData(
    const QString& fullHash, const QHostAddress& address, quint16 port, const BJLimits& limits, QObject* parent)
    : QObject(parent), m_fullHash(fullHash), m_address(address), m_port(port), m_limits(limits)
{
    m_timeout.setSingleShot(true);
    connect(&m_timeout, &QTimer::timeout, this, [this] { fail(QStringLiteral("no complete answer in time")); });
}

BJHashedData::~BJHashedData() = default;

void BJHashedData::setData(const QByteArray& data)
{
    m_foreignData = data;
    m_obtained = true;
}

void BJHashedData::obtainData()
{
    // Repeated calls start at most one connection, and bytes given through setData are never
    // fetched.
    if (m_obtained || m_socket)
        return;
    if (m_address.isNull() || m_port == 0) {
        fail(QStringLiteral("no net service set"));
        return;
    }
    if (!BJHash::isValidIdentifier(m_fullHash)) {
        fail(QStringLiteral("not a picture identifier"));
        return;
    }
    m_receivedData.clear();
    m_socket = new QTcpSocket(this);
    // Bounded: a peer that floods is read (and cut off) as the bytes come.
    m_socket->setReadBufferSize(64 * 1024);
    connect(m_socket, &QTcpSocket::connected, this, [this] {
        KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceBonjourTransmission),
            "NSStreamEventOpenCompleted: %@", m_address.toString());
        m_socket->write(BJPictureRequest::encode(m_fullHash));
    });
    connect(m_socket, &QTcpSocket::readyRead, this, &BJHashedData::readAvailable);
    connect(m_socket, &QTcpSocket::disconnected, this, &BJHashedData::endOfStream);
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (error == QAbstractSocket::RemoteHostClosedError)
            return; // the end of the picture; disconnected() follows
        fail(QStringLiteral("%1 (%2 port %3)").arg(m_socket->errorString(), m_address.toString()).arg(m_port));
    });
    // One timer covers the connect, the request and the response together.
    m_timeout.start(m_limits.fetchTimeout);
    m_socket->connectToHost(m_address, m_port);
}

void BJHashedData::readAvailable()
{
    if (!m_socket)
        return;
    const QByteArray bytes = m_socket->readAll();
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceBonjourTransmission),
        "NSStreamEventHasBytesAvailable: %i %@", int(bytes.size()), m_address.toString());
    // The check runs before appending. With the 4,194,304-byte default, holding 4,194,300 bytes
    // and receiving 100 more fails the fetch.
    if (m_receivedData.size() + bytes.size() > m_limits.maxPictureBytes) {
        fail(QStringLiteral("the picture is larger than %1 bytes").arg(m_limits.maxPictureBytes));
        return;
    }
    m_receivedData += bytes;
}

void BJHashedData::endOfStream()
{
    if (!m_socket)
        return;
    // Bytes can still be buffered when the peer disconnects. m_socket is checked again afterwards
    // because readAvailable may have failed and cleared it.
    readAvailable();
    if (!m_socket)
        return;
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceBonjourTransmission),
        "NSStreamEventEndEncountered: %@", m_address.toString());
    m_timeout.stop();
    // deleteLater, because this runs inside one of the socket's own signals.
    m_socket->deleteLater();
    m_socket = nullptr;
    const QByteArray data = std::exchange(m_receivedData, {});
    if (data.isEmpty()) {
        fail(QStringLiteral("the peer has no picture %1").arg(m_fullHash));
        return;
    }
    const BJHash hash = BJHash::withFullHash(m_fullHash);
    // The digest is recomputed with the extension taken from the identifier, so an identifier
    // ending in ".png" is compared with the digest followed by ".png".
    if (BJHash(data, hash.fileExtension()).fullHash() != m_fullHash) {
        fail(QStringLiteral("the bytes received are not picture %1").arg(m_fullHash));
        return;
    }
    setData(data);
    Q_EMIT didObtainHashedData(this);
}

void BJHashedData::fail(const QString& error)
{
    m_timeout.stop();
    if (m_socket) {
        // Disconnecting first keeps the signals that abort raises from calling endOfStream or fail
        // again.
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    m_receivedData.clear();
    KVLog::logSelf(KV_SELF, true, KVLogCondition::always(), "BJHashedData error (NSString). %@", error);
    Q_EMIT failedObtainHashedData(this, error);
}
