/*
 * Drives a Tiptel telephone over a serial line. Connecting opens the configured device at 9600
 * bit/s 8N1 and routes its readyRead and error signals back here. Incoming bytes collect in
 * m_parser, which cuts out framed messages one at a time. ZEZeduzeProtocol classifies each
 * message, and the handlers move the call state between None, Alerting, Initiated and Connected
 * while reporting delivered, established, cleared and originated calls to the base class. Dialling
 * and hanging up are modem commands handed to m_pacer, which writes them a character at a time
 * through writeCharacter; disconnect and a lost device both stop the pacer, release the port and
 * return to Idle, and a lost device also schedules a rebuild.
 */
#include "tiptel/ZEZeduzeConnection.h"

#include "tiptel/TiptelOperatingSystem.h"
#include "tiptel/TiptelTraceKeys.h"

#include "KVFoundation/KVLog.h"
#include "KVFoundation/KVLogText.h"
#include "KVFoundation/KVMainThread.h"
#include "KVFoundation/KVValues.h"
#include "KVFoundation/UserDefaults.h"
#include "KVTelephony/KVOrvanePlugin.h"
#include "KVTelephony/KVTelephonyConnectionManager.h"
#include "KVTelephony/KVTelephonyConnectionState.h"

#include <QMetaObject>

namespace {

// The first two keys belong to the connection's configuration, the last two to the user defaults.
const QString kSerialDeviceName = QStringLiteral("serialDeviceName");
const QString kEnableDialingOfStarAndHash = QStringLiteral("EnableDialingOfStarAndHash");
const QString kDeliveredGateTime = QStringLiteral("TiptelDeliveredGateTime");
const QString kHighestWorkingOsVersion = QStringLiteral("TiptelHighestWorkingOsVersion");

// The distant past: no incoming call has been seen yet.
QDateTime distantPast()
{
    // Year 1 lies far beyond any gate (at most 3600 s), so the first caller message never counts
    // as inside the gate.
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
}

QString yesNo(bool flag)
{
    // Both answers are three characters wide, so the columns of the gate trace line up.
    return flag ? QStringLiteral("yes") : QStringLiteral(" no");
}

QString pluginText(const KVOrvanePlugin* plugin)
{
    // Used only in the trace; a null plugin prints as "(null)".
    return plugin ? plugin->pluginTypeAndVersionString() : QStringLiteral("(null)");
}

} // namespace

// The pacer sends each character through writeCharacter; the clock defaults to the current UTC
// time and can be replaced with setClock.
ZEZeduzeConnection::ZEZeduzeConnection(
    const QVariantMap& configuration, KVOrvanePlugin* plugin, QObject* parent)
    : KVTelephonyConnection(configuration, plugin, parent)
    , m_lastDeliveredDate(distantPast())
    , m_pacer([this](const QString& character) { writeCharacter(character); })
    , m_clock([] { return QDateTime::currentDateTimeUtc(); })
{
    KVLog::logSelf(KV_SELF, true,
        KVLogCondition::anyTraceKeyOf({ kTraceTelephonyConnections, kTraceTiptelConnection }), "%@, %@",
        name(), pluginText(plugin));
    // A configuration without the key gets "NO", so dialling of * and # stays off until it is
    // switched on.
    if (!configuration.contains(kEnableDialingOfStarAndHash))
        setConfigurationValue(kEnableDialingOfStarAndHash, QStringLiteral("NO"));
}

ZEZeduzeConnection::~ZEZeduzeConnection()
{
    // The pacer is stopped first so that no pending character is written to a port being released.
    m_pacer.stop();
    releaseSerialPort();
}

// --- connecting -----------------------------------------------------------------------

void ZEZeduzeConnection::connectTelephonyConnection()
{
    const KVLogCondition traced = KVLogCondition::traceKey(kTraceTelephonyConnections);
    KVLog::logSelf(KV_SELF, true, traced, "(%@)", name());
    // Each guard returns without touching state; only a call that passes all of them moves to
    // Connecting. The awake check applies only when a manager exists.
    if (manager() && !manager()->systemIsAwake()) {
        KVLog::logSelf(KV_SELF, true, traced, "(%@) - system is not awake, will not connect", name());
        return;
    }
    if (!isActive()) {
        KVLog::logSelf(KV_SELF, true, traced, "(%@) - connection is not active, will not connect", name());
        return;
    }
    if (isConnected()) {
        KVLog::logSelf(
            KV_SELF, true, traced, "(%@) - connection is already connected, will not reconnect", name());
        return;
    }
    if (isConnecting()) {
        KVLog::logSelf(KV_SELF, true, traced,
            "(%@) - connection is already connecting, will not connect a second time", name());
        return;
    }

    // From here on isConnecting() is true, which the guard above and systemWokeUp both check.
    setConnectionStateToStateWithName(QStringLiteral("KVTelephonyConnectionStateConnecting"));
    setCallState(KVCallStateNone);
    // Bytes of an earlier link cannot complete a frame of this one.
    m_parser.clear();

    auto* port = new QSerialPort(serialDeviceName(), this);
    port->setBaudRate(QSerialPort::Baud9600);
    port->setDataBits(QSerialPort::Data8);
    port->setParity(QSerialPort::NoParity);
    port->setStopBits(QSerialPort::OneStop);
    port->setFlowControl(QSerialPort::NoFlowControl);
    const bool opened = port->open(QIODevice::ReadWrite);
    // The port is handed over even when opening failed, so releaseSerialPort below closes it and
    // schedules its deletion like any other port.
    setSerialPort(port);
    if (!opened) {
        // The usual causes on Linux: the phone is not plugged in, or the user
        // may not use serial devices (not in the "dialout" group).
        KVLog::logSelf(KV_SELF, true, KVLogCondition::always(), "(%@) Cannot open serial device '%@': %@",
            name(), serialDeviceName(), port->errorString());
        KVLog::logSelf(KV_SELF, true, KVLogCondition::always(),
            "(%@) Connection failed. Will reset connection.", name());
        releaseSerialPort();
        connectionFailed();
        return;
    }
    // Two zero bytes go out, and success is reported at once without waiting for any reply from
    // the phone.
    port->write(QByteArray(2, '\0'));
    connectionSucceeded();
}

void ZEZeduzeConnection::connectionSucceeded()
{
    // Both texts come from m_osReleasePath, which setOsReleasePath can point elsewhere.
    const QString version = TiptelOperatingSystem::osVersionString(m_osReleasePath);
    const QString nameAndVersion = TiptelOperatingSystem::osNameAndVersionString(m_osReleasePath);
    UserDefaults& defaults = UserDefaults::standard();
    const QVariant stored = defaults.objectForKey(kHighestWorkingOsVersion);
    // The first success stores the current name and version. An empty text is not stored, so the
    // next success tries again. After that the record changes only when compareVersion gives 1 for
    // the current version against the stored one's version part; any other result leaves it as it
    // is.
    if (!stored.isValid()) {
        if (!nameAndVersion.isEmpty())
            defaults.setObject(nameAndVersion, kHighestWorkingOsVersion);
    } else {
        const QString working = TiptelOperatingSystem::versionPartOf(KV::describe(stored));
        if (TiptelOperatingSystem::compareVersion(version, working) == 1) {
            KVLog::logSelf(
                KV_SELF, true, KVLogCondition::always(), "OS version update: %@ --> %@", working, version);
            defaults.setObject(nameAndVersion, kHighestWorkingOsVersion);
        }
    }
    // The base class's success handling runs last, after the version is recorded.
    KVTelephonyConnection::connectionSucceeded();
}

bool ZEZeduzeConnection::disconnect()
{
    KVLog::logSelf(
        KV_SELF, true, KVLogCondition::traceKey(kTraceTelephonyConnections), "isConnected=%d", isConnected());
    // A disconnected connection reports no calls: the device is released so
    // that nothing read after this point turns into an event.
    m_pacer.stop();
    releaseSerialPort();
    setConnectionStateToStateWithName(QStringLiteral("KVTelephonyConnectionStateIdle"));
    setCallState(KVCallStateNone);
    // Observers hear of the closing only once the state is Idle and no call is left. The method
    // always reports success.
    handleClosingOfConnection();
    return true;
}

void ZEZeduzeConnection::systemWillSleep()
{
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceSleep), "");
    // Sleep drops the line like an explicit disconnect; systemWokeUp builds it again.
    disconnect();
}

void ZEZeduzeConnection::systemWokeUp()
{
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceSleep), "");
    // shouldAutoConnect is always true here, so waking reconnects any active connection that is
    // not already connecting and that canConnect allows.
    if (isActive() && !isConnecting() && shouldAutoConnect() && canConnect())
        connectTelephonyConnection();
}

bool ZEZeduzeConnection::needsReconnectForChangedConfiguration()
{
    if (KVTelephonyConnection::needsReconnectForChangedConfiguration())
        return true;
    // A new device name in the shown settings needs a new port, because the name is used only when
    // the port is opened.
    return displayConfiguration().value(kSerialDeviceName).toString() != serialDeviceName();
}

// --- the serial line -------------------------------------------------------------------

QString ZEZeduzeConnection::serialDeviceName() const
{
    // The name is read afresh on each call, so it is the one connectTelephonyConnection opens.
    return configurationValue(kSerialDeviceName).toString();
}

void ZEZeduzeConnection::setSerialPort(QSerialPort* port)
{
    // Setting the current port again must not release it, because that would close the very port
    // being kept.
    if (port == m_serialPort)
        return;
    releaseSerialPort();
    m_serialPort = port;
    if (!port)
        return;
    // The port is parented to the connection, so it goes away with the connection even if it is
    // never released.
    port->setParent(this);
    // Each handler ignores a port that is no longer current, so a replaced port can never feed
    // data or errors into this connection.
    QObject::connect(port, &QSerialPort::readyRead, this, [this, port] {
        if (port == m_serialPort)
            serialPortDidReadData(port, port->readAll());
    });
    QObject::connect(
        port, &QSerialPort::errorOccurred, this, [this, port](QSerialPort::SerialPortError error) {
            if (port == m_serialPort)
                handleSerialPortError(error);
        });
}

void ZEZeduzeConnection::releaseSerialPort()
{
    QSerialPort* port = m_serialPort;
    // The member is cleared before anything else, so code reached while closing sees no port and
    // cannot release it twice.
    m_serialPort = nullptr;
    if (!port)
        return;
    // The port may be the sender of the signal being handled: delete it later.
    QObject::disconnect(port, nullptr, this, nullptr);
    // Signals are cut before closing, so close() cannot call back into the handlers.
    port->close();
    port->deleteLater();
}

void ZEZeduzeConnection::serialPortDidReadData(QSerialPort* port, const QByteArray& data)
{
    Q_UNUSED(port);
    // There is nothing to parse, so the buffer and the call state stay as they are.
    if (data.isEmpty())
        return;
    // Bytes are kept until a whole frame is there, so a message split across several reads is
    // handled once its last part arrives.
    m_parser.append(data);
    // Handling a message may disconnect (an observer hangs up the line and
    // releases the port): stop with the port that delivered the data.
    while (port == m_serialPort && parseReceivedDataForMessages()) { }
}

bool ZEZeduzeConnection::parseReceivedDataForMessages()
{
    const KVLogCondition traced = KVLogCondition::traceKey(kTraceTiptelConnection);
    // The buffer dumps are built through kvLazy, so they are made only when the trace key is on.
    KVLog::logSelf(KV_SELF, true, traced, "received data: %@ (%d bytes)",
        kvLazy([this] { return ZEZeduzeFrameParser::describeBytes(m_parser.buffer()); }), int(m_parser.buffer().size()));
    // At most one message is taken per step; any frames before or after it stay in the buffer for
    // the next call.
    const ZEZeduzeFrameParser::Step step = m_parser.parseNext();
    if (step.outcome == ZEZeduzeFrameParser::Outcome::Message)
        handleReceivedASCIIMessage(step.message);
    KVLog::logSelf(KV_SELF, true, traced, "unparsed data (%d): %@", int(step.outcome),
        kvLazy([this] { return ZEZeduzeFrameParser::describeBytes(m_parser.buffer()); }));
    // Only a message keeps the caller's loop going; a partial frame or no frame waits for more
    // bytes.
    return step.outcome == ZEZeduzeFrameParser::Outcome::Message;
}

void ZEZeduzeConnection::handleSerialPortError(QSerialPort::SerialPortError error)
{
    // A vanished device (unplugged phone, closed pty) shows as a resource
    // error; QSerialPort repeats it for as long as the port stays open.
    if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError
        && error != QSerialPort::WriteError)
        return;
    // errorString() often carries a stale errno text here; the kind of error says more.
    const char* reason = error == QSerialPort::ResourceError ? "the device was removed"
        : error == QSerialPort::ReadError                    ? "reading failed"
                                                             : "writing failed";
    KVLog::logSelf(KV_SELF, true, KVLogCondition::always(),
        "(%@) Serial device '%@' lost: %s. Will reset connection.", name(), serialDeviceName(), reason);
    // This is the same teardown as disconnect. Once the port is released, the repeated errors no
    // longer reach this handler.
    m_pacer.stop();
    releaseSerialPort();
    setConnectionStateToStateWithName(QStringLiteral("KVTelephonyConnectionStateIdle"));
    setCallState(KVCallStateNone);
    handleClosingOfConnection();
    // Rebuild once this signal has returned; a device that is still missing
    // fails to open and hands over to the reconnect policy.
    KVMainThread::post(this, [this] { buildConnection(); });
}

// --- messages ---------------------------------------------------------------------------

void ZEZeduzeConnection::handleReceivedASCIIMessage(const QString& message)
{
    // Tracing is checked up front, so the hex and printable texts are built only when wanted.
    if (kTraceTiptelConnection.isEnabled()) {
        // A status message is traced as the hex of the low byte of each character after the "C".
        // For example, "C" followed by 0x01 and 0x10 traces as "received: C<0110>".
        if (message.startsWith(QLatin1Char('C'))) {
            QString hex;
            for (qsizetype i = 1; i < message.size(); ++i)
                hex += kvFormat("%02x", int(message.at(i).unicode() & 0xff));
            KVLog::logSelf(KV_SELF, true, KVLogCondition::always(), "received: C<%@>", hex);
        } else {
            // Control characters are escaped, so each traced message stays on one line.
            const QString printable = ZEZeduzeFrameParser::printable(message);
            KVLog::logSelf(KV_SELF, true, KVLogCondition::always(), "received: %@", KVPeerText{printable});
        }
    }
    const ZEZeduzeMessage parsed = ZEZeduzeProtocol::parseMessage(message);
    switch (parsed.kind) {
    case ZEZeduzeMessage::Kind::IncomingCall:
        handleIncomingCallMessage(parsed);
        break;
    case ZEZeduzeMessage::Kind::Cleared:
        // An end-of-call message ends any call, incoming or outgoing, and the clearing is reported
        // for the line's own number.
        setCallState(KVCallStateNone);
        handleConnectionClearedForMonitoredDevice(internationalNumber());
        break;
    case ZEZeduzeMessage::Kind::Connected:
        handleConnectedMessage(parsed);
        break;
    case ZEZeduzeMessage::Kind::Empty:
    // These kinds leave the call state unchanged.
    case ZEZeduzeMessage::Kind::Status: // traced only
    case ZEZeduzeMessage::Kind::Unknown:
        break;
    }
}

void ZEZeduzeConnection::handleIncomingCallMessage(const ZEZeduzeMessage& incoming)
{
    const QString& message = incoming.text;
    // The gate comes from the user defaults, held between 1 and 3600 seconds, with 15 when unset.
    const double gate
        = UserDefaults::standard().boundedDoubleForKey(kDeliveredGateTime, 1, 3600, kDefaultDeliveredGateTime);
    // Ringing is read before this message sets Alerting. The first caller message of a call
    // arrives in state None, so it is never suppressed.
    const bool ringing = callState() == KVCallStateAlerting;
    const bool repeated = message == m_lastAsciiMessage;
    const QDateTime now = m_clock();
    // The interval is measured from the previous caller message, whether or not that message was
    // signalled.
    const double interval = m_lastDeliveredDate.msecsTo(now) / 1000.0;
    m_lastAsciiMessage = message;
    // Both values are updated for every caller message. So with the 15-second gate, a phone that
    // repeats the same message every 5 seconds stays suppressed for as long as it rings, while a
    // 20-second gap lets the next repeat signal again.
    m_lastDeliveredDate = now;

    // An "A" message without a colon is incomplete: it marks the line as ringing but is never
    // signalled.
    const bool complete = incoming.complete;
    // The telephone repeats the caller message while it rings.
    const bool suppressed = interval <= gate && repeated && ringing;
    const bool willSignal = complete && !suppressed;
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceTiptelConnection),
        "will signal: %@   was ring-in: %@   repeated msg: %@   msg is outside gate time: %@   interval: "
        "%f\n",
        yesNo(willSignal), yesNo(ringing), yesNo(repeated), yesNo(interval > gate), interval);
    // Alerting is set even when nothing is signalled, so a later "V" message can still be taken as
    // the answer to this call.
    setCallState(KVCallStateAlerting);
    if (!willSignal)
        return;
    const QString own = internationalNumber();
    // The line's own number serves as both the called and the alerting device. The caller's number
    // is converted to international form, or kept as sent.
    handleDeliveredCallWithAlertingDevice(own, signalledNumberInInternationalFormat(incoming.number), own);
}

void ZEZeduzeConnection::handleConnectedMessage(const ZEZeduzeMessage& connected)
{
    const QString own = internationalNumber();
    // Only a ringing call or one this connection dialled can become established; a "V" in any
    // other state is ignored.
    switch (callState()) {
    case KVCallStateAlerting:
        setCallState(KVCallStateConnected);
        handleEstablishedCallWithAnsweringDevice(
            own, signalledNumberInInternationalFormat(connected.number), own);
        break;
    // For an outgoing call, the dialled party is reported as the answering device, under the
    // number recorded when the call was originated.
    case KVCallStateInitiated:
        setCallState(KVCallStateConnected);
        handleEstablishedCallWithAnsweringDevice(
            m_dialedInternationalNumber, own, m_dialedInternationalNumber);
        break;
    default: // already connected, or no call of ours
        break;
    }
}

QString ZEZeduzeConnection::signalledNumberInInternationalFormat(const QString& number) const
{
    // An empty number is passed on unchanged.
    if (number.isEmpty())
        return number;
    KVTelephonyNumberFormat expected = expectedFormatInAmbiguousCases();
    // When no expectation is configured, an ambiguous number is read as a phone-book number.
    if (expected == KVTelephonyNumberFormat_Unspecified)
        expected = KVTelephonyNumberFormat_PhoneBook;
    const QString international = internationalNumberForNumber(number, expected);
    // A number the conversion cannot handle is kept as the phone sent it.
    return international.isEmpty() ? number : international;
}

// --- dialling ------------------------------------------------------------------------------

QString ZEZeduzeConnection::stripNumber(const QString& number)
{
    // For example, "+49 (30) 12-34" gives "49301234"; the plus sign is dropped along with the
    // rest.
    QString digits;
    for (const QChar c : number) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(c);
    }
    return digits;
}

QString ZEZeduzeConnection::keepDialCharacters(const QString& number)
{
    // The number becomes part of a modem command: a carriage return or letters
    // from a link would start a command of their own.
    QString kept;
    // For example, "*21*0891234#" is kept whole, while "+49 30 123" becomes "4930123".
    for (const QChar c : number) {
        if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('*')
            || c == QLatin1Char('#'))
            kept.append(c);
    }
    return kept;
}

bool ZEZeduzeConnection::canSendCommands(const char* what)
{
    // Commands need both an open port and a connected state. Otherwise the refusal is logged with
    // the operation's name and nothing is sent.
    if (m_serialPort && m_serialPort->isOpen() && isConnected())
        return true;
    KVLog::logSelf(
        KV_SELF, true, KVLogCondition::always(), "(%@) not connected to the phone, cannot %s", name(), what);
    return false;
}

bool ZEZeduzeConnection::makeCallTo(const QString& number)
{
    const KVLogCondition both
        = KVLogCondition::anyTraceKeyOf({ kTraceOutboundCalls, kTraceTiptelConnection });
    KVLog::logSelf(KV_SELF, true, both, "number to dial: '%@'",
        kvLazy([&number] { return KVLoggedNumber{ZEZeduzeFrameParser::printable(number)}.description(); }));
    // The check looks at the number as given, before any conversion could remove these characters.
    const bool starAndHash = KV::boolForKey(configuration(), kEnableDialingOfStarAndHash);
    if (!starAndHash && (number.contains(QLatin1Char('*')) || number.contains(QLatin1Char('#')))) {
        // Without them "*21*0891234#" (a call forwarding code) would ring
        // 210891234: a wrong number is worse than none.
        KVLog::logSelf(KV_SELF, true, KVLogCondition::always(),
            "(%@) '%@' contains * or #, which this line does not dial (EnableDialingOfStarAndHash is off) - not "
            "dialling",
            name(),
            kvLazy([&number] { return KVLoggedNumber{ZEZeduzeFrameParser::printable(number)}.description(); }));
        return false;
    }
    QString dialable = dialableNumberForNumber(number, KVTelephonyNumberFormat_PhoneBook);
    // With star and hash on, digits, * and # survive; with them off, only digits do. Either way, a
    // "+" or spaces never reach the modem command.
    dialable = starAndHash ? keepDialCharacters(dialable) : stripNumber(dialable);
    // The number is recorded before the checks below, so dialedNumber shows the last attempt even
    // when it was not dialled.
    m_dialedNumber = dialable;
    KVLog::logSelf(
        KV_SELF, true, KVLogCondition::traceKey(kTraceTiptelConnection), "dialable number is %@", dialable);
    // While the pacer is still sending an earlier command, the new call is refused.
    if (m_pacer.isDialing()) {
        KVLog::logSelf(KV_SELF, true, both, "did not dial, method completed");
        return false;
    }
    if (dialable.isEmpty()) {
        // "ATD" alone would only take the line off-hook.
        KVLog::logSelf(
            KV_SELF, true, KVLogCondition::always(), "(%@) nothing to dial in '%@'", name(), number);
        return false;
    }
    if (!canSendCommands("dial"))
        return false;
    // The command is framed by carriage returns. For 0891234 the pacer sends \r, A, T, D, the
    // seven digits and \r one at a time, with the delay taken from the configuration.
    m_pacer.start(TiptelDialPacer::charactersOf(QStringLiteral("\rATD") + dialable + QLatin1Char('\r')),
        TiptelDialPacer::delayForConfiguration(configuration()));
    // Initiated is what lets a later "V" message be reported as the answer to this outgoing call.
    setCallState(KVCallStateInitiated);
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceOutboundCalls), "dialed, method completed");
    // This number is kept for the Connected message, which reports the answering party with the
    // same number as the Originated event.
    m_dialedInternationalNumber = internationalNumberForNumber(number, KVTelephonyNumberFormat_PhoneBook);
    handleOriginatedCallForCallingDevice(internationalNumber(), m_dialedInternationalNumber);
    return true;
}

bool ZEZeduzeConnection::clearCall()
{
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceTiptelConnection), "");
    if (!canSendCommands("hang up"))
        return false;
    // The call state is not changed here; it returns to None only when the phone reports the end
    // of the call.
    m_pacer.start(TiptelDialPacer::charactersOf(QStringLiteral("\rATH\r")),
        TiptelDialPacer::delayForConfiguration(configuration()));
    return true;
}

void ZEZeduzeConnection::writeCharacter(const QString& character)
{
    // Characters that arrive after the port was released are dropped; each one is sent as Latin-1.
    if (m_serialPort && m_serialPort->isOpen())
        m_serialPort->write(character.toLatin1());
}
