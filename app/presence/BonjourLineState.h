#pragma once

// Line states between call states (RemoteCallInfo) and the texts of a
// presence record: published as "idle", "ringing", "ringout", "connected"
// and "failed"; read back, "connected" is talking (state 3) and any text
// but "ringing", "ringout" and "connected" is idle.

#include <QString>

namespace BonjourLineState {

QString textForCallState(qint32 callState);
qint32 callStateForText(const QString& text);

} // namespace BonjourLineState
