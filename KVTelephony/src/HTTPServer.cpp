/*
 * Runs a small HTTP listener. startHTTPServerUsingPort binds a QTcpServer on all IPv4 interfaces,
 * falling back to a port the system picks, and acceptConnections takes pending sockets while
 * openConnectionCount stays below the connection limit. Each accepted socket gets an
 * IncomingRequest whose parser is fed on every readyRead until the header is complete, malformed,
 * too large or timed out. A complete header hands the socket to an HTTPResponseHandler kept in
 * m_responseHandlers, and a bad one gets a 400 reply. Dropping a header entry or closing a handler
 * calls connectionFreed, which resumes accepting. State changes are posted as notifications, and
 * any error stops the server back to Idle.
 */
#include "KVTelephony/HTTPServer.h"

#include "KVTelephony/HTTPResponseHandler.h"
#include "KVTelephony/KVTimerSource.h"

#include "KVFoundation/KVLocalization.h"
#include "KVFoundation/NotificationCenter.h"

#include <QTcpServer>
#include <QTcpSocket>

// A connection whose request header is still being read.
struct HTTPServer::IncomingRequest
{
    // The header size limit comes from m_limits.maximumHeaderSize, so the parser itself reports
    // TooLarge once a header grows past it.
    explicit IncomingRequest(qsizetype headerLimit) : parser(headerLimit) { }
    // Runs whenever the entry is erased from m_incomingRequests, whether the header completed, was
    // refused or the socket closed.
    ~IncomingRequest() { delete timerContext; }

    // Keeps the bytes of a header that arrives over several readyRead calls until the header is
    // whole.
    HTTPRequestParser parser;
    // Context of the header time-out: gone with the request, so that the
    // time-out does nothing afterwards.
    QObject* timerContext = new QObject;
};

// For example, code -3 reads as Error Domain=<kDomain> Code=-3 "<localized text>".
QString HTTPServerError::description() const
{
    return QStringLiteral("Error Domain=%1 Code=%2 \"%3\"")
        .arg(QString::fromLatin1(kDomain))
        .arg(code)
        .arg(localizedDescription);
}

// A null timer source means the main run loop's source, which then runs the header and refusal
// time-outs.
HTTPServer::HTTPServer(
    const QString& traceKey, const QVariantMap& userData, KVTimerSource* timers, QObject* parent)
    : QObject(parent)
    , m_traceKey(traceKey)
    , m_userData(userData)
    , m_timers(timers ? timers : KVTimerSource::mainRunLoop())
{ }

HTTPServer::~HTTPServer()
{
    // stopHTTPServer posts Stopping and Idle itself, so an idle server is left alone rather than
    // posting two more changes.
    if (m_state != Idle)
        stopHTTPServer();
}

QString HTTPServer::connectionName() const
{
    // Used only by the start log line; a missing "Connection" entry in the user data prints as
    // <unknown>.
    const QVariant name = m_userData.value(QStringLiteral("Connection"));
    return name.isValid() ? name.toString() : QStringLiteral("<unknown>");
}

// --- state and errors ---------------------------------------------------------------------

void HTTPServer::setState(qint32 state)
{
    // Only real changes are posted. For example, the setState(Idle) after stopHTTPServer in
    // setLastError posts nothing, because stopping already ended in Idle.
    if (state == m_state)
        return;
    m_state = state;
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kStateChangedNotification), this);
}

void HTTPServer::setErrorWithCode(int code, const QString& localizedName)
{
    // The untranslated text serves both as the key in the HTTPServerErrors table and as the
    // fallback when no translation exists.
    setLastError(HTTPServerError { code,
        KVLocalization::localizedString(QStringLiteral("HTTPServerErrors"), localizedName, localizedName) });
}

void HTTPServer::setLastError(const std::optional<HTTPServerError>& error)
{
    m_lastError = error;
    // Passing no error only clears the last one; any real error also stops the server and is
    // logged.
    if (!error)
        return;
    stopHTTPServer();
    setState(Idle);
    KVLog::logSelf(KV_SELF, true, KVLogCondition::always(), "HTTPServer error: %@", error->description());
}

// --- start and stop -------------------------------------------------------------------------

bool HTTPServer::listenOn(quint16 port)
{
    return m_listeningHandle->listen(QHostAddress::AnyIPv4, port);
}

void HTTPServer::startHTTPServerUsingPort(quint16 port)
{
    // Each start begins with no error, and any listener from an earlier start is deleted before a
    // new one is made.
    m_lastError.reset();
    setState(Starting);
    delete m_listeningHandle;
    m_listeningHandle = new QTcpServer(this);
    // The limit of waiting connections is the kernel's queue; accepted ones
    // are taken as fast as the connection limit allows.
    m_listeningHandle->setMaxPendingConnections(m_limits.maximumConnections);
    if (!listenOn(port)) {
        // A resource error means no socket could be made, so a retry would fail too (error -1).
        // Any other failure, such as a port already in use, retries on port 0, which lets the
        // system choose a free port.
        if (m_listeningHandle->serverError() == QAbstractSocket::SocketResourceError) {
            setState(Failed);
            setErrorWithCode(-1, QStringLiteral("Unable to create web server listening port."));
            return;
        }
        KVLog::logSelf(
            KV_SELF, true, trace(), "Binding to port %u failed - retrying with port 0", uint(port));
        if (!listenOn(0)) {
            setState(Failed);
            setErrorWithCode(-3, QStringLiteral("Unable to bind web server listening port to IP address."));
            return;
        }
    }
    // Port 0 after a successful listen is treated as failure -4. For example, asking for a taken
    // port 8080 ends with whatever port the system assigned being passed to setPortnumber.
    const quint16 bound = m_listeningHandle->serverPort();
    if (bound == 0) {
        setState(Failed);
        setErrorWithCode(-4, QStringLiteral("Unable to retrieve address of web server listening port."));
        return;
    }
    setPortnumber(bound);
    KVLog::logSelf(KV_SELF, true, trace(), "started HTTP server on port %u for telephony connection %@",
        uint(bound), connectionName());
    // Connections are taken only after the port is known, just before the state becomes Running.
    connect(m_listeningHandle, &QTcpServer::newConnection, this, &HTTPServer::acceptConnections);
    setState(Running);
}

void HTTPServer::stopHTTPServer()
{
    setState(Stopping);
    // The set is emptied before any handler ends, so a closeHandler call made during endResponse
    // finds nothing to remove and neither deletes the handler twice nor changes the set mid-loop.
    const QSet<HTTPResponseHandler*> handlers = std::exchange(m_responseHandlers, {});
    for (HTTPResponseHandler* handler : handlers) {
        handler->endResponse();
        handler->deleteLater();
    }
    // Deleting the listener also closes the listening socket. Accepted sockets survive it because
    // acceptConnections reparents them to the server.
    delete m_listeningHandle;
    m_listeningHandle = nullptr;
    // Each call erases the first entry, so the loop ends. Its connectionFreed does nothing now
    // that m_listeningHandle is null.
    while (!m_incomingRequests.empty())
        stopReceivingForFileHandle(m_incomingRequests.begin()->first, true);
    setState(Idle);
}

// --- connections ----------------------------------------------------------------------------

void HTTPServer::acceptConnections()
{
    while (m_listeningHandle && m_listeningHandle->hasPendingConnections()) {
        // At the limit the listener pauses, and further connections wait in the system's queue
        // until connectionFreed resumes accepting.
        if (openConnectionCount() >= m_limits.maximumConnections) {
            KVLog::logSelf(
                KV_SELF, true, trace(), "%d connections open: further ones wait", openConnectionCount());
            m_listeningHandle->pauseAccepting();
            return;
        }
        QTcpSocket* fileHandle = m_listeningHandle->nextPendingConnection();
        // Accepted sockets start as children of the listener. Reparenting keeps them alive when
        // the listener is deleted.
        fileHandle->setParent(this);
        auto incoming = std::make_unique<IncomingRequest>(m_limits.maximumHeaderSize);
        // If the header is still incomplete after headerTimeoutSeconds, the socket is aborted. The
        // time-out is tied to the request's timerContext.
        m_timers->scheduleAfterDelay(
            m_limits.headerTimeoutSeconds, incoming->timerContext, [this, fileHandle] {
                KVLog::logSelf(KV_SELF, true, trace(),
                    "request header from %@ not complete after %@ seconds: connection closed",
                    fileHandle->peerAddress().toString(), QString::number(m_limits.headerTimeoutSeconds));
                stopReceivingForFileHandle(fileHandle, true);
            });
        // The entry is added before the slots are connected and before buffered data is read, so
        // receiveIncomingData can find it.
        m_incomingRequests.emplace(fileHandle, std::move(incoming));
        connect(fileHandle, &QTcpSocket::readyRead, this,
            [this, fileHandle] { receiveIncomingData(fileHandle); });
        // The peer closed before its header was complete.
        connect(fileHandle, &QTcpSocket::disconnected, this,
            [this, fileHandle] { stopReceivingForFileHandle(fileHandle, true); });
        // Bytes that arrived before readyRead was connected would otherwise wait for the next
        // readyRead.
        if (fileHandle->bytesAvailable() > 0)
            receiveIncomingData(fileHandle);
    }
    // Undoes an earlier pause once a slot is free.
    if (m_listeningHandle && openConnectionCount() < m_limits.maximumConnections)
        m_listeningHandle->resumeAccepting();
}

void HTTPServer::connectionFreed()
{
    // Called whenever a header entry or handler goes away. It accepts again only while listening
    // and below the limit.
    if (m_listeningHandle && openConnectionCount() < m_limits.maximumConnections)
        acceptConnections();
}

void HTTPServer::receiveIncomingData(QTcpSocket* fileHandle)
{
    const auto found = m_incomingRequests.find(fileHandle);
    // A socket with no header entry is aborted and deleted instead of being parsed.
    if (found == m_incomingRequests.end()) {
        stopReceivingForFileHandle(fileHandle, true);
        return;
    }
    HTTPRequestParser& parser = found->second->parser;
    // Everything buffered so far goes to the parser, which decides whether the header is done.
    switch (parser.append(fileHandle->readAll())) {
    case HTTPRequestParser::State::Incomplete:
        return;
    case HTTPRequestParser::State::Malformed:
    case HTTPRequestParser::State::TooLarge:
        refuseRequest(fileHandle, parser.errorDescription());
        return;
    case HTTPRequestParser::State::HeaderComplete:
        break;
    }
    // The handler is registered before the header entry is dropped, so the socket is always
    // tracked by one of the two collections. The header slots are disconnected before the response
    // starts, so later data no longer reaches the parser.
    HTTPResponseHandler* handler = HTTPResponseHandler::handlerForRequest(parser.request(), fileHandle, this);
    m_responseHandlers.insert(handler);
    stopReceivingForFileHandle(fileHandle, false);
    handler->startResponse();
}

void HTTPServer::refuseRequest(QTcpSocket* fileHandle, const QString& reason)
{
    KVLog::logSelf(KV_SELF, true, trace(), "refusing the request from %@: %@",
        fileHandle->peerAddress().toString(), reason);
    // The socket is kept open, without its header slots or entry, so the 400 reply can still be
    // written.
    stopReceivingForFileHandle(fileHandle, false);
    HTTPResponseMessage response;
    response.statusCode = 400;
    response.headerFields = { { "Content-Type", "text/plain; charset=utf-8" }, { "Connection", "close" } };
    response.body = "400 - Bad Request\n";
    fileHandle->write(response.serialized());
    // Gone once the answer is out (or the peer left); a peer that reads
    // nothing cannot hold it longer than a header would.
    connect(fileHandle, &QTcpSocket::disconnected, fileHandle, &QObject::deleteLater);
    // The socket is the time-out's context, and it aborts a peer that has not let the socket close
    // within headerTimeoutSeconds.
    m_timers->scheduleAfterDelay(
        m_limits.headerTimeoutSeconds, fileHandle, [fileHandle] { fileHandle->abort(); });
    // The socket closes once the pending reply has been written.
    fileHandle->disconnectFromHost();
}

void HTTPServer::stopReceivingForFileHandle(QTcpSocket* fileHandle, bool close)
{
    // Removes every connection from the socket to this server, including the readyRead and
    // disconnected slots.
    fileHandle->disconnect(this);
    const bool wasIncoming = m_incomingRequests.erase(fileHandle) > 0;
    // Closing aborts at once, dropping unsent data. deleteLater is used because this may run
    // inside one of the socket's own signals.
    if (close) {
        fileHandle->abort();
        fileHandle->deleteLater();
    }
    // Only a socket that still had a header entry frees a slot, so a second call for the same
    // socket frees nothing.
    if (wasIncoming)
        connectionFreed();
}

void HTTPServer::closeHandler(HTTPResponseHandler* handler)
{
    // An unknown handler, or one already removed by stopHTTPServer, is ignored, so repeated calls
    // are harmless.
    if (!m_responseHandlers.remove(handler))
        return;
    handler->endResponse();
    handler->deleteLater();
    connectionFreed();
}
