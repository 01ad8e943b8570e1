/*
 * Maps call states to the line-state texts of a presence record and back through two lookup
 * tables; the read table is smaller than the published one, so a text does not always come back as
 * the state it was written from.
 */
#include "presence/BonjourLineState.h"

#include "contacts/RemoteCallInfo.h"

#include <iterator>

namespace BonjourLineState {

namespace {

struct Row
{
    qint32 callState;
    const char* text;
};

// Both Busy and Connected publish as "connected", and any state without a row publishes as "idle".
constexpr Row kPublished[] = {
    { RemoteCallInfo::Idle, "idle" },
    { RemoteCallInfo::RingIn, "ringing" },
    { RemoteCallInfo::RingOut, "ringout" },
    { RemoteCallInfo::Busy, "connected" },
    { RemoteCallInfo::Connected, "connected" },
    { RemoteCallInfo::Failed, "failed" },
};

// "idle" and "failed" have no row, so they read back as Idle; "connected" reads back as Busy.
constexpr Row kRead[] = {
    { RemoteCallInfo::RingIn, "ringing" },
    { RemoteCallInfo::RingOut, "ringout" },
    { RemoteCallInfo::Busy, "connected" },
};

} // namespace

QString textForCallState(qint32 callState)
{
    for (const Row& row : kPublished)
        if (row.callState == callState)
            return QString::fromLatin1(row.text);
    return QStringLiteral("idle");
}

qint32 callStateForText(const QString& text)
{
    for (const Row& row : kRead)
        if (text == QLatin1String(row.text))
            return row.callState;
    return RemoteCallInfo::Idle;
}

} // namespace BonjourLineState
