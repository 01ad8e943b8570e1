#pragma once

// The Tiptel telephone's serial protocol as pure code, apart from the port:
// ZEZeduzeFrameParser cuts the framed messages out of the bytes read, and
// ZEZeduzeProtocol::parseMessage says what one message means. The connection
// (ZEZeduzeConnection) applies it; tests and fuzzers drive both with bytes
// and texts.
//
// A frame is
//
//     0x02  LEN  0x14  <LEN payload bytes, ISO Latin-1>
//
// e.g. 02 0c 14 "A0301234567:" for an incoming call. Bytes before a frame
// start are dropped; a frame start whose third byte is not 0x14 is not a
// frame and scanning goes on after it; an incomplete frame is kept until the
// rest arrives. The buffer never holds more than one incomplete frame
// (at most 258 bytes) once parsing has answered "no message".

#include <QByteArray>
#include <QString>
#include <QStringList>

class ZEZeduzeFrameParser
{
public:
    // What one parsing step did with the buffer; the numbers are those of the
    // connection's "unparsed data (N)" trace lines.
    enum class Outcome {
        Message = 1, // a message was cut out; bytes after it are kept
        PartialFrame = 2, // a frame start with 0x14 but its payload is incomplete
        ShortFrameStart = 3, // fewer than three bytes from the last 0x02 on
        NoFrameStart = 4, // no 0x02 at all: the buffer was emptied
    };

    struct Step
    {
        Outcome outcome;
        QString message; // set for Outcome::Message
    };

    static constexpr char kFrameStart = 0x02;
    static constexpr char kFrameMarker = 0x14;

    void append(const QByteArray& data) { m_buffer.append(data); }
    const QByteArray& buffer() const { return m_buffer; }
    void setBuffer(const QByteArray& buffer) { m_buffer = buffer; }
    void clear() { m_buffer.clear(); }

    // One step over the buffer: cuts out the first complete frame, if any.
    Step parseNext();
    // Appends the data and cuts out every complete message.
    QStringList feed(const QByteArray& data);

    // The bytes as hexadecimal groups of four, "<020c1441 30333031>".
    static QString describeBytes(const QByteArray& bytes);
    // A text from the line (or from a link) made safe for one log line:
    // carriage return and line feed become a backslash and "r" or "n", other
    // control characters a backslash, "x" and two hexadecimal digits.
    static QString printable(const QString& text);

private:
    QByteArray m_buffer;
};

// One message of the telephone:
//
//     A0301234567:      a call rings, from that number (":" ends the number;
//                       a message without it is incomplete)
//     V0301234567       the call was answered (the number may be missing)
//     L, S              the call ended
//     C<status bytes>   a status report (only traced)
struct ZEZeduzeMessage
{
    enum class Kind { Empty, IncomingCall, Connected, Cleared, Status, Unknown };

    Kind kind = Kind::Empty;
    QString text;
    // IncomingCall and Connected: the number as the telephone signalled it.
    QString number;
    // IncomingCall: the number is followed by ":" (else the message is cut short).
    bool complete = false;
};

namespace ZEZeduzeProtocol {

ZEZeduzeMessage parseMessage(const QString& message);

} // namespace ZEZeduzeProtocol
