/*
 * Cuts messages out of buffered serial bytes. A frame is a start byte, a length byte, a marker
 * byte and then that many payload bytes. feed appends the new bytes and takes messages until
 * parseNext reports any other outcome. An incomplete frame stays in the buffer for the next feed.
 */
#include "tiptel/TiptelFrameParser.h"

TiptelFrameParser::Step TiptelFrameParser::parseNext()
{
    const qsizetype size = m_buffer.size();
    for (qsizetype start = m_buffer.indexOf(kFrameStart); start >= 0;
         start = m_buffer.indexOf(kFrameStart, start + 1)) {
        if (size - start < 3) {
            m_buffer.remove(0, start);
            return { Outcome::ShortFrameStart, {} };
        }
        // A start byte not followed by the marker two bytes later is skipped, and the search goes
        // on from the next byte.
        if (m_buffer.at(start + 2) != kFrameMarker)
            continue;
        // Read as unsigned, so the length runs from 0 to 255.
        const qsizetype length = static_cast<unsigned char>(m_buffer.at(start + 1));
        if (size - start < length + 3) {
            m_buffer.remove(0, start);
            return { Outcome::PartialFrame, {} };
        }
        const QString message = QString::fromLatin1(m_buffer.constData() + start + 3, length);
        m_buffer.remove(0, start + 3 + length);
        return { Outcome::Message, message };
    }
    // No usable frame start was found, so all buffered bytes are dropped.
    m_buffer.clear();
    return { Outcome::NoFrameStart, {} };
}

QStringList TiptelFrameParser::feed(const QByteArray& data)
{
    append(data);
    QStringList messages;
    for (Step step = parseNext(); step.outcome == Outcome::Message; step = parseNext())
        messages.append(step.message);
    return messages;
}

QString TiptelFrameParser::describeBytes(const QByteArray& bytes)
{
    QString text = QStringLiteral("<");
    const QByteArray hex = bytes.toHex();
    // Groups of 8 hex digits, that is four bytes: 01 02 03 04 05 gives "<01020304 05>".
    for (qsizetype i = 0; i < hex.size(); i += 8) {
        if (i > 0)
            text += QLatin1Char(' ');
        text += QLatin1String(hex.mid(i, 8));
    }
    text += QLatin1Char('>');
    return text;
}

QString TiptelFrameParser::printable(const QString& text)
{
    QString result;
    result.reserve(text.size());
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
