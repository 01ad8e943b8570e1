#pragma once

// Reachability of a TCP connection's server. A target watches one host name:
// it listens to the system's network-information service (QNetworkInformation)
// and, on every change, checks the host afresh and calls its callback with
// flags. What a TCP connection does with the flags is decided by
// kvReachabilityDecision(), a pure function (flags and connection state in,
// action out) so that the rule can be checked on its own.

#include "KVTelephony/KVTelephonyExport.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

using KVReachabilityFlags = quint32;
// The server can be reached.
inline constexpr KVReachabilityFlags KVReachabilityFlagReachable = 1u << 1;
// The server could be reached only after a connection (a dial-up or VPN link,
// for instance) has been established first.
inline constexpr KVReachabilityFlags KVReachabilityFlagConnectionRequired = 1u << 2;

enum class KVReachabilityAction {
    None,       // only logged
    Connect,    // connectTelephonyConnection
    Disconnect, // disconnect (an active connection)
    EnterIdle,  // an inactive connection that still had a link: Idle, call state 0
};

struct KVReachabilityInput
{
    KVReachabilityFlags flags = 0;
    bool active = false;
    bool connected = false;
    bool connecting = false;
    // nullopt when the application cannot tell.
    std::optional<bool> sleeping;
};

KVTELEPHONY_EXPORT KVReachabilityAction kvReachabilityDecision(const KVReachabilityInput& input);

class KVTELEPHONY_EXPORT KVReachabilityTarget : public QObject
{
    Q_OBJECT
public:
    using Callback = std::function<void(const KVReachabilityTarget* target, KVReachabilityFlags flags)>;

    explicit KVReachabilityTarget(const QString& host, QObject* parent = nullptr);
    ~KVReachabilityTarget() override;

    QString host() const { return m_host; }

    // Loads the system's network-information backend once. False (with an
    // error number and text) when the system offers none.
    static bool loadBackend(int* errorNumber, QString* errorText);

    // The three set-up steps of monitoring; each answers false on failure.
    bool setCallback(Callback callback);
    bool schedule();
    void unschedule();
    bool isScheduled() const { return m_scheduled; }

    // The host's flags now: loopback addresses are always reachable; other
    // hosts are reachable unless the system reports no network at all.
    KVReachabilityFlags currentFlags() const;
    // Calls the callback with the flags (what a change of the network does).
    void deliver(KVReachabilityFlags flags);

private:
    void networkChanged();

    QString m_host;
    Callback m_callback;
    bool m_scheduled = false;
    QMetaObject::Connection m_connection;
};
