// Opening, reading, writing and closing the TCP link of an IP connection.
#include "KVTelephony/KVTelephonyIPConnection.h"

#include "KVTelephony/KVTelephonyConnectionManager.h"
#include "KVTelephonyTraceKeys_p.h"

#include "KVFoundation/KVLocalization.h"
#include "KVFoundation/KVLog.h"
#include "KVFoundation/KVValues.h"
#include "KVFoundation/UserDefaults.h"

#include <QHostInfo>
#include <QTcpSocket>
#include <QTimer>

#include <cerrno>
#include <cstring>

namespace {

// These names are compared with the name passed to setConnectionStateToStateWithName. Idle and
// Failed release the socket there, while Connecting is set at the start of each attempt.
const QString kIdleState = QStringLiteral("KVTelephonyConnectionStateIdle");
const QString kFailedState = QStringLiteral("KVTelephonyConnectionStateFailed");
const QString kConnectingState = QStringLiteral("KVTelephonyConnectionStateConnecting");

KVLogCondition traceConnections()
{
    return KVLogCondition::traceKey(kTraceTelephonyConnections);
}

// An empty string counts as ASCII.
bool isAscii(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() > 127)
            return false;
    return true;
}

// The protocols carried are ASCII; a byte above 127 cannot be part of any
// word they define and becomes the replacement character.
QString asciiText(const QByteArray& bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        // Each byte maps to exactly one QChar, so the text has as many characters as the line had
        // bytes.
        text += u < 128 ? QChar(char16_t(u)) : QChar(QChar::ReplacementCharacter);
    }
    return text;
}

// A line ends at either '\n' or a NUL byte, whichever comes first. Example: "ab\0cd\n" gives 2,
// and a buffer with neither gives -1.
qsizetype indexOfTerminator(const QByteArray& bytes)
{
    for (qsizetype i = 0; i < bytes.size(); ++i)
        if (bytes.at(i) == '\n' || bytes.at(i) == '\0')
            return i;
    return -1;
}

// The error number that the socket error stands for.
int errnoForSocketError(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError: return ECONNREFUSED;
    case QAbstractSocket::RemoteHostClosedError: return ECONNRESET;
    case QAbstractSocket::HostNotFoundError: return EHOSTUNREACH;
    case QAbstractSocket::SocketAccessError: return EACCES;
    case QAbstractSocket::SocketResourceError: return EMFILE;
    case QAbstractSocket::SocketTimeoutError: return ETIMEDOUT;
    case QAbstractSocket::NetworkError: return ENETUNREACH;
    case QAbstractSocket::AddressInUseError: return EADDRINUSE;
    case QAbstractSocket::SocketAddressNotAvailableError: return EADDRNOTAVAIL;
    // Any socket error not listed, such as an unknown one, is reported as EIO.
    default: return EIO;
    }
}

} // namespace

KVSystemSleepState::~KVSystemSleepState() = default;

KVTelephonyIPConnection::KVTelephonyIPConnection(const QVariantMap& configuration, KVOrvanePlugin* plugin,
                                                 QObject* parent)
    : KVTelephonyConnection(configuration, plugin, parent)
{
    // The constructor logs the configured name and plugin under the connection trace key.
    KVLog::logSelf(KV_SELF, true, KVLogCondition::anyTraceKeyOf({kTraceTelephonyConnections}), "%@, %@",
                   KV::stringForKey(configuration, QStringLiteral("name")), plugin);
    m_connectTimer = new QTimer(this);
    m_connectTimer->setSingleShot(true);
    // The timer is stopped whenever an attempt ends, so a time-out always
    // belongs to the current attempt.
    QObject::connect(m_connectTimer, &QTimer::timeout, this, [this] { connectTimedOut(m_attempt); });
    // The session timer follows the same pattern as the connect timer. Reachability monitoring is
    // set up last because it reads the configuration and the name, and it registers this object.
    m_sessionTimer = new QTimer(this);
    m_sessionTimer->setSingleShot(true);
    QObject::connect(m_sessionTimer, &QTimer::timeout, this, [this] { sessionTimedOut(m_attempt); });
    setUpReachabilityMonitoring();
}

KVTelephonyIPConnection::~KVTelephonyIPConnection()
{
    KVLog::logSelf(KV_SELF, true, traceConnections(), "deallocating connection %@", name());
    // The registry entry and the reachability target go first, so no reachability callback can
    // reach this object while the socket is released.
    tearDownReachabilityMonitoring();
    // Only the socket goes: observers must not see this half-destroyed object.
    releaseSocket();
}

// --- opening the link -------------------------------------------------------------

void KVTelephonyIPConnection::connectTelephonyConnection()
{
    // The guards run in a fixed order: system awake, connection active, not connected, not
    // connecting. Only when all four pass does an attempt start.
    KVLog::logSelf(KV_SELF, true, traceConnections(), "(%@)", name());
    if (manager() && !manager()->systemIsAwake()) {
        KVLog::logSelf(KV_SELF, true, traceConnections(), "(%@) - system is not awake, will not connect", name());
        return;
    }
    if (!isActive()) {
        KVLog::logSelf(KV_SELF, true, traceConnections(), "(%@) - connection is not active, will not connect", name());
        return;
    }
    if (isConnected()) {
        KVLog::logSelf(KV_SELF, true, traceConnections(),
                       "(%@) - connection is already connected, will not reconnect", name());
        return;
    }
    if (isConnecting()) {
        KVLog::logSelf(KV_SELF, true, traceConnections(),
                       "(%@) - connection is already connecting, will not connect a second time", name());
        return;
    }
    // The subclass hook runs before anything is reset. The state then becomes Connecting, which
    // hostLookedUp later checks before it opens a socket.
    prepareConnectionAttempt();
    setConnectionStateToStateWithName(kConnectingState);
    setCallState(KVCallStateNone);
    // Marking the registry entry lets later reachability changes reconnect this connection.
    recordConnectionAttemptForNetworkReachability();
    // releaseSocket advances m_attempt, so callbacks still pending from an earlier attempt are
    // ignored from here on.
    releaseSocket();
    m_readBuffer.clear();
    m_discardingOverlongLine = false;
    setLoggedIn(false);
    m_lastSentString.clear();
    m_serviceID.clear();

    // The server and port are kept for the failure messages of this attempt, because the
    // configuration may change meanwhile.
    const QString serverName = server();
    m_attemptServer = serverName;
    m_attemptPort = port();
    if (const QString problem = configurationProblemOfServerAndPort(); !problem.isEmpty()) {
        // Settings that can never work: one alert, no retries.
        setConfigurationProblem(problem);
        connectionFailed();
        return;
    }
    // Resolution may finish at once for a literal address, or later through the host lookup.
    resolveAndConnect(serverName, portNumber());
}

QString KVTelephonyIPConnection::configurationProblemOfServerAndPort() const
{
    const QString serverName = server();
    if (serverName.trimmed().isEmpty()) {
        KVLog::logWithFormat("(%@) no server is configured - will not attempt to connect. Please review the "
                             "configuration.",
                             name());
        return KVLocalized("KVTelephony", "Configuration problem: no server", "No server is set.");
    }
    if (!isAscii(serverName)) {
        KVLog::logWithFormat("(%@) the server name %@ contains non-valid (=non-ASCII) characters - will not attempt "
                             "to connect. Please review the configuration.",
                             name(), serverName);
        return KVLocalizedFormat("KVTelephony", "Configuration problem: server name not ASCII",
                                 "The server name %@ contains characters other than ASCII.", serverName);
    }
    if (portNumber() == 0) {
        KVLog::logWithFormat("(%@) the port '%@' is not a TCP port (1-65535) - will not attempt to connect. Please "
                             "review the configuration.",
                             name(), port());
        return KVLocalizedFormat("KVTelephony", "Configuration problem: port not valid",
                                 "The port '%@' is not a TCP port (1 to 65535).", port());
    }
    return QString();
}

void KVTelephonyIPConnection::resolveAndConnect(const QString& serverName, quint16 port)
{
    // The attempt number is captured now, so a lookup that finishes after the attempt was
    // abandoned is recognised as stale.
    const quint64 attempt = m_attempt;
    const QHostAddress literal(serverName);
    // A name that parses as an IP address skips the lookup and connects at once.
    if (!literal.isNull()) {
        hostLookedUp(attempt, serverName, port, literal);
        return;
    }
    if (serverName.isEmpty()) {
        // A null address sends hostLookedUp down its failure path.
        hostLookedUp(attempt, serverName, port, QHostAddress());
        return;
    }
    // The lookup runs in the background; the user interface never waits for it.
    m_hostLookupId = QHostInfo::lookupHost(serverName, this, [this, attempt, serverName, port](const QHostInfo& info) {
        m_hostLookupId = -1;
        // IPv4 first: the service identifier stays the dotted form.
        QHostAddress chosen;
        // Example: addresses [IPv6 A, IPv4 B] choose B, while [IPv6 A, IPv6 C] choose A. With no
        // addresses at all the result stays null and the attempt fails.
        for (const QHostAddress& address : info.addresses()) {
            if (address.protocol() == QAbstractSocket::IPv4Protocol) {
                chosen = address;
                break;
            }
            if (chosen.isNull())
                chosen = address;
        }
        hostLookedUp(attempt, serverName, port, chosen);
    });
}

void KVTelephonyIPConnection::hostLookedUp(quint64 attempt, const QString& serverName, quint16 port,
                                           const QHostAddress& address)
{
    // Results for an older attempt, or for a connection that left the Connecting state, are
    // dropped.
    if (attempt != m_attempt || !isConnecting())
        return;
    // A name that could not be resolved fails the attempt through connectionFailed. Unlike the
    // settings checks, it sets no configuration problem.
    if (address.isNull()) {
        KVLog::logWithFormat("(%@) gethostbyname(%s) failed - will not attempt to connect. Please review the "
                             "configuration.",
                             name(), serverName);
        setRequiresConfigurationChange(false);
        connectionFailed();
        return;
    }
    // Peer address and port ride on the socket as properties, and socketConnected builds the
    // service identifier from them.
    m_socket = new QTcpSocket(this);
    m_socket->setProperty("kvPeerAddress", address.toString());
    m_socket->setProperty("kvPeerPort", int(port));
    QObject::connect(m_socket, &QTcpSocket::connected, this, [this, attempt] { socketConnected(attempt); });
    // m_fileDescriptor is set only in socketConnected. So an error after the link was established
    // is handled as a dead link, and one before it as a failed attempt.
    QObject::connect(m_socket, &QTcpSocket::errorOccurred, this, [this, attempt] {
        if (attempt != m_attempt)
            return;
        if (m_fileDescriptor >= 0)
            linkDied();
        else
            socketFailed(attempt);
    });
    // The time-out runs from before the connect call. It is stopped by socketConnected or by
    // releaseSocket.
    m_connectTimer->start(kConnectTimeoutSeconds * 1000);
    m_socket->connectToHost(address, port);
}

void KVTelephonyIPConnection::socketConnected(quint64 attempt)
{
    if (!isCurrentAttempt(attempt))
        return;
    // Stopping the timer first keeps a late time-out from failing a link that is already up.
    m_connectTimer->stop();
    m_fileDescriptor = m_socket->socketDescriptor();
    m_readBuffer.clear();
    // The identifier has the form "address:port", with the address as chosen by the lookup.
    m_serviceID = kvFormat("%s:%d", m_socket->property("kvPeerAddress").toString(),
                           m_socket->property("kvPeerPort").toInt());
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    setUpKeepAlive();
    // Reading and end-of-stream handling are wired only now, so no data is handled before the link
    // counts as open.
    QObject::connect(m_socket, &QTcpSocket::readyRead, this, &KVTelephonyIPConnection::readAvailable);
    QObject::connect(m_socket, &QTcpSocket::disconnected, this, &KVTelephonyIPConnection::linkDied);
    linkOpened(attempt);
}

void KVTelephonyIPConnection::socketFailed(quint64 attempt)
{
    if (!isCurrentAttempt(attempt))
        return;
    // The socket error is turned into an errno only to give the log a number and its strerror
    // text.
    const int error = errnoForSocketError(m_socket->error());
    KVLog::logWithFormat("(%@) connection to %@:%@ failed: %d - %s. Will reset connection.", name(), m_attemptServer,
                         m_attemptPort, error, std::strerror(error));
    failAttempt();
}

void KVTelephonyIPConnection::connectTimedOut(quint64 attempt)
{
    if (!isCurrentAttempt(attempt))
        return;
    KVLog::logWithFormat("(%@) connection to %@:%@: timeout after %ld seconds. Will reset connection.", name(),
                         m_attemptServer, m_attemptPort, long(kConnectTimeoutSeconds));
    failAttempt();
}

void KVTelephonyIPConnection::failAttempt()
{
    // The socket is released first. Its signals are detached and the attempt number advanced
    // before connectionFailed changes any state.
    releaseSocket();
    connectionFailed();
}

void KVTelephonyIPConnection::releaseSocket()
{
    // Signals of an abandoned attempt (a late lookup, connect or error) are
    // recognised by the attempt number and ignored.
    ++m_attempt;
    if (m_hostLookupId >= 0) {
        QHostInfo::abortHostLookup(m_hostLookupId);
        m_hostLookupId = -1;
    }
    // Both timers are stopped, so neither a time-out nor a session time-out can fire for the
    // attempt being dropped.
    if (m_connectTimer)
        m_connectTimer->stop();
    if (m_sessionTimer)
        m_sessionTimer->stop();
    m_awaitingSessionAnswer = false;
    m_sinceLogin.invalidate();
    if (m_socket) {
        QTcpSocket* socket = m_socket;
        m_socket = nullptr;
        // Signals are cut before abort(), so the abort cannot call back into linkDied or the error
        // handler.
        QObject::disconnect(socket, nullptr, this, nullptr);
        socket->abort();
        // deleteLater is used because this can run inside a signal the socket itself emitted, for
        // example through socketFailed. Deleting it at once would destroy the sender during its
        // own emission.
        socket->deleteLater();
    }
    // -1 marks that no link is established, which steers the errorOccurred handler towards
    // socketFailed.
    m_fileDescriptor = -1;
}

// --- receiving ----------------------------------------------------------------------

void KVTelephonyIPConnection::readAvailable()
{
    if (!m_socket)
        return;
    // Only non-empty reads are passed on, because an empty array means the end of the stream to
    // dataReceived.
    const QByteArray data = m_socket->readAll();
    if (!data.isEmpty())
        dataReceived(data);
}

void KVTelephonyIPConnection::linkDied()
{
    if (!m_socket)
        return;
    // Whatever arrived before the end of the stream is still handled.
    const QByteArray rest = m_socket->readAll();
    const quint64 attempt = m_attempt;
    if (!rest.isEmpty())
        dataReceived(rest);
    // The end of the stream is reported only if the same attempt and socket are still there.
    // Otherwise a link built in the meantime would be torn down.
    if (attempt == m_attempt && m_socket)
        dataReceived(QByteArray());
}

void KVTelephonyIPConnection::dataReceived(const QByteArray& data)
{
    // An empty array stands for the end of the stream.
    if (data.isEmpty()) {
        linkLost();
        return;
    }
    QByteArray incoming = data;
    if (m_discardingOverlongLine) {
        // While an overlong line is being dropped, everything up to and including the next
        // terminator is thrown away. A chunk with no terminator is dropped whole.
        const qsizetype end = indexOfTerminator(incoming);
        if (end < 0)
            return;
        incoming.remove(0, end + 1);
        m_discardingOverlongLine = false;
    }
    m_readBuffer.append(incoming);
    // This hook is expected to take complete lines off the buffer through firstLineFromReadBuffer.
    handleReceivedData();
    // The limit is checked after handling, so only a partial line left over can trip it. Once the
    // buffer holds more than kMaximumLineLength bytes with no terminator, it is cleared and the
    // rest of that line is skipped.
    if (m_readBuffer.size() > kMaximumLineLength && indexOfTerminator(m_readBuffer) < 0) {
        KVLog::logWithFormat("(%@) received more than %ld bytes without a line end - the line is dropped", name(),
                             long(kMaximumLineLength));
        m_readBuffer.clear();
        m_discardingOverlongLine = true;
    }
}

void KVTelephonyIPConnection::connectionClosed()
{
    // This message is logged whatever trace keys are set.
    KVLog::logSelf(KV_SELF, true, KVLogCondition::always(), "(%@)", name());
    handleClosingOfConnection();
}

std::optional<QString> KVTelephonyIPConnection::firstLineFromReadBuffer()
{
    // std::nullopt means no complete line is buffered yet, and the partial data stays in place.
    if (m_readBuffer.isEmpty())
        return std::nullopt;
    const qsizetype end = indexOfTerminator(m_readBuffer);
    if (end < 0)
        return std::nullopt;
    QByteArray line = m_readBuffer.left(end);
    // A '\r' is removed only before a '\n'. Example: "OK\r\nX" yields "OK" and leaves "X", but
    // "OK\r\0" yields "OK\r".
    if (m_readBuffer.at(end) == '\n' && line.endsWith('\r'))
        line.chop(1);
    m_readBuffer.remove(0, end + 1);
    return asciiText(line);
}

void KVTelephonyIPConnection::setReadBuffer(const QByteArray& buffer)
{
    m_readBuffer = buffer;
    // detach() gives the buffer its own copy of the bytes instead of sharing them with the
    // caller's array.
    m_readBuffer.detach();
}

void KVTelephonyIPConnection::prepareConnectionAttempt() {}

// Does nothing here. dataReceived calls it after each append.
void KVTelephonyIPConnection::handleReceivedData() {}

bool KVTelephonyIPConnection::serverResponseIndicatesError(const QString&)
{
    // Here no server response counts as an error.
    return false;
}

// --- writing ------------------------------------------------------------------------

QString KVTelephonyIPConnection::requestText(const QString& request)
{
    // Only trailing CR and LF are removed. Example: "LOGIN\r\n" becomes "LOGIN". The result is
    // used for logging and m_lastSentString, while writeString still sends the original string
    // with its line end.
    qsizetype end = request.size();
    while (end > 0 && (request.at(end - 1) == u'\n' || request.at(end - 1) == u'\r'))
        --end;
    return request.left(end);
}

bool KVTelephonyIPConnection::writeString(const QString& string)
{
    const QString text = requestText(string);
    // Before the connection counts as connected, a session request may still go out while
    // m_writingSessionRequest is set and the socket is open.
    const bool linkUp = isConnected() || (m_writingSessionRequest && hasOpenSocket());
    if (!linkUp) {
        const KVLogCondition condition = KVLogCondition::anyTraceKeyOf({kTraceOutboundCalls, kTraceTelephonyConnections});
        if (reconnectIsPending()) {
            // The retry that is scheduled brings the link back; another
            // attempt now would only start a second chain of retries.
            KVLog::logSelf(KV_SELF, true, condition,
                           "(%@) string to write: '%@' --> NOT written because connection is not connected. A new "
                           "attempt is already scheduled.",
                           name(), text);
            return false;
        }
        KVLog::logSelf(KV_SELF, true, condition,
                       "(%@) string to write: '%@' --> NOT written because connection is not connected. Will try to "
                       "reconnect.",
                       name(), text);
        // The request is not queued. It is dropped, false is returned and a new connection is
        // started.
        buildConnection();
        return false;
    }
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceOutboundCalls), "(%@) string to write: '%@'", name(),
                   text);
    bool written = false;
    // The check runs on the full string, so toLatin1 below maps each character to exactly one
    // byte.
    if (!isAscii(string)) {
        // The protocols are ASCII: a request that cannot be written as such is
        // not sent at all rather than sent mangled.
        KVLog::logWithFormat("(%@) string to write contains non-ASCII characters - NOT written: '%@'", name(), text);
    } else if (writeData(string.toLatin1())) {
        // m_lastSentString keeps the request without its line ends.
        m_lastSentString = text;
        written = true;
    }
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceOutboundCalls), "(%@) method completed", name());
    return written;
}

bool KVTelephonyIPConnection::writeData(const QByteArray& data)
{
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceOutboundCalls), "(%@) %d bytes of data to write",
                   name(), int(data.size()));
    const bool open = m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
    // A short write counts as a failure, just like a socket that is missing or not connected.
    if (!open || m_socket->write(data) != data.size()) {
        const QString reason = m_socket ? m_socket->errorString() : QStringLiteral("no open socket");
        KVLog::logWithFormat("(%@) writeData failed - %@: %@", name(), "NSFileHandleOperationException", reason);
        // A link that cannot be written to is gone: it is closed, reported
        // and built again like one the server closed.
        if (hasOpenSocket()) {
            linkLost();
        } else {
            setConnectionStateToStateWithName(kIdleState);
            setCallState(KVCallStateNone);
        }
        return false;
    }
    // flush() pushes the buffered bytes out at once instead of waiting for the event loop.
    m_socket->flush();
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceOutboundCalls), "(%@) method completed", name());
    return true;
}

// --- closing and states ---------------------------------------------------------------

bool KVTelephonyIPConnection::disconnect()
{
    KVLog::logSelf(KV_SELF, true, traceConnections(), "isConnected=%d", int(isConnected()));
    // Monitors are stopped only when the user default asks for it and the link is up, and before
    // Idle releases the socket they would be stopped on.
    if (isConnected() && hasOpenSocket()
        && UserDefaults::standard().boolForKey(QStringLiteral("StopMonitorsOnDisconnecting")))
        monitorStop();
    setConnectionStateToStateWithName(kIdleState);
    setCallState(KVCallStateNone);
    handleClosingOfConnection();
    // Always returns true, whatever the state was.
    return true;
}

void KVTelephonyIPConnection::setConnectionStateToStateWithName(const QString& stateName)
{
    KVLog::logSelf(KV_SELF, true, traceConnections(), "KVTelephonyIPConnection (%@), new connection state=%@", name(),
                   stateName);
    // Idle and Failed both drop the socket and any partly received line before the base class
    // records the new state.
    if (stateName == kIdleState || stateName == kFailedState) {
        releaseSocket();
        m_readBuffer.clear();
        m_discardingOverlongLine = false;
    }
    KVTelephonyConnection::setConnectionStateToStateWithName(stateName);
}

void KVTelephonyIPConnection::setLoggedIn(bool loggedIn)
{
    m_loggedIn = loggedIn;
    KVLog::logSelf(KV_SELF, true, traceConnections(), "(%@) loggedIn = %@.", name(),
                   loggedIn ? "YES" : "NO");
}

bool KVTelephonyIPConnection::needsReconnectForChangedConfiguration()
{
    // Besides the base class's reasons, the displayed server or port differing from the current
    // one as strings also requires a reconnect.
    if (KVTelephonyConnection::needsReconnectForChangedConfiguration())
        return true;
    if (!hasDisplayConfiguration())
        return false;
    const QVariantMap display = displayConfiguration();
    return KV::stringForKey(display, QStringLiteral("server")) != server()
           || KV::stringForKey(display, QStringLiteral("port")) != port();
}

void KVTelephonyIPConnection::systemWillSleep()
{
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceSleep), "");
    // Going to sleep closes the link through the same path as a user disconnect.
    disconnect();
}

void KVTelephonyIPConnection::systemWokeUp()
{
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceSleep), "");
    // A reconnect is tried only when the connection is active and has no open socket.
    if (isActive() && !hasOpenSocket()) {
        // Failure counters and the login-refusal flag are reset, so the attempt after waking
        // starts fresh and a refusal can be reported again.
        setRequiresConfigurationChange(false);
        setUnsuccessfulConnectionAttempts(0);
        m_loginRefusalReported = false;
        connectTelephonyConnection();
    }
}

quint16 KVTelephonyIPConnection::localPort() const
{
    // Without a socket, the local port is 0 and the local address is null.
    return m_socket ? m_socket->localPort() : 0;
}

QHostAddress KVTelephonyIPConnection::localAddress() const
{
    return m_socket ? m_socket->localAddress() : QHostAddress();
}
