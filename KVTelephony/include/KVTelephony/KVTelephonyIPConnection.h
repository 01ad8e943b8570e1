#pragma once

// The base of connections that talk to a telephone server over one TCP stream
// (the STLI connection, for instance). It connects without blocking (with a
// 5-second time-out), reads the stream and cuts it into lines for the
// subclass's protocol parser, writes requests, notices a dead link, reconnects
// when the configured server becomes reachable again and drops the link before
// the computer sleeps.
//
// A subclass supplies the protocol: handleReceivedData() (pull complete lines
// with firstLineFromReadBuffer()), serverResponseIndicatesError(), the
// requests, shouldAutoConnect() and missingMandatoryConnectionSettings().
//
// A protocol with a session (shouldAutoStartSession() YES) logs in before the
// link counts as connected: once the socket is up, startSession() writes the
// session request, and nothing else is written until the subclass reports the
// answer with sessionAccepted() or sessionRefused(). Only then does the
// connection become Ready (connectionSucceeded()). A refused or unanswered
// session, and a link the server closes before answering, are failed
// attempts under the reconnect policy, so a server that accepts and drops
// every link is retried with growing delays instead of at once.
//
// Every link uses TCP keep-alive, so a server that vanished without closing
// the link (a power loss) is noticed within about a minute without traffic.
//
// Everything runs on the main thread.

#include "KVTelephony/KVTelephonyConnection.h"
#include "KVTelephony/KVTelephonyExport.h"
#include "KVTelephony/KVTelephonyIPConnectionReachability.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QPointer>
#include <QString>

#include <optional>

class QTcpSocket;
class QTimer;

// Implemented by an application delegate that can tell whether the system is
// going to sleep or sleeping; reachability changes are then only logged.
class KVTELEPHONY_EXPORT KVSystemSleepState
{
public:
    virtual ~KVSystemSleepState();
    virtual bool isSleeping() const = 0;
};

class KVTELEPHONY_EXPORT KVTelephonyIPConnection : public KVTelephonyConnection
{
    Q_OBJECT
public:
    // A line longer than this without a line feed or NUL is bad input: it is
    // dropped (one log line) and the link stays up.
    static constexpr qsizetype kMaximumLineLength = 64 * 1024;
    // Seconds a connection attempt may take.
    static constexpr int kConnectTimeoutSeconds = 5;
    // Seconds the server may take to answer the session request.
    static constexpr int kSessionAnswerTimeoutSeconds = 10;
    // A link the server closes sooner after its login is a brief link. The
    // first brief link is built again at once; from the second in a row on,
    // each counts as a failed attempt and the reconnect delays apply.
    static constexpr int kShortestWorkingLinkSeconds = 10;
    // TCP keep-alive: probes after this much silence, this often, this many.
    static constexpr int kKeepAliveIdleSeconds = 30;
    static constexpr int kKeepAliveIntervalSeconds = 10;
    static constexpr int kKeepAliveProbes = 3;

    KVTelephonyIPConnection(const QVariantMap& configuration, KVOrvanePlugin* plugin, QObject* parent = nullptr);
    ~KVTelephonyIPConnection() override;

    // The configuration key whose value is the host to watch ("server").
    // Read while the base is being constructed, so an override in a subclass
    // is not seen there: subclasses keep "server" or pass the host in it.
    virtual QString keyOfHostUsedForReachabilityMonitoring() const;

    void connectTelephonyConnection() override;
    bool disconnect() override;

    // Sends a request and answers whether it was written. writeString()
    // drops the text when the link is down (or its session is not answered
    // yet) and triggers a reconnect unless one is scheduled already;
    // writeData() answers false when writing failed (the link is then
    // handled as lost).
    virtual bool writeString(const QString& string);
    bool writeData(const QByteArray& data);
    // A request as log lines and error reports show it: without its line end.
    static QString requestText(const QString& request);

    // Received bytes (the socket's read handler). Empty data means the peer
    // closed the stream.
    void dataReceived(const QByteArray& data);
    void connectionClosed();

    // The next complete line (without its terminator), or nullopt.
    std::optional<QString> firstLineFromReadBuffer();
    QByteArray readBuffer() const { return m_readBuffer; }
    void setReadBuffer(const QByteArray& buffer);

    // Called after new bytes were appended; the base does nothing.
    virtual void handleReceivedData();
    virtual bool serverResponseIndicatesError(const QString& line);

    // The subclass's verdict on the session request: the first answer
    // accepted it (the connection logs in and becomes Ready), or refused it
    // (the login failure and the error are reported once per outage, and the
    // attempt fails). Without a session request in flight they only report.
    void sessionAccepted();
    void sessionRefused(const QString& response);
    bool isAwaitingSessionAnswer() const { return m_awaitingSessionAnswer; }

    bool loggedIn() const { return m_loggedIn; }
    void setLoggedIn(bool loggedIn);
    QString lastSentString() const { return m_lastSentString; }
    void setLastSentString(const QString& string) { m_lastSentString = string; }
    QString serviceID() override { return m_serviceID; }
    void setServiceID(const QString& serviceID) { m_serviceID = serviceID; }
    // The socket descriptor while a link is up, else -1.
    qintptr fileDescriptor() const { return m_fileDescriptor; }
    bool hasOpenSocket() const { return m_socket != nullptr && m_fileDescriptor >= 0; }

    bool needsReconnectForChangedConfiguration() override;
    void setConnectionStateToStateWithName(const QString& stateName) override;
    void recordConnectionAttemptForNetworkReachability();

    void systemWillSleep() override;
    void systemWokeUp() override;

    quint16 localPort() const;
    QHostAddress localAddress() const;

    // --- reachability --------------------------------------------------------
    // The process-wide callback of every reachability target: logs, then acts
    // on the connection as decided by kvReachabilityDecision().
    static void reachabilityCallback(const KVReachabilityTarget* target, KVReachabilityFlags flags,
                                     KVTelephonyIPConnection* connection);
    // Whether the connection is in the registry and has tried to connect.
    static bool isRegisteredForReachability(const QString& name);
    static bool hasTriedToConnectAtLeastOnce(const QString& name);
    KVReachabilityTarget* reachabilityTarget() const { return m_reachabilityTarget; }

protected:
    // Called by connectTelephonyConnection() once its guards have passed, just
    // before a new attempt starts (a subclass resets its per-link state here).
    virtual void prepareConnectionAttempt();

private:
    // Why the configured server and port can never work (also logged); empty
    // when they can.
    QString configurationProblemOfServerAndPort() const;
    void setUpReachabilityMonitoring();
    void tearDownReachabilityMonitoring();
    void resolveAndConnect(const QString& server, quint16 port);
    // A null address means the lookup failed.
    void hostLookedUp(quint64 attempt, const QString& server, quint16 port, const QHostAddress& address);
    void socketConnected(quint64 attempt);
    void socketFailed(quint64 attempt);
    void connectTimedOut(quint64 attempt);
    void readAvailable();
    void linkDied();
    // The server closed the link (or writing to it failed).
    void linkLost();
    void releaseSocket();
    void failAttempt();
    void setUpKeepAlive();
    // Opens the session of a new link, or reports the link as connected.
    void linkOpened(quint64 attempt);
    void sessionTimedOut(quint64 attempt);
    // The attempt that a delayed signal belongs to is still the current one.
    bool isCurrentAttempt(quint64 attempt) const { return attempt == m_attempt && m_socket != nullptr; }

    QTcpSocket* m_socket = nullptr;
    qintptr m_fileDescriptor = -1;
    QByteArray m_readBuffer;
    QString m_serviceID;
    bool m_loggedIn = false;
    QString m_lastSentString;

    QTimer* m_connectTimer = nullptr;
    QTimer* m_sessionTimer = nullptr;
    bool m_awaitingSessionAnswer = false;
    bool m_writingSessionRequest = false;
    // A refused login is reported once until the next successful one.
    bool m_loginRefusalReported = false;
    // Since the login of the current link.
    QElapsedTimer m_sinceLogin;
    qint64 m_briefLinksInARow = 0;
    quint64 m_attempt = 0;
    int m_hostLookupId = -1;
    QString m_attemptServer;
    QString m_attemptPort;
    // Bytes of an over-long line are skipped up to its terminator.
    bool m_discardingOverlongLine = false;
    KVReachabilityTarget* m_reachabilityTarget = nullptr;
};
