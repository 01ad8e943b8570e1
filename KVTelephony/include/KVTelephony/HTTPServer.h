#pragma once

// A small HTTP server that a telephony connection can run to receive call-
// backs from its telephone system. It listens on a TCP port of every IPv4
// address (any free port when the asked one is taken), reads each request
// until its header is complete (libhttp-parser) and hands it to the response
// handler chosen for it (HTTPResponseHandler). Its state changes are posted
// as "ServerNotificationStateChanged" (object: the server).
//
// Outside input is bounded: a request header larger than the limit, or one
// the parser refuses, gets 400 Bad Request; a client whose header is not
// complete within the time-out is disconnected; no more than the maximum
// number of connections are served at once (the others wait in the
// listening queue). Everything runs on the thread that started the server.

#include "KVTelephony/HTTPMessage.h"
#include "KVTelephony/KVTelephonyExport.h"

#include "KVFoundation/KVLog.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <map>
#include <memory>
#include <optional>

class HTTPResponseHandler;
class KVTimerSource;
class QTcpServer;
class QTcpSocket;

// An error of the server: domain "HTTPServerError", a negative code and the
// description from the localisation table "HTTPServerErrors".
struct KVTELEPHONY_EXPORT HTTPServerError
{
    static constexpr const char* kDomain = "HTTPServerError";
    int code = 0;
    QString localizedDescription;

    // Error Domain=HTTPServerError Code=-3 "Unable to bind ..."
    QString description() const;
};

class KVTELEPHONY_EXPORT HTTPServer : public QObject
{
    Q_OBJECT
public:
    enum State : qint32 { Idle = 0, Starting = 1, Failed = 2, Running = 3, Stopping = 4 };
    static constexpr const char* kStateChangedNotification = "ServerNotificationStateChanged";

    struct Limits
    {
        qsizetype maximumHeaderSize = HTTPRequestParser::kDefaultHeaderLimit;
        int maximumConnections = 32;
        double headerTimeoutSeconds = 10.0;
    };

    // initWithTraceKey:andUserData: — trace lines go under the trace key; the
    // user data's "Connection" names the telephony connection in log lines.
    HTTPServer(const QString& traceKey, const QVariantMap& userData, KVTimerSource* timers = nullptr,
        QObject* parent = nullptr);
    ~HTTPServer() override;

    void startHTTPServerUsingPort(quint16 port);
    void stopHTTPServer();
    // Ends a handler's response and forgets it.
    void closeHandler(HTTPResponseHandler* handler);
    // Stops reading a connection whose request is still incomplete; closes
    // it when asked (else it has been handed to a response handler).
    void stopReceivingForFileHandle(QTcpSocket* fileHandle, bool close);

    const std::optional<HTTPServerError>& lastError() const { return m_lastError; }
    // A set error stops the server and is logged.
    void setLastError(const std::optional<HTTPServerError>& error);
    void setErrorWithCode(int code, const QString& localizedName);
    quint64 portnumber() const { return m_portnumber; }
    void setPortnumber(quint64 port) { m_portnumber = port; }
    qint32 state() const { return m_state; }
    void setState(qint32 state);
    const QVariantMap& userData() const { return m_userData; }

    const Limits& limits() const { return m_limits; }
    void setLimits(const Limits& limits) { m_limits = limits; }
    // Connections being read or answered.
    int openConnectionCount() const { return int(m_incomingRequests.size() + m_responseHandlers.size()); }

private:
    struct IncomingRequest;

    bool listenOn(quint16 port);
    void acceptConnections();
    void receiveIncomingData(QTcpSocket* fileHandle);
    void refuseRequest(QTcpSocket* fileHandle, const QString& reason);
    void connectionFreed();
    QString connectionName() const;
    KVLogCondition trace() const { return KVLogCondition::traceKey(m_traceKey); }

    std::optional<HTTPServerError> m_lastError;
    QTcpServer* m_listeningHandle = nullptr;
    quint64 m_portnumber = 0;
    qint32 m_state = Idle;
    std::map<QTcpSocket*, std::unique_ptr<IncomingRequest>> m_incomingRequests;
    QSet<HTTPResponseHandler*> m_responseHandlers;
    KVTraceKey m_traceKey;
    QVariantMap m_userData;
    KVTimerSource* m_timers;
    Limits m_limits;
};
