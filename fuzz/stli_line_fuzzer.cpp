// What a telephone system sends over an STLI link: the bytes are cut into
// lines by the connection's own reader (as TCP may deliver them, in pieces),
// each line is parsed into a message, and the devices it names are converted
// to the international form of the line, as the connection does before it
// reports a call. However the bytes arrive the lines are the same; a line
// never exceeds its cap; a message's devices are single words of its line; a
// converted device is a number or nothing; a device-information line names
// a call state the connection knows.

#include "FuzzSupport.h"

#include "stli/KVSTLIProtocol.h"

#include "KVTelephony/KVTelephonyConnection.h"
#include "KVTelephony/KVTelephonyIPConnection.h"
#include "KVTelephony/KVTelephonyNumberConverter.h"

namespace {

// The connection's reader without a socket: collects the lines it cuts.
class LineCollector : public KVTelephonyIPConnection
{
public:
    LineCollector() : KVTelephonyIPConnection(QVariantMap { { QStringLiteral("name"), QStringLiteral("fuzz") } }, nullptr)
    {
    }
    void handleReceivedData() override
    {
        while (const std::optional<QString> line = firstLineFromReadBuffer())
            lines << *line;
    }
    QStringList lines;
};

QStringList linesOf(const QList<QByteArray>& pieces)
{
    LineCollector collector;
    for (const QByteArray& piece : pieces)
        collector.dataReceived(piece);
    return collector.lines;
}

void checkMessage(const QString& line, const QVariantMap& description)
{
    const KVSTLIMessage message = KVSTLIProtocol::parseLine(line);
    Fuzz::check(!(message.isError && message.event != KVSTLIEvent::None), "an error line taken for an event", line);
    if (message.isTooShort())
        Fuzz::check(message.devices.isEmpty(), "a line too short for its event names devices", line);
    const QStringList words = line.split(u' ');
    QStringList devices = message.devices;
    for (const QString& device : std::as_const(devices))
        Fuzz::check(words.contains(device), "a device that is no word of its line", line + QStringLiteral(" / ") + device);
    devices += message.devicesAfterTransfer;
    for (const QString& device : std::as_const(devices)) {
        const QString international = KVTelephonyNumberConverter::numberByConvertingToForConnectionDescription(
            device, KVTelephonyNumberFormat_International, &description, KVTelephonyNumberFormat_PhoneBook);
        Fuzz::check(Fuzz::isNumber(international) && international != QLatin1String("+"),
            "a device converts to no number", device + QStringLiteral(" -> ") + international);
    }
    if (message.event == KVSTLIEvent::DeviceInformation) {
        static const QList<qint32> known
            = { KVCallStateNone, KVCallStateAlerting, KVCallStateInitiated, KVCallStateConnected, KVCallStateFailed };
        const std::optional<qint32> state = KVSTLIProtocol::callStateForDeviceInformation(line);
        Fuzz::check(!state || known.contains(*state), "an unknown call state", line);
    }
    if (message.isError)
        KVSTLIProtocol::answersClearConnection(line, QStringLiteral("ClearConnection 201\n"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::Input input(data, size);
    const quint32 seed = input.byte();
    const QVariantMap& description = Fuzz::lineDescription(input.choice(Fuzz::kLineDescriptions));
    const QByteArray bytes = input.rest();

    const QStringList whole = linesOf({ bytes });
    const QStringList pieces = linesOf(Fuzz::chunks(bytes, seed, 61));
    Fuzz::check(whole == pieces, "the lines depend on how the bytes arrive",
        whole.join(u'|') + QStringLiteral(" / ") + pieces.join(u'|'));
    for (const QString& line : whole) {
        Fuzz::check(line.size() <= KVTelephonyIPConnection::kMaximumLineLength, "a line longer than its cap");
        checkMessage(line, description);
    }
    return 0;
}
