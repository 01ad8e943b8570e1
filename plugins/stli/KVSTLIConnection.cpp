/*
 * Implements the STLI link: requests are written as text lines through writeString, and every line
 * the server sends becomes a login result, an error or a call event. handleReceivedData drains
 * complete lines into handleLine. handleLine parses each line with KVSTLIProtocol, settles the
 * login on the first answer, and dispatches events through a static table of member-function
 * pointers. Two flags hold state across calls: m_monitorHasBeenStarted blocks a second
 * MonitorStart, and m_clearConnectionPending blocks a second ClearConnection until it is answered.
 * prepareConnectionAttempt resets both flags for each new link. Numbers go out through
 * numberForRequest and come back through internationalNumberForSTLINumber.
 */
#include "stli/KVSTLIConnection.h"

#include "stli/KVTelbrixPlugin.h"
#include "stli/TelbrixTraceKeys.h"

#include "KVTelephony/KVTelephonyNumberConverter.h"

#include "KVFoundation/KVLog.h"
#include "KVFoundation/KVLogText.h"
#include "KVFoundation/KVValues.h"

#include <QHash>

namespace {

// Keys read from the line's configuration map; the two standard formats are filled with defaults
// by withStandardFormats before the base class sees the map.
const QString kStandardSignallingFormat = QStringLiteral("standardNumberSignallingFormat");
const QString kStandardRequestFormat = QStringLiteral("standardNumberRequestFormat");
const QString kExpectedRequestFormat = QStringLiteral("expectedNumberRequestFormat");
const QString kLocalExtensionCodeForRequests = QStringLiteral("localExtensionCodeForRequests");
const QString kSignalledDeviceCode = QStringLiteral("signalledDeviceCode");
const QString kUseInternationalFormat = QStringLiteral("useInternationalFormatForExtensionNumber");
// The server's way of writing an empty value: two double quotes.
const QString kEmptyValue = QStringLiteral("\"\"");

// Takes the map by value, so the caller's map is left unchanged. Only absent keys are filled, so a
// configured value always wins. Example: a map holding only standardNumberRequestFormat = 3 keeps
// the 3 and gains standardNumberSignallingFormat = "12".
QVariantMap withStandardFormats(QVariantMap configuration)
{
    for (const QString& key : {kStandardSignallingFormat, kStandardRequestFormat})
        if (!configuration.contains(key))
            configuration.insert(key, QStringLiteral("12"));
    return configuration;
}

} // namespace

// The defaults are added before the base constructor runs, so the base class already stores them;
// the log line reads the name from the map as passed in.
KVSTLIConnection::KVSTLIConnection(const QVariantMap& configuration, KVOrvanePlugin* plugin, QObject* parent)
    : KVTelephonyIPConnection(withStandardFormats(configuration), plugin, parent)
{
    KVLog::logSelf(KV_SELF, true, KVLogCondition::anyTraceKeyOf({kTraceTelephonyConnections, kTraceSTLIConnection}),
                   "%@, %@", KV::stringForKey(configuration, QStringLiteral("name")), plugin);
}

void KVSTLIConnection::prepareConnectionAttempt()
{
    // Without this reset, monitorStart on the new link would see the flag from the old link and
    // return true without writing MonitorStart.
    m_monitorHasBeenStarted = false;
    // A clear request of an earlier link will never be answered.
    m_clearConnectionPending = false;
}

// Always returns a list, never std::nullopt; the list is empty when all five settings are filled.
// Missing names come out in table order, localized through KVTelbrixPlugin from the key, with the
// English text as the second argument.
std::optional<QStringList> KVSTLIConnection::missingMandatoryConnectionSettings()
{
    // Value is read once, when the table is built; key and english are what the localized name is
    // looked up with.
    struct Setting
    {
        QString value;
        const char* key;
        const char* english;
    };
    // l10n-table TelbrixPlugin
    const Setting settings[] = {
        {server(), "Server input field", "server"},
        {port(), "Port input field", "port"},
        {countryCode(), "Country code input field", "country code"},
        {phoneLineNumber(), "Trunk number input field", "trunk number"},
        {extensionNumber(), "Extension input field", "extension"},
    };
    QStringList missing;
    for (const Setting& setting : settings)
        if (setting.value.isEmpty())
            missing << KVTelbrixPlugin::localized(plugin(), setting.key, setting.english);
    return missing;
}

// Reconnects if the base class asks for it. Otherwise it reconnects only when a display
// configuration exists and differs from the current one. Server, port and deviceCode are compared
// as strings, so port "05000" against "5000" counts as a change. The international-format flag is
// compared as a bool.
bool KVSTLIConnection::needsReconnectForChangedConfiguration()
{
    if (KVTelephonyIPConnection::needsReconnectForChangedConfiguration())
        return true;
    if (!hasDisplayConfiguration())
        return false;
    const QVariantMap display = displayConfiguration();
    const QVariantMap current = configuration();
    for (const char* key : {"server", "port", "deviceCode"}) {
        const QString name = QString::fromLatin1(key);
        if (KV::stringForKey(display, name) != KV::stringForKey(current, name))
            return true;
    }
    return KV::boolForKey(display, kUseInternationalFormat) != KV::boolForKey(current, kUseInternationalFormat);
}

// --- requests ---------------------------------------------------------------------------

bool KVSTLIConnection::startSession()
{
    // The link opens its session itself before it counts as connected.
    if (loggedIn())
        return true;
    // Only the write result is returned; whether the server accepts the session is decided later,
    // when handleLine sees the first answer.
    return writeString(QStringLiteral("STLI\n"));
}

bool KVSTLIConnection::monitorStart()
{
    // A repeated call writes nothing and still reports success.
    if (m_monitorHasBeenStarted) {
        KVLog::logForTraceKey(kTraceSTLIConnection, "(%@) monitor had already been started (not started again)",
                              name());
        return true;
    }
    // The flag is set only when the write succeeded, so after a failed write a later call tries
    // again.
    m_monitorHasBeenStarted = writeString(kvFormat("MonitorStart %@\n", localExtensionNumberForRequests()));
    return m_monitorHasBeenStarted;
}

bool KVSTLIConnection::monitorStop()
{
    // Cleared before writing, so MonitorStart can be sent again even if this write fails.
    m_monitorHasBeenStarted = false;
    return writeString(kvFormat("MonitorStop %@\n", localExtensionNumberForRequests()));
}

// expectedNumberRequestFormat wins over standardNumberRequestFormat. The dialable format is used
// only when the map has neither key. The whole configuration is handed to the converter along with
// the number.
QString KVSTLIConnection::numberForRequest(const QString& number) const
{
    const QVariantMap config = configuration();
    qint32 format = KVTelephonyNumberFormat_Dialable;
    if (config.contains(kExpectedRequestFormat))
        format = KVTelephonyNumberConverter::numberFormatForIntegerValue(KV::intValue(config.value(kExpectedRequestFormat)));
    else if (config.contains(kStandardRequestFormat))
        format = KVTelephonyNumberConverter::numberFormatForIntegerValue(KV::intValue(config.value(kStandardRequestFormat)));
    return KVTelephonyNumberConverter::numberByConvertingToForConnectionDescription(number, format, &config,
                                                                                   KVTelephonyNumberFormat_PhoneBook);
}

// Two separate guards apply: an empty input number, and a number that converts to empty. Both
// return false without writing. Example: own device "201", converted number "0301234567" and
// autoOriginate on give "MakeCall 201 0301234567 doNotPrompt\n".
bool KVSTLIConnection::makeCallTo(const QString& number)
{
    KVLog::logForTraceKey(kTraceOutboundCalls, "number to dial: '%@'", KVLoggedNumber{number});
    if (number.isEmpty()) {
        KVLog::logWithFormat("number to dial is empty -- not dialing");
        return false;
    }
    const QString dialable = numberForRequest(number);
    if (dialable.isEmpty()) {
        KVLog::logWithFormat("dialableCalleeNumber is empty -- not dialing");
        return false;
    }
    const bool written = writeString(kvFormat("MakeCall %@ %@%@\n", localExtensionNumberForRequests(), dialable,
                                              autoOriginate() ? " doNotPrompt" : ""));
    KVLog::logForTraceKey(kTraceOutboundCalls, "method completed");
    return written;
}

bool KVSTLIConnection::answerCall()
{
    return writeString(kvFormat("AnswerCall %@\n", localExtensionNumberForRequests()));
}

// Nothing is written when the destination converts to empty.
bool KVSTLIConnection::deflectCall(const QString& number)
{
    const QString destination = numberForRequest(number);
    if (destination.isEmpty())
        return false;
    // The destination comes first, the own device second.
    return writeString(kvFormat("DeflectCall %@ %@\n", destination, localExtensionNumberForRequests()));
}

bool KVSTLIConnection::clearCall()
{
    // While not connected, hang-up reports failure instead of writing into a closed link.
    if (!isConnected()) {
        KVLog::logWithFormat("(%@) not connected to the telephone system, cannot hang up", name());
        return false;
    }
    // A duplicate hang-up, or one with no call in progress, reports success without writing a
    // second ClearConnection.
    if (m_clearConnectionPending || callState() == KVCallStateNone) {
        // A clear under way, or nothing to clear: nothing more to do.
        KVLog::logForAnyTraceKeyOf({kTraceInboundCalls, kTraceOutboundCalls},
                                   "will not clear connection (clearConnectionPending = %@, callState = %d)",
                                   m_clearConnectionPending ? "yes" : "no", int(callState()));
        return true;
    }
    KVLog::logForAnyTraceKeyOf({kTraceInboundCalls, kTraceOutboundCalls}, "will clear connection");
    // Pending only if the write succeeded. The flag is cleared by any ConnectionCleared event, by
    // an error line answering ClearConnection, or by the next connection attempt.
    m_clearConnectionPending = writeString(kvFormat("ClearConnection %@\n", localExtensionNumberForRequests()));
    return m_clearConnectionPending;
}

// Picks up the call ringing at the number (a colleague's line).
bool KVSTLIConnection::divertCallFrom(const QString& serviceId)
{
    // The service ID goes through deflectCall, so it is converted by numberForRequest like any
    // deflect destination.
    return deflectCall(serviceId);
}

// Only a call on the telephone system this line is connected to can be picked
// up here: the colleague's line must name the same server and port. A line
// that is not connected has no service ID and picks up nothing.
bool KVSTLIConnection::canDivertCall(const QVariant&, const QString& fromServiceWithId)
{
    // The call argument is not used; only the service IDs are compared, ignoring case.
    const QString own = serviceID();
    return !own.isEmpty() && fromServiceWithId.compare(own, Qt::CaseInsensitive) == 0;
}

bool KVSTLIConnection::writeString(const QString& string)
{
    // requestText(string) is only used for the log line; the base class receives the unchanged
    // string.
    const QString text = requestText(string);
    KVLog::logForTraceKey(kTraceSTLIConnection, "(%@) sending: %@", name(), KVPeerText{text});
    return KVTelephonyIPConnection::writeString(string);
}

// --- responses --------------------------------------------------------------------------

bool KVSTLIConnection::serverResponseIndicatesError(const QString& line)
{
    return KVSTLIProtocol::lineIndicatesError(line);
}

void KVSTLIConnection::handleReceivedData()
{
    // Each pass takes one complete line; the loop stops when no complete line is left, and a
    // partial line stays in the buffer for the next call.
    while (const std::optional<QString> line = firstLineFromReadBuffer())
        handleLine(*line);
}

void KVSTLIConnection::handleLine(const QString& line)
{
    // Order matters here. Error lines are handled before the login check, so an error as first
    // answer refuses the session instead of accepting it.
    KVLog::logForTraceKey(kTraceSTLIConnection, "(%@) received: %@", name(), KVPeerText{line});
    const KVSTLIMessage message = KVSTLIProtocol::parseLine(line);
    if (message.isError) {
        handleErrorLine(line);
        return;
    }
    // The first line of a link that is not an error completes the login.
    if (!loggedIn())
        sessionAccepted();
    // A line with no event still completes the login above.
    if (message.event == KVSTLIEvent::None)
        return;
    // A too-short line is logged here but still dispatched; each handler checks isTooShort itself,
    // and established sets the call state regardless.
    if (message.isTooShort())
        KVLog::logWithFormat(message.tooShortFormat, name(), KVPeerText{line});
    (this->*handlerForEvent(message.event))(message);
}

void KVSTLIConnection::handleErrorLine(const QString& line)
{
    // Before login, any error line is the answer to the session request.
    if (!loggedIn()) {
        sessionRefused(line);
        return;
    }
    // Both the error line and the last request are passed, so a short error line can still be
    // matched to ClearConnection.
    if (KVSTLIProtocol::answersClearConnection(line, lastSentString())) {
        // The clear was refused: hang-up must work again.
        m_clearConnectionPending = false;
        KVLog::logForAnyTraceKeyOf({kTraceInboundCalls, kTraceOutboundCalls}, "clearConnectionPending = NO");
    }
    handleError(line, lastSentString());
}

KVSTLIConnection::EventHandler KVSTLIConnection::handlerForEvent(KVSTLIEvent event)
{
    // Built once on first use and shared by all connections.
    static const QHash<KVSTLIEvent, EventHandler> handlers = {
        {KVSTLIEvent::ConnectionCleared, &KVSTLIConnection::connectionCleared},
        {KVSTLIEvent::Delivered, &KVSTLIConnection::delivered},
        {KVSTLIEvent::DeviceInformation, &KVSTLIConnection::deviceInformation},
        {KVSTLIEvent::Diverted, &KVSTLIConnection::diverted},
        {KVSTLIEvent::Established, &KVSTLIConnection::established},
        {KVSTLIEvent::Initiated, &KVSTLIConnection::initiated},
        {KVSTLIEvent::Originated, &KVSTLIConnection::originated},
        {KVSTLIEvent::Queued, &KVSTLIConnection::queued},
        {KVSTLIEvent::Transferred, &KVSTLIConnection::transferred},
    };
    return handlers.value(event);
}

QString KVSTLIConnection::device(const KVSTLIMessage& message, int index) const
{
    // Callers use it only after isTooShort() is false.
    return internationalNumberForSTLINumber(message.devices.at(index));
}

void KVSTLIConnection::connectionCleared(const KVSTLIMessage& message)
{
    if (!message.isTooShort()) {
        // The releasing device is compared in its raw, unconverted form with the own number as the
        // server signals it; only device 0 is converted, for the notification.
        const QString releasing = message.devices.at(1);
        if (releasing == localExtensionNumberAsSignalled()) {
            KVLog::logForTraceKey(kTraceSTLIConnection,
                                  "detected ConnectionCleared event for local device, posting notification for "
                                  "device: %@",
                                  message.devices.at(0));
            handleConnectionClearedForMonitoredDevice(device(message, 0));
        } else {
            KVLog::logForTraceKey(kTraceSTLIConnection, "detected ConnectionCleared event for non-local device '%@'",
                                  releasing);
        }
    }
    // Cleared on every ConnectionCleared, including too-short lines and lines for other devices.
    m_clearConnectionPending = false;
    KVLog::logForAnyTraceKeyOf({kTraceInboundCalls, kTraceOutboundCalls}, "clearConnectionPending = NO");
}

void KVSTLIConnection::delivered(const KVSTLIMessage& message)
{
    if (!message.isTooShort())
        handleDeliveredCallWithAlertingDevice(device(message, 0), device(message, 1), device(message, 2));
}

void KVSTLIConnection::deviceInformation(const KVSTLIMessage& message)
{
    processDeviceInformation(message.line);
}

void KVSTLIConnection::diverted(const KVSTLIMessage& message)
{
    if (!message.isTooShort())
        handleDivertedCallWithMonitoredDevice(device(message, 0), device(message, 1), device(message, 2));
}

void KVSTLIConnection::established(const KVSTLIMessage& message)
{
    // The device handler needs a full line, but the state becomes Connected even for a too-short
    // Established line.
    if (!message.isTooShort())
        handleEstablishedCallWithAnsweringDevice(device(message, 0), device(message, 1), device(message, 2));
    KVLog::logForTraceKey(kTraceCallState, "Received Established event, calling [self setCallState:%d]",
                          int(KVCallStateConnected));
    setCallState(KVCallStateConnected);
}

void KVSTLIConnection::initiated(const KVSTLIMessage& message)
{
    if (!message.isTooShort())
        handleInitiatedCallForMonitoredDevice(device(message, 0));
}

void KVSTLIConnection::originated(const KVSTLIMessage& message)
{
    if (!message.isTooShort())
        handleOriginatedCallForCallingDevice(device(message, 0), device(message, 1));
}

void KVSTLIConnection::queued(const KVSTLIMessage& message)
{
    if (!message.isTooShort())
        handleQueuedCallForQueue(device(message, 0), device(message, 1), device(message, 2));
}

void KVSTLIConnection::transferred(const KVSTLIMessage& message)
{
    // The devices after the transfer are converted one by one, like the fixed positions.
    if (message.isTooShort())
        return;
    QStringList after;
    for (const QString& number : message.devicesAfterTransfer)
        after << internationalNumberForSTLINumber(number);
    handleTransferredCallForMonitoredDevice(device(message, 0), device(message, 1), device(message, 2), after);
}

void KVSTLIConnection::processDeviceInformation(const QString& line)
{
    KVLog::logForAnyTraceKeyOf({kTraceSTLIConnection, kTraceCallState},
                               "received STLI device information line \"%@\"", KVPeerText{line});
    const std::optional<qint32> state = KVSTLIProtocol::callStateForDeviceInformation(line);
    // Nothing changes when the line has too few words (nullopt) or when the state is already
    // current, so setCallState is called only on a real change.
    if (!state || *state == callState())
        return;
    KVLog::logForTraceKey(kTraceCallState, "calling [self setCallState:%d]", int(*state));
    setCallState(*state);
}

QString KVSTLIConnection::internationalNumberForSTLINumber(const QString& number) const
{
    // An empty word and the server's "" both become an empty string and are not converted.
    if (number.isEmpty() || number == kEmptyValue)
        return QStringLiteral("");
    QString input = number;
    const QString signalled = KV::stringForKey(configuration(), kSignalledDeviceCode);
    // The server's name for the own device is replaced by the extension before conversion.
    // Example: signalledDeviceCode "D42" with extension "201" turns "D42" into "201", which is
    // then converted. An empty or "" code replaces nothing.
    if (!signalled.isEmpty() && signalled != kEmptyValue && signalled == input)
        input = extensionNumber();
    const QString result = internationalNumberForNumber(input);
    KVLog::logForTraceKeyThreshold(kTraceNumberConversion, 1, "%@->%@", KVLoggedNumber{number},
                                   KVLoggedNumber{result});
    return result;
}

// --- settings ---------------------------------------------------------------------------

bool KVSTLIConnection::autoOriginate() const
{
    // Read on every call, so a configuration change applies to the next MakeCall.
    return KV::boolForKey(configuration(), QStringLiteral("autoOriginate"));
}

QString KVSTLIConnection::localExtensionNumberForRequests() const
{
    const QVariantMap config = configuration();
    // A configured code is used whenever the key exists, even if its value is empty.
    if (config.contains(kLocalExtensionCodeForRequests))
        return KV::stringForKey(config, kLocalExtensionCodeForRequests);
    // Example: country code "49", area code "30", trunk "1234", extension "56" give "+4930123456".
    if (KV::boolForKey(config, kUseInternationalFormat))
        return kvFormat("+%@%@%@%@", countryCode(), areaCode(), phoneLineNumber(), extensionNumber());
    return extensionNumber();
}

QString KVSTLIConnection::localExtensionNumberAsSignalled() const
{
    const QVariantMap config = configuration();
    // Same rules as for requests, but keyed on signalledDeviceCode; the result is compared with
    // raw device words in ConnectionCleared.
    if (config.contains(kSignalledDeviceCode))
        return KV::stringForKey(config, kSignalledDeviceCode);
    if (KV::boolForKey(config, kUseInternationalFormat))
        return kvFormat("+%@%@%@%@", countryCode(), areaCode(), phoneLineNumber(), extensionNumber());
    return extensionNumber();
}
