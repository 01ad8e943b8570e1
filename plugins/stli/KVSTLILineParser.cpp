/*
 * Splits each server line on single spaces and acts directly on the KVSTLIConnection it is bound
 * to (m_connection). The connection's flags and callbacks are changed through its public methods.
 * In handleLine, an error line goes to sessionRefused or handleError, and the first non-error line
 * accepts the session. After that, the first word picks an event handler from a static name table.
 * Each handler checks the word count with hasWords, converts the device words through the
 * connection and calls the matching connection handler. The text-only helpers need no connection.
 */
#include "stli/KVSTLILineParser.h"

#include "stli/KVSTLIConnection.h"
#include "stli/TelbrixTraceKeys.h"

#include "KVFoundation/KVLog.h"
#include "KVFoundation/KVLogText.h"

#include <QHash>

namespace {

QStringList wordsOf(const QString& line)
{
    // Empty words are kept: "a  b" splits into three words, so positions shift after a double
    // space. An empty line yields one empty word, so first() always has a word to read.
    return line.split(u' ');
}

} // namespace

// Example: "error_ind SUCCESS x" is not an error, "error_ind FAILURE" is, and a line whose first
// word is anything else never is.
bool KVSTLILineParser::lineIndicatesError(const QString& line)
{
    const QStringList words = wordsOf(line);
    // A lone "error_ind" names no success either: it counts as an error.
    return words.first() == QLatin1String("error_ind")
           && (words.size() < 2 || words.at(1) != QLatin1String("SUCCESS"));
}

bool KVSTLILineParser::answersClearConnection(const QString& errorLine, const QString& lastRequest)
{
    // "error_ind FAILURE ClearConnection noCall" names the request; a shorter
    // error line answers the request sent last.
    const QStringList words = wordsOf(errorLine);
    // With three or more words the third word alone decides, whatever was sent last.
    if (words.size() >= 3)
        return words.at(2) == QLatin1String("ClearConnection");
    // Example: "error_ind FAILURE" after the request "ClearConnection 201\n" answers the clear.
    return lastRequest.startsWith(QLatin1String("ClearConnection "));
}

QStringList KVSTLILineParser::devicesAfterTransfer(const QStringList& words,
                                                   const std::function<QString(const QString&)>& convert)
{
    QStringList devices;
    // The list must start at the sixth word with '{'; otherwise no devices are returned.
    if (words.size() <= 5 || !words.at(5).startsWith(u'{'))
        return devices;
    QString text = words.at(5).mid(1);
    // Following words are joined without spaces until one holds '}' or the words run out. Example:
    // "{201," and "202}" become "201,202}".
    for (qsizetype next = 6; !text.contains(u'}') && next < words.size(); ++next)
        text += words.at(next);
    const qsizetype close = text.indexOf(u'}');
    // A list without '}' keeps all the joined text.
    if (close >= 0)
        text.truncate(close);
    // "{}" yields an empty list rather than one empty device.
    if (text.isEmpty())
        return devices;
    for (const QString& device : text.split(u','))
        devices << convert(device);
    return devices;
}

std::optional<qint32> KVSTLILineParser::callStateForDeviceInformation(const QString& line)
{
    const QStringList words = wordsOf(line);
    // Fewer than four words gives nullopt, which leaves the call state unchanged.
    if (words.size() < 4)
        return std::nullopt;
    // A non-numeric count reads as 0, which gives KVCallStateNone below.
    const qint32 count = words.at(2).toInt();
    QString connections = words.at(3);
    const qsizetype open = connections.indexOf(u'(');
    // A missing parenthesis is only logged; parsing goes on with the text as it is.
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
    // An entry without a colon gives an empty state, which is not in the table and ends as
    // KVCallStateNone.
    const QString state = colon >= 0 ? first.mid(colon + 1) : QString();
    static const QHash<QString, qint32> states = {
        {QStringLiteral("alerting"), KVCallStateAlerting}, {QStringLiteral("initiate"), KVCallStateInitiated},
        {QStringLiteral("connect"), KVCallStateConnected}, {QStringLiteral("hold"), KVCallStateConnected},
        {QStringLiteral("queued"), KVCallStateConnected},  {QStringLiteral("fail"), KVCallStateFailed},
    };
    const auto it = states.constFind(state);
    if (it != states.cend())
        return *it;
    KVLog::logWithFormat("unexpected device connection state \"%@\"", KVPeerText{state});
    return KVCallStateNone;
}

KVSTLILineParser::Handler KVSTLILineParser::handlerForEvent(const QString& name)
{
    static const QHash<QString, Handler> handlers = {
        {QStringLiteral("ConnectionCleared"), &KVSTLILineParser::connectionCleared},
        {QStringLiteral("Delivered"), &KVSTLILineParser::delivered},
        {QStringLiteral("DeviceInformation"), &KVSTLILineParser::deviceInformation},
        {QStringLiteral("Diverted"), &KVSTLILineParser::diverted},
        {QStringLiteral("Established"), &KVSTLILineParser::established},
        {QStringLiteral("Initiated"), &KVSTLILineParser::initiated},
        {QStringLiteral("Originated"), &KVSTLILineParser::originated},
        {QStringLiteral("Queued"), &KVSTLILineParser::queued},
        {QStringLiteral("Transferred"), &KVSTLILineParser::transferred},
    };
    // Unknown event names give nullptr, which handleLine skips.
    return handlers.value(name, nullptr);
}

void KVSTLILineParser::handleLine(const QString& line)
{
    KVSTLIConnection* c = m_connection;
    KVLog::logForTraceKey(kTraceSTLIConnection, "(%@) received: %@", c->name(), KVPeerText{line});
    // Goes through the connection's virtual error test, not lineIndicatesError directly.
    if (c->serverResponseIndicatesError(line)) {
        if (!c->loggedIn()) {
            c->sessionRefused(line);
            return;
        }
        if (answersClearConnection(line, c->lastSentString())) {
            // The clear was refused: hang-up must work again.
            c->setClearConnectionPending(false);
            KVLog::logForAnyTraceKeyOf({kTraceInboundCalls, kTraceOutboundCalls}, "clearConnectionPending = NO");
        }
        c->handleError(line, c->lastSentString());
        return;
    }
    // The first line of a link that is not an error completes the login.
    if (!c->loggedIn())
        c->sessionAccepted();
    const QStringList words = wordsOf(line);
    // A single word is no event, but the login above has already been settled.
    if (words.size() < 2)
        return;
    if (const Handler handler = handlerForEvent(words.first()))
        (this->*handler)(words, line);
}

bool KVSTLILineParser::hasWords(const QStringList& words, int minimum, const char* tooShortFormat,
                                const QString& line) const
{
    // The minimum counts the event name too, so 5 words are the name plus four parameters, as the
    // log texts say.
    if (words.size() >= minimum)
        return true;
    KVLog::logWithFormat(tooShortFormat, m_connection->name(), KVPeerText{line});
    return false;
}

QString KVSTLILineParser::converted(const QStringList& words, int index) const
{
    return m_connection->internationalNumberForSTLINumber(words.at(index));
}

void KVSTLILineParser::connectionCleared(const QStringList& words, const QString& line)
{
    if (hasWords(words, 5, "(%@) received ConnectionCleared event with less than 4 parameters: %@", line)) {
        // The fourth word is compared raw with the signalled own number; the second word is
        // converted for the notification.
        if (words.at(3) == m_connection->localExtensionNumberAsSignalled()) {
            KVLog::logForTraceKey(kTraceSTLIConnection,
                                  "detected ConnectionCleared event for local device, posting notification for "
                                  "device: %@",
                                  words.at(1));
            m_connection->handleConnectionClearedForMonitoredDevice(converted(words, 1));
        } else {
            KVLog::logForTraceKey(kTraceSTLIConnection, "detected ConnectionCleared event for non-local device '%@'",
                                  words.at(3));
        }
    }
    // Cleared for every ConnectionCleared, whether the line was short, local or not.
    m_connection->setClearConnectionPending(false);
    KVLog::logForAnyTraceKeyOf({kTraceInboundCalls, kTraceOutboundCalls}, "clearConnectionPending = NO");
}

void KVSTLILineParser::delivered(const QStringList& words, const QString& line)
{
    if (!hasWords(words, 7, "(%@) received Delivered event with less than 6 parameters: %@", line))
        return;
    // Uses words 3 to 5.
    m_connection->handleDeliveredCallWithAlertingDevice(converted(words, 3), converted(words, 4), converted(words, 5));
}

void KVSTLILineParser::deviceInformation(const QStringList&, const QString& line)
{
    m_connection->processDeviceInformation(line);
}

void KVSTLILineParser::diverted(const QStringList& words, const QString& line)
{
    if (!hasWords(words, 5, "(%@) received Diverted event with less than 4 parameters: %@", line))
        return;
    // Uses words 1, 3 and 4.
    m_connection->handleDivertedCallWithMonitoredDevice(converted(words, 1), converted(words, 3), converted(words, 4));
}

void KVSTLILineParser::established(const QStringList& words, const QString& line)
{
    // Only the device handler depends on the length check.
    if (hasWords(words, 7, "(%@) received Established event with less than 6 parameters: %@", line))
        m_connection->handleEstablishedCallWithAnsweringDevice(converted(words, 3), converted(words, 4),
                                                               converted(words, 5));
    KVLog::logForTraceKey(kTraceCallState, "Received Established event, calling [self setCallState:%d]",
                          int(KVCallStateConnected));
    // The state is set to Connected even when the line was too short.
    m_connection->setCallState(KVCallStateConnected);
}

void KVSTLILineParser::initiated(const QStringList& words, const QString& line)
{
    if (!hasWords(words, 3, "(%@) received Initiated event with less than 2 parameters: %@", line))
        return;
    // Uses word 1.
    m_connection->handleInitiatedCallForMonitoredDevice(converted(words, 1));
}

void KVSTLILineParser::originated(const QStringList& words, const QString& line)
{
    if (!hasWords(words, 6, "(%@) received Originated event with less than 5 parameters: %@", line))
        return;
    // Uses words 3 and 4.
    m_connection->handleOriginatedCallForCallingDevice(converted(words, 3), converted(words, 4));
}

void KVSTLILineParser::queued(const QStringList& words, const QString& line)
{
    // Nine words are required, though only words 3 to 5 are used.
    if (!hasWords(words, 9, "(%@) received Queued event with less than 8 parameters: %@", line))
        return;
    m_connection->handleQueuedCallForQueue(converted(words, 3), converted(words, 4), converted(words, 5));
}

void KVSTLILineParser::transferred(const QStringList& words, const QString& line)
{
    if (!hasWords(words, 6, "(%@) received Transferred event with less than 5 parameters: %@", line))
        return;
    // The device list from the sixth word onward is converted with the same rule as the fixed
    // positions.
    const QStringList after = devicesAfterTransfer(
        words, [this](const QString& number) { return m_connection->internationalNumberForSTLINumber(number); });
    // Uses words 1, 3 and 4, plus the device list.
    m_connection->handleTransferredCallForMonitoredDevice(converted(words, 1), converted(words, 3),
                                                          converted(words, 4), after);
}
