/*
 * Collects a client's bytes, cuts them into LF- or CRLF-terminated lines, logs each raw line and
 * emits it as a request. It also holds the session flag and the monitored devices that SimPbx
 * reads when it routes events.
 */
#include "orvane-pbx-sim/SimSession.h"

#include "orvane-pbx-sim/SimOutput.h"
#include "orvane-pbx-sim/SimText.h"
#include "orvane-pbx-sim/StliLineWriter.h"

#include <QTcpSocket>

#include <algorithm>

namespace {
// A client that never ends its line must not grow the buffer without bound.
constexpr qsizetype kMaximumRequestLength = 64 * 1024;
} // namespace

SimSession::SimSession(int id, QTcpSocket* socket, QObject* parent)
    : QObject(parent), m_id(id), m_socket(socket), m_writer(new StliLineWriter(socket, id, this))
{
    socket->setParent(this);
    // Low delay sends each small reply line at once instead of holding it back to batch it.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(socket, &QTcpSocket::readyRead, this, &SimSession::readRequests);
    connect(socket, &QTcpSocket::disconnected, this, [this] { Q_EMIT closed(this); });
}

QStringList SimSession::monitors() const
{
    QStringList list(m_monitors.cbegin(), m_monitors.cend());
    std::sort(list.begin(), list.end());
    return list;
}

void SimSession::close()
{
    m_socket->disconnectFromHost();
}

void SimSession::readRequests()
{
    m_buffer += m_socket->readAll();
    qsizetype end;
    while ((end = m_buffer.indexOf('\n')) >= 0) {
        const QByteArray raw = m_buffer.left(end + 1);
        m_buffer.remove(0, end + 1);
        SimOutput::line(QStringLiteral("recv %1 %2").arg(m_id).arg(SimText::escape(raw)));
        QByteArray line = raw.chopped(1);
        // The CR of a CRLF ending is stripped, and the line is decoded as Latin-1.
        if (line.endsWith('\r'))
            line.chop(1);
        Q_EMIT requestReceived(this, QString::fromLatin1(line));
    }
    // Checked after all complete lines are taken, so only an unterminated tail counts; once it is
    // dropped, the rest of that request up to its newline arrives as a separate line.
    if (m_buffer.size() > kMaximumRequestLength) {
        SimOutput::line(QStringLiteral("note %1 request longer than %2 bytes dropped").arg(m_id).arg(kMaximumRequestLength));
        m_buffer.clear();
    }
}
