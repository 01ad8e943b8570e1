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
// Everything runs on the main thread.

#include <KVTelephony/KVTelephonyConnection.h>
#include <KVTelephony/KVTelephonyExport.h>
#include <KVTelephony/KVTelephonyIPConnectionReachability.h>

#include <QByteArray>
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

    KVTelephonyIPConnection(const QVariantMap& configuration, KVOrvanePlugin* plugin, QObject* parent = nullptr);
    ~KVTelephonyIPConnection() override;

    // The configuration key whose value is the host to watch ("server").
    // Read while the base is being constructed, so an override in a subclass
    // is not seen there: subclasses keep "server" or pass the host in it.
    virtual QString keyOfHostUsedForReachabilityMonitoring() const;

    void connectTelephonyConnection() override;
    bool disconnect() override;

    // Sends a request. writeString() drops the text and triggers a reconnect
    // when the link is down; writeData() answers false when writing failed
    // (the link is then reset to Idle).
    virtual void writeString(const QString& string);
    bool writeData(const QByteArray& data);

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
    void releaseSocket();
    void failAttempt();
    // The attempt that a delayed signal belongs to is still the current one.
    bool isCurrentAttempt(quint64 attempt) const { return attempt == m_attempt && m_socket != nullptr; }

    QTcpSocket* m_socket = nullptr;
    qintptr m_fileDescriptor = -1;
    QByteArray m_readBuffer;
    QString m_serviceID;
    bool m_loggedIn = false;
    QString m_lastSentString;

    QTimer* m_connectTimer = nullptr;
    quint64 m_attempt = 0;
    int m_hostLookupId = -1;
    QString m_attemptServer;
    QString m_attemptPort;
    // Bytes of an over-long line are skipped up to its terminator.
    bool m_discardingOverlongLine = false;
    KVReachabilityTarget* m_reachabilityTarget = nullptr;
};
