#pragma once

// The answer to one HTTP request of the plug-ins' HTTP server. The server
// picks the handler class for each request from a process-wide registry
// ordered by descending priority: the first class whose request test says
// yes answers. The base class (priority 0, every request) answers 501 Not
// Implemented; a plug-in registers a subclass of its own:
//
//   class CallEventHandler : public HTTPResponseHandler
//   {
//   public:
//       using HTTPResponseHandler::HTTPResponseHandler;
//       static quint32 priority() { return 10; }
//       static bool canHandleRequest(const HTTPRequestMessage&, const QString& method, const QUrl& url,
//           const QVariantMap& headerFields, HTTPServer* server)
//       { return method == u"POST" && url.path() == u"/events"; }
//       void startResponse() override { ... writeResponse(answer); server()->closeHandler(this); }
//   };
//   HTTPResponseHandler::registerHandler<CallEventHandler>();
//
// A handler owns the connection from the complete request header until the
// server's closeHandler(); everything runs on the server's thread.

#include "KVTelephony/HTTPMessage.h"
#include "KVTelephony/KVTelephonyExport.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>

class HTTPServer;
class QTcpSocket;

class KVTELEPHONY_EXPORT HTTPResponseHandler : public QObject
{
    Q_OBJECT
public:
    using RequestTest = std::function<bool(const HTTPRequestMessage& request, const QString& method,
        const QUrl& url, const QVariantMap& headerFields, HTTPServer* server)>;
    using Factory
        = std::function<HTTPResponseHandler*(const HTTPRequestMessage& request, const QString& method,
            const QUrl& url, const QVariantMap& headerFields, QTcpSocket* fileHandle, HTTPServer* server)>;

    // A handler class of the registry.
    struct HandlerClass
    {
        QString name;
        quint32 priority = 0;
        RequestTest canHandleRequest;
        Factory create;
    };

    // --- class operations ---------------------------------------------------
    static quint32 priority() { return 0; }
    static bool canHandleRequest(
        const HTTPRequestMessage&, const QString&, const QUrl&, const QVariantMap&, HTTPServer*)
    {
        return true;
    }
    // Inserts the class before the first registered one whose priority is
    // lower than or equal to its own: among equal priorities the later
    // registration is asked first. The base class is registered from the start.
    static void registerHandler(const HandlerClass& handlerClass);
    template<typename Handler> static void registerHandler()
    {
        registerHandler(HandlerClass { QString::fromLatin1(Handler::staticMetaObject.className()),
            Handler::priority(), &Handler::canHandleRequest,
            [](const HTTPRequestMessage& request, const QString& method, const QUrl& url,
                const QVariantMap& headerFields, QTcpSocket* fileHandle,
                HTTPServer* server) -> HTTPResponseHandler* {
                return new Handler(request, method, url, headerFields, fileHandle, server);
            } });
    }
    // The names of the registered classes in the order they are asked.
    static QStringList registeredHandlerNames();
    static HandlerClass handlerClassForRequest(const HTTPRequestMessage& request, const QString& method,
        const QUrl& url, const QVariantMap& headerFields, HTTPServer* server);
    // A new handler of the class chosen for the request; it owns the
    // connection from now on.
    static HTTPResponseHandler* handlerForRequest(
        const HTTPRequestMessage& request, QTcpSocket* fileHandle, HTTPServer* server);
    // The absolute URL of a request: its target, with the scheme and the
    // "Host" field (or the connection's local address) when it has none.
    static QUrl urlOfRequest(const HTTPRequestMessage& request, QTcpSocket* fileHandle);

    HTTPResponseHandler(const HTTPRequestMessage& request, const QString& method, const QUrl& url,
        const QVariantMap& headerFields, QTcpSocket* fileHandle, HTTPServer* server);
    ~HTTPResponseHandler() override;

    // Writes the answer; the base class writes the 501 page and closes.
    virtual void startResponse();
    // Stops observing the connection, closes it (after what was written has
    // gone out) and lets the server go.
    virtual void endResponse();
    // More data on the connection: the base class waits on; a closed
    // connection ends the response.
    virtual void receiveIncomingData();

    const HTTPRequestMessage& request() const { return m_request; }
    const QString& requestMethod() const { return m_requestMethod; }
    const QVariantMap& headerFields() const { return m_headerFields; }
    QTcpSocket* fileHandle() const { return m_fileHandle; }
    HTTPServer* server() const { return m_server; }
    const QUrl& url() const { return m_url; }

protected:
    // Writes a response; a failed write is ignored (the peer left).
    void writeResponse(const HTTPResponseMessage& response);

private:
    void peerClosed();

    HTTPRequestMessage m_request;
    QString m_requestMethod;
    QVariantMap m_headerFields;
    QTcpSocket* m_fileHandle;
    QPointer<HTTPServer> m_server;
    QUrl m_url;
    bool m_ended = false;
};
