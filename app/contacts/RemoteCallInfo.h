#pragma once

// The call state of one line at one moment: for one of the user's own lines
// (with the connection's identifier) or for a colleague's line (with the
// line's RemoteTelephonyService), never both.

#include "contacts/RemoteTelephonyService.h"

#include <QString>

#include <optional>

class RemoteCallInfo
{
public:
    // Call states as the call handling and the local users service use them.
    enum CallState : qint32 {
        Idle = 0,
        RingIn = 1,
        RingOut = 2,
        Busy = 3,
        Connected = 4,
        Failed = 5,
    };

    RemoteCallInfo() = default;
    // A given service wins: the connection identifier is then dropped.
    RemoteCallInfo(const QString& uniqueClientID, const std::optional<RemoteTelephonyService>& remoteService,
                   const QString& connectionID, qint32 callState, const QString& partyName,
                   const QString& serviceNumber);

    static RemoteCallInfo remoteCallInfoWithUniqueClientIDRemoteService(const QString& uniqueClientID,
                                                                      const RemoteTelephonyService& remoteService,
                                                                      qint32 callState, const QString& partyName,
                                                                      const QString& serviceNumber);
    static RemoteCallInfo remoteCallInfoWithUniqueClientIDConnectionID(const QString& uniqueClientID,
                                                                     const QString& connectionID, qint32 callState,
                                                                     const QString& partyName,
                                                                     const QString& serviceNumber);

    const QString& uniqueClientID() const { return m_uniqueClientID; }
    const std::optional<RemoteTelephonyService>& remoteService() const { return m_remoteService; }
    const QString& connectionID() const { return m_connectionID; }
    qint32 callState() const { return m_callState; }
    const QString& partyName() const { return m_partyName; }
    const QString& serviceNumber() const { return m_serviceNumber; }
    bool canDivert() const { return m_canDivert; }
    void setCanDivert(bool canDivert) { m_canDivert = canDivert; }

    // "idle", "ringin", "ringout", "busy", "connected"; "unknown" for any other.
    static QString nameOfCallState(qint32 callState);

    QString description() const;

private:
    QString m_uniqueClientID;
    std::optional<RemoteTelephonyService> m_remoteService;
    QString m_connectionID;
    qint32 m_callState = Idle;
    QString m_partyName;
    QString m_serviceNumber;
    bool m_canDivert = false;
};
