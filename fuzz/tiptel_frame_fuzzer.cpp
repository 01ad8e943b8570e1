// What a Tiptel desk telephone sends over its serial line: framed messages
// among noise, read in pieces of any size. However the bytes arrive the
// frame parser cuts out the same messages; between reads it keeps at most
// one incomplete frame; each message is what one frame can hold; what a
// message means is decided, and a signalled number converts to a number or
// nothing, as the connection does before it reports a call.

#include "FuzzSupport.h"

#include "tiptel/ZEZeduzeProtocol.h"

#include "KVTelephony/KVTelephonyNumberConverter.h"

namespace {

// A frame: start byte, length byte, marker, then at most 255 bytes.
constexpr qsizetype kLargestFrame = 3 + 255;

QStringList messagesOf(const QList<QByteArray>& pieces)
{
    ZEZeduzeFrameParser parser;
    QStringList messages;
    for (const QByteArray& piece : pieces) {
        messages += parser.feed(piece);
        Fuzz::check(parser.buffer().size() <= kLargestFrame, "the parser keeps more than one frame",
            ZEZeduzeFrameParser::describeBytes(parser.buffer()));
    }
    return messages;
}

void checkMessage(const QString& text, const QVariantMap& description)
{
    Fuzz::check(text.size() <= 255, "a message larger than a frame");
    const ZEZeduzeMessage message = ZEZeduzeProtocol::parseMessage(text);
    Fuzz::check(message.text == text, "the message text changed");
    const QString printable = ZEZeduzeFrameParser::printable(text);
    for (const QChar c : printable)
        Fuzz::check(c.unicode() >= 0x20 && c.unicode() != 0x7f, "a control character in a log text", printable);
    if (message.kind != ZEZeduzeMessage::Kind::IncomingCall && message.kind != ZEZeduzeMessage::Kind::Connected)
        return;
    Fuzz::check(text.mid(1).startsWith(message.number), "the number is not the one signalled", text);
    const QString international = KVTelephonyNumberConverter::numberByConvertingToForConnectionDescription(
        message.number, KVTelephonyNumberFormat_International, &description, KVTelephonyNumberFormat_PhoneBook);
    Fuzz::check(Fuzz::isNumber(international) && international != QLatin1String("+"),
        "a signalled number converts to no number", message.number + QStringLiteral(" -> ") + international);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::Input input(data, size);
    const quint32 seed = input.byte();
    const QVariantMap& description = Fuzz::lineDescription(input.choice(Fuzz::kLineDescriptions));
    const QByteArray bytes = input.rest();

    const QStringList whole = messagesOf({ bytes });
    const QStringList pieces = messagesOf(Fuzz::chunks(bytes, seed, 23));
    Fuzz::check(whole == pieces, "the messages depend on how the bytes arrive",
        ZEZeduzeFrameParser::printable(whole.join(u'|')) + QStringLiteral(" / ")
            + ZEZeduzeFrameParser::printable(pieces.join(u'|')));
    for (const QString& text : whole)
        checkMessage(text, description);
    return 0;
}
