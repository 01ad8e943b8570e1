#pragma once

// Texts that need care in a log line, as arguments of the KVLog formats:
//
//   KVLog::logWithFormat("(%@) line too short: %@", name, KVPeerText{line});
//   KVLog::logForTraceKey(kTraceOutboundCalls, "number to dial: '%@'", KVLoggedNumber{number});
//
// Both are turned into text only when the line is written, so a disabled
// trace line costs nothing for them.
//
// A peer (a telephone system, a phone, a directory) decides how long its
// lines are; in the log they are cut to kPeerTextLimit characters with the
// full length noted, so that a peer cannot fill the disk through the log.
// With the user default "LogDialledNumbers" set to NO, telephone numbers
// keep only their last three digits ("+49 30 1234567" -> "+xx xx xxxx567");
// in peer lines every run of four or more digits is masked that way. A cut
// text ends with " ... (N characters)".

#include "KVFoundation/KVFoundationExport.h"

#include <QString>

struct KVFOUNDATION_EXPORT KVPeerText
{
    static constexpr qsizetype kPeerTextLimit = 300;
    const QString& text;
    QString description() const;
};

struct KVFOUNDATION_EXPORT KVLoggedNumber
{
    const QString& number;
    QString description() const;
};

namespace KVLogText {

// Whether numbers are written in full ("LogDialledNumbers", YES when unset).
KVFOUNDATION_EXPORT bool logsDialledNumbers();
// Every digit but the last three replaced by "x".
KVFOUNDATION_EXPORT QString maskedNumber(const QString& number);

} // namespace KVLogText
