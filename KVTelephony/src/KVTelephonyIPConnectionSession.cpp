// The life of an open link: keep-alive, the session handshake, and what
// happens when the server closes the link.
#include "KVTelephony/KVTelephonyIPConnection.h"
#include "KVTelephonyTraceKeys_p.h"

#include "KVFoundation/KVLog.h"

#include <QTcpSocket>
#include <QTimer>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace {

const QString kIdleState = QStringLiteral("KVTelephonyConnectionStateIdle");

} // namespace

void KVTelephonyIPConnection::setUpKeepAlive()
{
    // Without traffic a link to a server that lost its power stays "open"
    // for ever; keep-alive probes find out and end in a socket error, which
    // is handled like a closed link.
    m_socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    const int fd = int(m_fileDescriptor);
    const struct
    {
        int option;
        int value;
    } options[] = {
        {TCP_KEEPIDLE, kKeepAliveIdleSeconds},
        {TCP_KEEPINTVL, kKeepAliveIntervalSeconds},
        {TCP_KEEPCNT, kKeepAliveProbes},
    };
    for (const auto& option : options) {
        if (::setsockopt(fd, IPPROTO_TCP, option.option, &option.value, sizeof option.value) != 0)
            KVLog::logWithFormat("(%@) cannot set the keep-alive option %d: %d - %s", name(), option.option, errno,
                                 std::strerror(errno));
    }
}

void KVTelephonyIPConnection::linkOpened(quint64 attempt)
{
    if (!shouldAutoStartSession()) {
        connectionSucceeded();
        return;
    }
    m_awaitingSessionAnswer = true;
    m_writingSessionRequest = true;
    const bool sent = startSession();
    m_writingSessionRequest = false;
    if (!isCurrentAttempt(attempt))
        return; // writing failed and the link was reset already
    if (!sent) {
        KVLog::logWithFormat("(%@) the session request to %@:%@ could not be sent. Will reset connection.", name(),
                             m_attemptServer, m_attemptPort);
        failAttempt();
        return;
    }
    m_sessionTimer->start(kSessionAnswerTimeoutSeconds * 1000);
}

void KVTelephonyIPConnection::sessionAccepted()
{
    const bool onThisLink = m_awaitingSessionAnswer;
    m_awaitingSessionAnswer = false;
    m_sessionTimer->stop();
    m_loginRefusalReported = false;
    setLoggedIn(true);
    if (onThisLink) {
        m_sinceLogin.start();
        connectionSucceeded();
    }
    handleSuccessfulLogin();
}

void KVTelephonyIPConnection::sessionRefused(const QString& response)
{
    const bool onThisLink = m_awaitingSessionAnswer;
    const quint64 attempt = m_attempt;
    m_awaitingSessionAnswer = false;
    m_sessionTimer->stop();
    // While the server refuses every retry, the user hears of it once.
    if (!m_loginRefusalReported) {
        m_loginRefusalReported = true;
        handleFailedLogin();
        handleError(response, m_lastSentString);
    } else {
        KVLog::logWithFormat("(%@) the login was refused again: %@", name(), response);
    }
    if (!onThisLink || attempt != m_attempt || !m_socket)
        return; // no link of ours, or a handler has reset it already
    KVLog::logWithFormat("(%@) %@:%@ refused the session. Will reset connection.", name(), m_attemptServer,
                         m_attemptPort);
    failAttempt();
}

void KVTelephonyIPConnection::sessionTimedOut(quint64 attempt)
{
    if (!m_awaitingSessionAnswer || !isCurrentAttempt(attempt))
        return;
    KVLog::logWithFormat("(%@) %@:%@ did not answer the session request within %ld seconds. Will reset connection.",
                         name(), m_attemptServer, m_attemptPort, long(kSessionAnswerTimeoutSeconds));
    failAttempt();
}

void KVTelephonyIPConnection::linkLost()
{
    if (m_awaitingSessionAnswer) {
        KVLog::logWithFormat("(%@) %@:%@ closed the link before answering the session request. Will reset "
                             "connection.",
                             name(), m_attemptServer, m_attemptPort);
        failAttempt();
        return;
    }
    const qint64 loggedInMs = m_sinceLogin.isValid() ? m_sinceLogin.elapsed() : -1;
    const bool brief = loggedInMs >= 0 && loggedInMs < kShortestWorkingLinkSeconds * 1000;
    m_briefLinksInARow = brief ? m_briefLinksInARow + 1 : 0;
    KVLog::logWithFormat("(%@) received a data item with zero length - connection died. Will try to reconnect.",
                         name());
    // The link is gone: no monitor-stop request is written into it.
    releaseSocket();
    setConnectionStateToStateWithName(kIdleState);
    setCallState(KVCallStateNone);
    handleClosingOfConnection();
    if (m_briefLinksInARow < 2) {
        buildConnection();
        return;
    }
    // A server that logs the client in and drops it at once again would
    // otherwise be reconnected in a tight loop.
    KVLog::logWithFormat("(%@) the link lasted %lld ms after the login, %lld such links in a row - the next attempt "
                         "follows the reconnect delays.",
                         name(), loggedInMs, m_briefLinksInARow);
    setUnsuccessfulConnectionAttempts(m_briefLinksInARow - 1);
    connectionFailed();
}
