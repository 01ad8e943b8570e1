/*
 * Turns the raw serial byte stream into classified messages. A frame is a start byte, a length
 * byte, a marker byte and then that many payload bytes, read as Latin-1. parseNext cuts out one
 * frame per call and keeps incomplete data, while feed repeats it until nothing more comes out.
 * parseMessage uses the payload's first character to tell caller, answer, clearing and status
 * messages apart, and describeBytes and printable format data for traces.
 */
#include "tiptel/ZEZeduzeProtocol.h"

ZEZeduzeFrameParser::Step ZEZeduzeFrameParser::parseNext()
{
    const qsizetype size = m_buffer.size();
    // A start byte without the marker two places later is a false start, and the search moves on.
    // Bytes before the chosen start are removed by whichever outcome trims the buffer.
    for (qsizetype start = m_buffer.indexOf(kFrameStart); start >= 0;
         start = m_buffer.indexOf(kFrameStart, start + 1)) {
        // Fewer than three bytes remain from the start, so the header is incomplete. The buffer is
        // cut to begin at the start, and more bytes are awaited.
        if (size - start < 3) {
            m_buffer.remove(0, start);
            return { Outcome::ShortFrameStart, {} };
        }
        if (m_buffer.at(start + 2) != kFrameMarker)
            continue;
        // The length is read unsigned, so a payload holds 0 to 255 bytes. For example, a start at
        // 4 with length 5 needs at least 12 bytes, and a message removes those 12.
        const qsizetype length = static_cast<unsigned char>(m_buffer.at(start + 1));
        if (size - start < length + 3) {
            m_buffer.remove(0, start);
            return { Outcome::PartialFrame, {} };
        }
        const QString message = QString::fromLatin1(m_buffer.constData() + start + 3, length);
        m_buffer.remove(0, start + 3 + length);
        return { Outcome::Message, message };
    }
    // With no real frame start anywhere, everything received is discarded.
    m_buffer.clear();
    return { Outcome::NoFrameStart, {} };
}

QStringList ZEZeduzeFrameParser::feed(const QByteArray& data)
{
    append(data);
    QStringList messages;
    // The loop stops at the first step without a message, leaving any partial frame in the buffer.
    for (Step step = parseNext(); step.outcome == Outcome::Message; step = parseNext())
        messages.append(step.message);
    return messages;
}

QString ZEZeduzeFrameParser::describeBytes(const QByteArray& bytes)
{
    QString text = QStringLiteral("<");
    const QByteArray hex = bytes.toHex();
    // Groups hold eight hex digits, that is four bytes; the six bytes 01 02 03 04 05 06 give
    // "<01020304 0506>".
    for (qsizetype i = 0; i < hex.size(); i += 8) {
        if (i > 0)
            text += QLatin1Char(' ');
        text += QLatin1String(hex.mid(i, 8));
    }
    text += QLatin1Char('>');
    return text;
}

QString ZEZeduzeFrameParser::printable(const QString& text)
{
    QString result;
    result.reserve(text.size());
    // Carriage return and line feed get their usual escapes. Other control characters and DEL
    // become \x plus two hex digits, so 0x02 prints as \x02.
    for (const QChar c : text) {
        if (c == QLatin1Char('\r'))
            result += QLatin1String("\\r");
        else if (c == QLatin1Char('\n'))
            result += QLatin1String("\\n");
        else if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            result += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            result += c;
    }
    return result;
}

ZEZeduzeMessage ZEZeduzeProtocol::parseMessage(const QString& message)
{
    ZEZeduzeMessage parsed;
    parsed.text = message;
    // An empty payload keeps the defaults of ZEZeduzeMessage.
    if (message.isEmpty())
        return parsed;
    // The first character selects the kind; for caller and answer messages, the rest carries the
    // number.
    switch (message.front().unicode()) {
    case 'A': {
        // For example, "A0891234:x" gives number 0891234 and is complete, while "A0891234" has no
        // colon and is incomplete.
        const QStringList parts = message.mid(1).split(QLatin1Char(':'));
        parsed.kind = ZEZeduzeMessage::Kind::IncomingCall;
        parsed.number = parts.first();
        parsed.complete = parts.size() >= 2;
        break;
    }
    case 'V':
        parsed.kind = ZEZeduzeMessage::Kind::Connected;
        parsed.number = message.mid(1);
        break;
    case 'L':
    case 'S':
        parsed.kind = ZEZeduzeMessage::Kind::Cleared;
        break;
    case 'C':
        parsed.kind = ZEZeduzeMessage::Kind::Status;
        break;
    default:
        parsed.kind = ZEZeduzeMessage::Kind::Unknown;
        break;
    }
    return parsed;
}
