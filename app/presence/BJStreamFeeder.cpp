/*
 * Buffers fed bytes and hands them to the socket in chunks while the socket's pending output stays
 * under 16 chunks. Each bytesWritten adds to the total, restarts the stall timer and pumps again.
 * When all bytes are flushed after setEof, the socket is disconnected and finished(true) is
 * emitted. A write error or a stall time-out aborts the socket with finished(false). m_done makes
 * the first outcome final and stops further feeding and pumping.
 */
#include "presence/BJStreamFeeder.h"

#include "presence/PresenceTraceKeys.h"

#include "KVFoundation/KVLog.h"

#include <QTcpSocket>

namespace {

// How much may wait in the socket's own buffer before more is handed over.
constexpr qint64 kBufferedBytes = 16 * BJStreamFeeder::kChunkBytes;

} // namespace

BJStreamFeeder::BJStreamFeeder(QTcpSocket* socket, const QString& remoteHost, bool doTrace,
    std::chrono::milliseconds stallTimeout, QObject* parent)
    : QObject(parent), m_socket(socket), m_remoteHost(remoteHost), m_doTrace(doTrace)
{
    // Single-shot: it fires once after stallTimeout passes with no bytesWritten progress.
    m_stall.setSingleShot(true);
    m_stall.setInterval(stallTimeout);
    connect(&m_stall, &QTimer::timeout, this, &BJStreamFeeder::giveUp);
    connect(m_socket, &QTcpSocket::bytesWritten, this, [this](qint64 written) {
        m_bytesSendTotal += written;
        if (m_doTrace)
            KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceBonjourTransmission),
                "bytes written: %i remote host '%@' ", int(written), m_remoteHost);
        m_stall.start();
        pump();
    });
}

void BJStreamFeeder::feedData(const QByteArray& data)
{
    if (data.isEmpty() || m_done)
        return;
    m_data += data;
    pump();
}

void BJStreamFeeder::setEof()
{
    m_isEof = true;
    pump();
}

void BJStreamFeeder::pump()
{
    if (m_done)
        return;
    // Stops handing over once 16 × 1024 = 16384 bytes wait in the socket, and resumes on the next
    // bytesWritten.
    while (m_offset < m_data.size() && m_socket->bytesToWrite() < kBufferedBytes) {
        const QByteArray chunk = m_data.mid(m_offset, kChunkBytes);
        const qint64 written = m_socket->write(chunk);
        if (written < 0) {
            giveUp();
            return;
        }
        // Advances by the count actually accepted, which may be less than the chunk.
        m_offset += written;
    }
    // Resets once everything has been handed to the socket, so the buffer does not keep sent
    // bytes.
    if (m_offset >= m_data.size()) {
        m_data.clear();
        m_offset = 0;
    }
    // Output is still pending, so it waits for bytesWritten. A timer that is already running is
    // not restarted here, so the stall time counts from the last progress.
    if (m_socket->bytesToWrite() > 0) {
        if (!m_stall.isActive())
            m_stall.start();
        return;
    }
    m_stall.stop();
    // Finishing needs both setEof and an empty buffer, so data fed before setEof is always sent
    // first.
    if (m_isEof && m_data.isEmpty()) {
        m_done = true;
        if (m_doTrace)
            KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceBonjourTransmission),
                "remote host '%@' transmission successful. Total bytes written: %i", m_remoteHost,
                int(m_bytesSendTotal));
        m_socket->disconnectFromHost();
        Q_EMIT finished(true);
    }
}

void BJStreamFeeder::giveUp()
{
    if (m_done)
        return;
    m_done = true;
    m_stall.stop();
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceBonjourTransmission),
        "*** remote host '%@' blocks for too long; giving up...\nTotal bytes written: %i, bytes yet to send: %i",
        m_remoteHost, int(m_bytesSendTotal), int(m_data.size() - m_offset + m_socket->bytesToWrite()));
    m_socket->abort();
    Q_EMIT finished(false);
}
