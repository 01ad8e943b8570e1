/*
 * Holds one call state for either an own connection or a remote service. The constructor keeps
 * that either-or by discarding the connection identifier when a service is present, and the two
 * named factories each fill only one side. nameOfCallState and description turn the values into
 * log text.
 */
#include "contacts/RemoteCallInfo.h"

#include "KVFoundation/KVFormat.h"

namespace {

KVFormatArg orNull(const QString& text)
{
    // A null string is passed as an empty argument rather than as text, so the log can show an
    // absent value apart from an empty one.
    return text.isNull() ? KVFormatArg() : KVFormatArg(text);
}

} // namespace

RemoteCallInfo::RemoteCallInfo(const QString& uniqueClientID,
                               const std::optional<RemoteTelephonyService>& remoteService,
                               const QString& connectionID, qint32 callState, const QString& partyName,
                               const QString& serviceNumber)
    : m_uniqueClientID(uniqueClientID)
    , m_remoteService(remoteService)
    , m_connectionID(remoteService ? QString() : connectionID)
    , m_callState(callState)
    , m_partyName(partyName)
    , m_serviceNumber(serviceNumber)
{
}

RemoteCallInfo RemoteCallInfo::remoteCallInfoWithUniqueClientIDRemoteService(
    const QString& uniqueClientID, const RemoteTelephonyService& remoteService, qint32 callState,
    const QString& partyName, const QString& serviceNumber)
{
    return RemoteCallInfo(uniqueClientID, remoteService, QString(), callState, partyName, serviceNumber);
}

RemoteCallInfo RemoteCallInfo::remoteCallInfoWithUniqueClientIDConnectionID(const QString& uniqueClientID,
                                                                             const QString& connectionID,
                                                                             qint32 callState,
                                                                             const QString& partyName,
                                                                             const QString& serviceNumber)
{
    return RemoteCallInfo(uniqueClientID, std::nullopt, connectionID, callState, partyName, serviceNumber);
}

QString RemoteCallInfo::nameOfCallState(qint32 callState)
{
    static const char* const kNames[] = {"idle", "ringin", "ringout", "busy", "connected"};
    // Failed (5) lies past the table, as do negative values, so both print as "unknown".
    if (callState >= 0 && callState < qint32(std::size(kNames)))
        return QString::fromLatin1(kNames[callState]);
    return QStringLiteral("unknown");
}

QString RemoteCallInfo::description() const
{
    // serviceNum is passed as text even when null, unlike the party name and connection fields,
    // and the remote service prints through its own description.
    return kvFormat("{ (RemoteCallInfo*) %p: ucid=\"%@\", remoteService=%@, connectionId=%@, state=%@, "
                    "partyname=\"%@\", serviceNum=\"%@\", canDivert=%@ }",
                    static_cast<const void*>(this), m_uniqueClientID,
                    m_remoteService ? KVFormatArg(m_remoteService->description()) : KVFormatArg(),
                    orNull(m_connectionID), nameOfCallState(m_callState), orNull(m_partyName), m_serviceNumber,
                    m_canDivert ? "YES" : "NO");
}
