/*
 * Sends one client's output in order through a queue of chunks. Every write appends chunks and
 * calls pump(), which sends them front to back and, when a chunk carries a delay, stops and
 * resumes from a single-shot timer. While that timer waits, all newer chunks stay queued behind
 * the delayed one.
 */
#include "orvane-pbx-sim/StliLineWriter.h"

#include "orvane-pbx-sim/SimOutput.h"
#include "orvane-pbx-sim/SimText.h"

#include <QTcpSocket>
#include <QTimer>

StliLineWriter::StliLineWriter(QTcpSocket* socket, int sessionId, QObject* parent)
    : QObject(parent), m_socket(socket), m_sessionId(sessionId)
{
}

void StliLineWriter::writeLine(const QString& line)
{
    writeBytes(line.toLatin1() + '\n');
}

void StliLineWriter::writeBytes(const QByteArray& bytes)
{
    m_queue.append({bytes, 0});
    pump();
}

void StliLineWriter::writeSplit(const QByteArray& bytes, qsizetype firstLength, int delayMs)
{
    // Clamping keeps the cut inside the bytes. A cut at 0 or past the end leaves one part empty,
    // which pump() then skips, though the delay still applies.
    firstLength = qBound(qsizetype(0), firstLength, bytes.size());
    m_queue.append({bytes.left(firstLength), 0});
    m_queue.append({bytes.mid(firstLength), delayMs});
    pump();
}

void StliLineWriter::pump()
{
    while (!m_waiting && !m_queue.isEmpty()) {
        if (m_queue.first().delayBeforeMs > 0) {
            m_waiting = true;
            // The timer is tied to this object, so it does not fire after the writer is gone.
            QTimer::singleShot(m_queue.first().delayBeforeMs, this, [this] {
                m_waiting = false;
                // Clearing the delay lets the resumed pump send this chunk instead of waiting
                // again.
                m_queue.first().delayBeforeMs = 0;
                pump();
            });
            return;
        }
        const QByteArray bytes = m_queue.takeFirst().bytes;
        // While the socket is gone or not connected, chunks are dropped rather than kept.
        if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState || bytes.isEmpty())
            continue;
        SimOutput::line(QStringLiteral("send %1 %2").arg(m_sessionId).arg(SimText::escape(bytes)));
        m_socket->write(bytes);
        // Hand the bytes to the kernel now, so that a following delayed part
        // really travels in a segment of its own.
        m_socket->flush();
    }
}
