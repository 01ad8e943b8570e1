/*
 * Chooses and runs the object that answers one parsed HTTP request. A process-wide registry,
 * guarded by a mutex, lists handler classes by descending priority, each with a test and a
 * factory. handlerForRequest() builds the request's URL, takes the first class whose test accepts
 * the request and creates its handler. A handler owns the client socket: endResponse() detaches
 * the socket so that it is closed and deleted once its written bytes have gone out. The base class
 * answers every request with 501.
 */
#include "KVTelephony/HTTPResponseHandler.h"

#include "KVTelephony/HTTPServer.h"

#include <QMutex>
#include <QTcpSocket>

namespace {

struct Registry
{
    QMutex mutex;
    QList<HTTPResponseHandler::HandlerClass> classes;
};

Registry& registry()
{
    // Created on first use and never deleted. It starts with the base class and entries are only
    // ever added, so the list is never empty.
    static Registry* const instance = [] {
        auto* created = new Registry;
        created->classes << HTTPResponseHandler::HandlerClass { QStringLiteral("HTTPResponseHandler"),
            HTTPResponseHandler::priority(), &HTTPResponseHandler::canHandleRequest,
            [](const HTTPRequestMessage& request, const QString& method, const QUrl& url,
                const QVariantMap& headerFields, QTcpSocket* fileHandle,
                HTTPServer* server) -> HTTPResponseHandler* {
                return new HTTPResponseHandler(request, method, url, headerFields, fileHandle, server);
            } };
        return created;
    }();
    return *instance;
}

} // namespace

// --- registry --------------------------------------------------------------------------------

void HTTPResponseHandler::registerHandler(const HandlerClass& handlerClass)
{
    Registry& classes = registry();
    QMutexLocker lock(&classes.mutex);
    qsizetype at = 0;
    // A new class goes before existing ones of equal priority. With priorities 10 and 0, a class
    // of 5 lands between them, and another of 10 lands first.
    while (at < classes.classes.size() && classes.classes.at(at).priority > handlerClass.priority)
        ++at;
    classes.classes.insert(at, handlerClass);
}

QStringList HTTPResponseHandler::registeredHandlerNames()
{
    Registry& classes = registry();
    QMutexLocker lock(&classes.mutex);
    QStringList names;
    for (const HandlerClass& handlerClass : std::as_const(classes.classes))
        names << handlerClass.name;
    return names;
}

HTTPResponseHandler::HandlerClass HTTPResponseHandler::handlerClassForRequest(
    const HTTPRequestMessage& request, const QString& method, const QUrl& url,
    const QVariantMap& headerFields, HTTPServer* server)
{
    QList<HandlerClass> classes;
    {
        QMutexLocker lock(&registry().mutex);
        // The tests below run on a copy without the lock held, so a test may call registerHandler
        // without blocking on the non-recursive mutex.
        classes = registry().classes;
    }
    for (const HandlerClass& handlerClass : std::as_const(classes)) {
        if (handlerClass.canHandleRequest(request, method, url, headerFields, server))
            return handlerClass;
    }
    // When no class accepts, the last one, with the lowest priority, answers; while the base class
    // is last, this is the 501 answer.
    return classes.last();
}

HTTPResponseHandler* HTTPResponseHandler::handlerForRequest(
    const HTTPRequestMessage& request, QTcpSocket* fileHandle, HTTPServer* server)
{
    const QUrl url = urlOfRequest(request, fileHandle);
    const HandlerClass handlerClass
        = handlerClassForRequest(request, request.method, url, request.headerFields, server);
    return handlerClass.create(request, request.method, url, request.headerFields, fileHandle, server);
}

QUrl HTTPResponseHandler::urlOfRequest(const HTTPRequestMessage& request, QTcpSocket* fileHandle)
{
    const QString target = QString::fromLatin1(request.target);
    if (!target.startsWith(u'/'))
        return QUrl(target);
    QString host = request.headerField(QStringLiteral("Host"));
    // Characters a URL may not hold (the client's "<") are percent-encoded.
    const QUrl withHost(QStringLiteral("http://") + host + target, QUrl::TolerantMode);
    if (!host.isEmpty() && withHost.isValid())
        return withHost;
    host = fileHandle->localAddress().toString() + u':' + QString::number(fileHandle->localPort());
    return QUrl(QStringLiteral("http://") + host + target);
}

// --- one response ----------------------------------------------------------------------------

HTTPResponseHandler::HTTPResponseHandler(const HTTPRequestMessage& request, const QString& method,
    const QUrl& url, const QVariantMap& headerFields, QTcpSocket* fileHandle, HTTPServer* server)
    : m_request(request)
    , m_requestMethod(method)
    , m_headerFields(headerFields)
    , m_fileHandle(fileHandle)
    , m_server(server)
    , m_url(url)
{
    // The socket is a child of the handler from here on, so deleting the handler deletes it unless
    // endResponse() detached it first.
    m_fileHandle->setParent(this);
    connect(m_fileHandle, &QTcpSocket::readyRead, this, &HTTPResponseHandler::receiveIncomingData);
    connect(m_fileHandle, &QTcpSocket::disconnected, this, &HTTPResponseHandler::peerClosed);
}

HTTPResponseHandler::~HTTPResponseHandler() = default;

void HTTPResponseHandler::startResponse()
{
    HTTPResponseMessage response;
    response.statusCode = 501;
    response.headerFields = { { "Content-Type", "text/html" }, { "Connection", "close" } };
    // The URL is the client's text: shown as text, never as markup.
    response.body
        = QStringLiteral("<html><head><title>501 - Not Implemented</title></head><body><h1>501 - Not "
                         "Implemented</h1><p>No handler exists to handle %1.</p></body></html>")
              .arg(m_url.toString().toHtmlEscaped())
              .toUtf8();
    writeResponse(response);
    if (m_server)
        m_server->closeHandler(this);
}

void HTTPResponseHandler::writeResponse(const HTTPResponseMessage& response)
{
    // On a socket that is no longer connected, the response is dropped without notice.
    if (m_fileHandle->state() == QAbstractSocket::ConnectedState)
        m_fileHandle->write(response.serialized());
}

void HTTPResponseHandler::endResponse()
{
    // A second call does nothing.
    if (m_ended)
        return;
    m_ended = true;
    // Cuts every signal from the socket to this handler, so readyRead and disconnected no longer
    // reach it.
    m_fileHandle->disconnect(this);
    // The socket outlives the handler until what was written has gone out.
    m_fileHandle->setParent(nullptr);
    QTcpSocket* fileHandle = m_fileHandle;
    connect(fileHandle, &QTcpSocket::disconnected, fileHandle, &QObject::deleteLater);
    // The socket closes once its pending writes are sent, then emits disconnected and deletes
    // itself. A socket that is already unconnected is deleted below instead.
    fileHandle->disconnectFromHost();
    if (fileHandle->state() == QAbstractSocket::UnconnectedState)
        fileHandle->deleteLater();
    // From now on, startResponse() and peerClosed() no longer call into the server.
    m_server.clear();
}

// Reading everything discards further bytes, so the socket's read buffer does not grow.
void HTTPResponseHandler::receiveIncomingData()
{
    // Requests after this one are not answered: the connection closes.
    m_fileHandle->readAll();
}

void HTTPResponseHandler::peerClosed()
{
    // The client hung up; the server decides what becomes of the handler.
    if (m_server)
        m_server->closeHandler(this);
}
