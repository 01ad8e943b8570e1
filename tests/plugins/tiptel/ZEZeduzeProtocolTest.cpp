// The serial protocol driven by byte arrays read in one or more pieces, and
// the meaning of each message.
#include "tiptel/ZEZeduzeProtocol.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

// Builds a frame from the start byte 0x02, one length byte equal to the payload size and the
// marker byte 0x14, followed by the payload. For "A0301234567:" (12 bytes) that gives 02 0c 14 and
// then the 12 text bytes, 15 bytes in all. A size above 127 becomes a byte whose signed char value
// is negative, and the LengthAbove127 case expects the parser to read 200 back from it.
QByteArray frameOf(const QByteArray& payload)
{
    return QByteArray(1, '\x02') + char(payload.size()) + '\x14' + payload;
}

// The 15-byte frame of an incoming-call message, which most cases below cut or combine.
const QByteArray kCall = frameOf("A0301234567:");

// One table case: the pieces fed to the parser in order, the messages expected from all of them
// together, and the bytes the parser must still hold afterwards.
struct FrameCase
{
    // Becomes the gtest parameter name, so it may hold only letters, digits and underscores.
    const char* name;
    QList<QByteArray> reads;
    QStringList messages;
    QByteArray remaining;
};

class ZEZeduzeFrameParserCases : public ::testing::TestWithParam<FrameCase>
{
};

TEST_P(ZEZeduzeFrameParserCases, CutsMessagesAndKeepsTheRest)
{
    const FrameCase& c = GetParam();
    ZEZeduzeFrameParser parser;
    QStringList messages;
    // Messages from all reads are joined, so a frame split over reads counts once, when its last
    // byte arrives.
    for (const QByteArray& read : c.reads)
        messages += parser.feed(read);
    EXPECT_EQ(messages, c.messages);
    // Both sides are compared as hex so that a failure shows the control bytes readably.
    EXPECT_EQ(parser.buffer().toHex(), c.remaining.toHex());
}

// Traces: SplitInsideTheHeader gives only start and length first. In ThirdByteNotMarkerIsNoFrame
// the header 02 0c 15 is rejected, its 12 text bytes are skipped, and only the "V" frame counts.
// In FalseStartHidingARealOne the bytes 02 05 are followed by kCall's 02 rather than the marker,
// so the parser moves on to kCall. In LoneStartByteIsKept "ab" is dropped but 02 is kept, as a
// frame could follow. Latin1Payload expects each byte to become the code point of the same value.
INSTANTIATE_TEST_SUITE_P(Frames, ZEZeduzeFrameParserCases,
    ::testing::Values(FrameCase { "WholeFrame", { kCall }, { QStringLiteral("A0301234567:") }, {} },
        FrameCase {
            "SplitOverTwoReads", { kCall.left(7), kCall.mid(7) }, { QStringLiteral("A0301234567:") }, {} },
        FrameCase {
            "SplitInsideTheHeader", { kCall.left(2), kCall.mid(2) }, { QStringLiteral("A0301234567:") }, {} },
        FrameCase {
            "GarbageBeforeTheStart", { QByteArray("xyz") + kCall }, { QStringLiteral("A0301234567:") }, {} },
        FrameCase { "NoFrameStartEmptiesTheBuffer", { QByteArray("RING 0301234567\r\n") }, {}, {} },
        FrameCase { "ThirdByteNotMarkerIsNoFrame",
            { QByteArray("\x02\x0c\x15", 3) + "A0301234567:" + frameOf("V") }, { QStringLiteral("V") }, {} },
        FrameCase { "FalseStartHidingARealOne", { QByteArray("\x02\x05", 2) + kCall },
            { QStringLiteral("A0301234567:") }, {} },
        FrameCase { "TwoFramesInOneRead", { kCall + frameOf("V") },
            { QStringLiteral("A0301234567:"), QStringLiteral("V") }, {} },
        FrameCase { "PartialFrameIsKept", { kCall + kCall.left(5) }, { QStringLiteral("A0301234567:") },
            kCall.left(5) },
        FrameCase { "LoneStartByteIsKept", { QByteArray("ab\x02", 3) }, {}, QByteArray("\x02", 1) },
        FrameCase { "BytesAfterAFrameWithoutStartAreDropped", { kCall + "zz" },
            { QStringLiteral("A0301234567:") }, {} },
        FrameCase { "Latin1Payload", { frameOf("C\xe4\x01") }, { QStringLiteral("C\u00e4\u0001") }, {} },
        FrameCase { "EmptyPayload", { frameOf("") }, { QString() }, {} },
        FrameCase {
            "LengthAbove127", { frameOf(QByteArray(200, 'x')) }, { QString(200, QLatin1Char('x')) }, {} }),
    [](const ::testing::TestParamInfo<FrameCase>& row) { return std::string(row.param.name); });

// The step API reports why it cut nothing. With 2 bytes, only start and length are there
// (ShortFrameStart). With 6 bytes the header is complete, but only 3 of the 12 payload bytes are
// (PartialFrame). The rest completes the message. An empty buffer then gives NoFrameStart.
TEST(ZEZeduzeFrameParser, StepsReportWhyNothingWasCut)
{
    ZEZeduzeFrameParser parser;
    parser.append(kCall.left(2));
    EXPECT_EQ(parser.parseNext().outcome, ZEZeduzeFrameParser::Outcome::ShortFrameStart);
    parser.append(kCall.mid(2, 4));
    EXPECT_EQ(parser.parseNext().outcome, ZEZeduzeFrameParser::Outcome::PartialFrame);
    parser.append(kCall.mid(6));
    const ZEZeduzeFrameParser::Step step = parser.parseNext();
    EXPECT_EQ(step.outcome, ZEZeduzeFrameParser::Outcome::Message);
    EXPECT_EQ(step.message, QStringLiteral("A0301234567:"));
    EXPECT_EQ(parser.parseNext().outcome, ZEZeduzeFrameParser::Outcome::NoFrameStart);
}

TEST(ZEZeduzeFrameParser, DescribesBytesInGroupsOfFour)
{
    // Six bytes give one group of four and one of two, each written as lowercase hex without
    // separators, inside angle brackets; no bytes give just "<>".
    EXPECT_EQ(ZEZeduzeFrameParser::describeBytes(QByteArray("\x02\x0c\x14"
                                                          "A03",
                  6)),
        QStringLiteral("<020c1441 3033>"));
    EXPECT_EQ(ZEZeduzeFrameParser::describeBytes({}), QStringLiteral("<>"));
}

TEST(ZEZeduzeFrameParser, PrintableTextKeepsLogLinesWhole)
{
    EXPECT_EQ(ZEZeduzeFrameParser::printable(QStringLiteral("A0301234567:")), QStringLiteral("A0301234567:"));
    // CR, LF, the control byte 0x01 and DEL are written as escapes, while a Latin-1 letter such as
    // ä stays as it is, so one message always fits on one log line.
    EXPECT_EQ(ZEZeduzeFrameParser::printable(QStringLiteral("12\r\nATH\x01\x7f\u00e4")),
              QStringLiteral("12\\r\\nATH\\x01\\x7f\u00e4"));
}

} // namespace

// The first character picks the kind. For A, the number runs up to the colon, and anything after
// the colon (here a name) is not part of it. complete is true only when that colon is present. For
// V, the whole rest is the number. Lowercase a is Unknown. Every message keeps its full input as
// text.
TEST(ZEZeduzeProtocol, MessagesSayWhatHappened)
{
    using Kind = ZEZeduzeMessage::Kind;
    // One row per message: the input text and the kind, number and completeness parseMessage must
    // give for it.
    const struct
    {
        const char* text;
        Kind kind;
        const char* number;
        bool complete;
    } rows[] = {
        { "A0301234567:", Kind::IncomingCall, "0301234567", true },
        { "A0301234567:Anna", Kind::IncomingCall, "0301234567", true },
        { "A0301234567", Kind::IncomingCall, "0301234567", false }, // cut short
        { "A:", Kind::IncomingCall, "", true },                     // number withheld
        { "V0301234567", Kind::Connected, "0301234567", false },
        { "V", Kind::Connected, "", false },
        { "L", Kind::Cleared, "", false },
        { "S", Kind::Cleared, "", false },
        { "C\x01\x02", Kind::Status, "", false },
        { "a0301234567:", Kind::Unknown, "", false },
        { "", Kind::Empty, "", false },
    };
    for (const auto& row : rows) {
        const ZEZeduzeMessage message = ZEZeduzeProtocol::parseMessage(QString::fromLatin1(row.text));
        // Streaming the input text labels each failure with the row it came from.
        EXPECT_EQ(message.kind, row.kind) << row.text;
        EXPECT_EQ(message.number, QString::fromLatin1(row.number)) << row.text;
        EXPECT_EQ(message.complete, row.complete) << row.text;
        EXPECT_EQ(message.text, QString::fromLatin1(row.text)) << row.text;
    }
}
