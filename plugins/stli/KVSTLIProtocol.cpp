/*
 * Turns one STLI server line into a KVSTLIMessage without any connection state. Error responses
 * are flagged first and returned as they are. For other lines the first word picks an entry in a
 * table of event shapes, which gives the event, its minimum word count and the word positions of
 * its devices. Transferred lines also get the brace list of devices after the transfer.
 * Device-information lines are read separately by callStateForDeviceInformation, which maps the
 * state word of the device's first connection to a call state.
 */
#include "stli/KVSTLIProtocol.h"

#include "stli/TelbrixTraceKeys.h"

#include "KVTelephony/KVTelephonyConnection.h"

#include "KVFoundation/KVLog.h"
#include "KVFoundation/KVLogText.h"

#include <QHash>

namespace {

QStringList wordsOf(const QString& line)
{
    // Splits at each single blank and keeps empty parts, so two blanks in a row yield an empty
    // word and shift every position after it. An empty line gives one empty word, which is why
    // callers may read first() without a size check.
    return line.split(u' ');
}

// What an event line holds: the words it needs at least (with the log line
// of a shorter one) and the word positions of its devices.
struct EventShape
{
    KVSTLIEvent event;
    // Counts the event name as well, so it is one more than the parameters in the log text:
    // Delivered needs 7 words and logs "less than 6 parameters".
    int minimumWords;
    const char* tooShortFormat;
    // Every index here is below minimumWords, so parseLine reads these words only after the size
    // check has passed.
    QList<int> devices;
};

const QHash<QString, EventShape>& eventShapes()
{
    // Built once, on first use. DeviceInformation needs no words here and names no devices, so its
    // message carries only the event.
    static const QHash<QString, EventShape> shapes = {
        { QStringLiteral("ConnectionCleared"),
            { KVSTLIEvent::ConnectionCleared, 5,
                "(%@) received ConnectionCleared event with less than 4 parameters: %@", { 1, 3 } } },
        { QStringLiteral("Delivered"),
            { KVSTLIEvent::Delivered, 7, "(%@) received Delivered event with less than 6 parameters: %@",
                { 3, 4, 5 } } },
        { QStringLiteral("DeviceInformation"), { KVSTLIEvent::DeviceInformation, 0, nullptr, {} } },
        { QStringLiteral("Diverted"),
            { KVSTLIEvent::Diverted, 5, "(%@) received Diverted event with less than 4 parameters: %@",
                { 1, 3, 4 } } },
        { QStringLiteral("Established"),
            { KVSTLIEvent::Established, 7, "(%@) received Established event with less than 6 parameters: %@",
                { 3, 4, 5 } } },
        { QStringLiteral("Initiated"),
            { KVSTLIEvent::Initiated, 3, "(%@) received Initiated event with less than 2 parameters: %@", { 1 } } },
        { QStringLiteral("Originated"),
            { KVSTLIEvent::Originated, 6, "(%@) received Originated event with less than 5 parameters: %@",
                { 3, 4 } } },
        { QStringLiteral("Queued"),
            { KVSTLIEvent::Queued, 9, "(%@) received Queued event with less than 8 parameters: %@", { 3, 4, 5 } } },
        { QStringLiteral("Transferred"),
            { KVSTLIEvent::Transferred, 6, "(%@) received Transferred event with less than 5 parameters: %@",
                { 1, 3, 4 } } },
    };
    return shapes;
}

} // namespace

namespace KVSTLIProtocol {

KVSTLIMessage parseLine(const QString& line)
{
    KVSTLIMessage message;
    message.line = line;
    message.isError = lineIndicatesError(line);
    if (message.isError)
        return message;
    const QStringList words = wordsOf(line);
    if (words.size() < 2)
        return message;
    // Lines of fewer than two words were returned above, so a lone event name stays
    // KVSTLIEvent::None.
    const auto shape = eventShapes().constFind(words.first());
    if (shape == eventShapes().cend())
        return message;
    message.event = shape->event;
    // A too-short line keeps its event but gets no devices, so the connection can still log it
    // with the format.
    if (words.size() < shape->minimumWords) {
        message.tooShortFormat = shape->tooShortFormat;
        return message;
    }
    for (const int index : shape->devices)
        message.devices << words.at(index);
    if (message.event == KVSTLIEvent::Transferred)
        message.devicesAfterTransfer = devicesAfterTransfer(words);
    return message;
}

bool lineIndicatesError(const QString& line)
{
    const QStringList words = wordsOf(line);
    // A lone "error_ind" names no success either: it counts as an error.
    return words.first() == QLatin1String("error_ind")
        && (words.size() < 2 || words.at(1) != QLatin1String("SUCCESS"));
}

bool answersClearConnection(const QString& errorLine, const QString& lastRequest)
{
    // "error_ind FAILURE ClearConnection noCall" names the request; a shorter
    // error line answers the request sent last.
    const QStringList words = wordsOf(errorLine);
    if (words.size() >= 3)
        return words.at(2) == QLatin1String("ClearConnection");
    // The trailing blank requires ClearConnection to be the whole first word of the request.
    return lastRequest.startsWith(QLatin1String("ClearConnection "));
}

QStringList devicesAfterTransfer(const QStringList& words)
{
    QStringList devices;
    // Example: words 5 and 6, "{301," and "302}", join to "301,302}", are cut at the brace and
    // split into "301" and "302". "{}" gives an empty list. Joining drops the blanks between the
    // words.
    if (words.size() <= 5 || !words.at(5).startsWith(u'{'))
        return devices;
    QString text = words.at(5).mid(1);
    // Without a closing brace every remaining word is joined and all of it is used.
    for (qsizetype next = 6; !text.contains(u'}') && next < words.size(); ++next)
        text += words.at(next);
    const qsizetype close = text.indexOf(u'}');
    if (close >= 0)
        text.truncate(close);
    if (text.isEmpty())
        return devices;
    return text.split(u',');
}

std::optional<qint32> callStateForDeviceInformation(const QString& line)
{
    const QStringList words = wordsOf(line);
    if (words.size() < 4)
        return std::nullopt;
    // A count that is not a number reads as 0 and yields KVCallStateNone below.
    const qint32 count = words.at(2).toInt();
    QString connections = words.at(3);
    const qsizetype open = connections.indexOf(u'(');
    // A missing parenthesis is only logged, and the text is used as it is.
    if (open >= 0)
        connections = connections.mid(open + 1);
    else
        KVLog::logForTraceKey(kTraceSTLIConnection, "connectionInfoString does not contain an opening parenthesis");
    const qsizetype close = connections.indexOf(u')');
    if (close >= 0)
        connections.truncate(close);
    else
        KVLog::logForTraceKey(kTraceSTLIConnection, "connectionInfoString does not contain an closing parenthesis");
    if (count < 1)
        return KVCallStateNone;

    // Only the first connection of the device decides.
    const QString first = connections.split(u',').first();
    const qsizetype colon = first.indexOf(u':');
    // Without a colon the state is empty and ends in the unexpected-state log below.
    const QString state = colon >= 0 ? first.mid(colon + 1) : QString();
    static const QHash<QString, qint32> states = {
        { QStringLiteral("alerting"), KVCallStateAlerting },
        { QStringLiteral("initiate"), KVCallStateInitiated },
        { QStringLiteral("connect"), KVCallStateConnected },
        { QStringLiteral("hold"), KVCallStateConnected },
        { QStringLiteral("queued"), KVCallStateConnected },
        { QStringLiteral("fail"), KVCallStateFailed },
    };
    const auto it = states.constFind(state);
    if (it != states.cend())
        return *it;
    KVLog::logWithFormat("unexpected device connection state \"%@\"", KVPeerText { state });
    return KVCallStateNone;
}

} // namespace KVSTLIProtocol
