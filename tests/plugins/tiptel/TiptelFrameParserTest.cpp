// The serial frame parser, driven by byte arrays read in one or more pieces.
#include "tiptel/TiptelFrameParser.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

// A frame as the tests expect it: start byte, one byte of payload length, marker byte, then the
// payload. Because the length is one byte, 200 in LengthAbove127 fits only if the parser reads it
// unsigned.
QByteArray frameOf(const QByteArray& payload)
{
    return QByteArray(1, '\x02') + char(payload.size()) + '\x14' + payload;
}

const QByteArray kCall = frameOf("A0301234567:");

// One parser case: the reads fed in order, every message expected from them together, and the
// bytes left in the buffer afterwards.
struct FrameCase
{
    const char* name;
    QList<QByteArray> reads;
    QStringList messages;
    QByteArray remaining;
};

class TiptelFrameParserCases : public ::testing::TestWithParam<FrameCase>
{
};

// All reads go to one parser, so a frame split between reads is carried over. The remainder is
// compared as hex so that differing bytes show readably.
TEST_P(TiptelFrameParserCases, CutsMessagesAndKeepsTheRest)
{
    const FrameCase& c = GetParam();
    TiptelFrameParser parser;
    QStringList messages;
    for (const QByteArray& read : c.reads)
        messages += parser.feed(read);
    EXPECT_EQ(messages, c.messages);
    EXPECT_EQ(parser.buffer().toHex(), c.remaining.toHex());
}

// Bytes before a start byte are dropped, and input with no start byte at all is discarded. A start
// byte whose third byte is not the marker is skipped and the search goes on, so its length byte is
// not trusted. A trailing partial frame or a lone start byte is kept. Payloads decode as Latin-1.
INSTANTIATE_TEST_SUITE_P(Frames, TiptelFrameParserCases,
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

// Two bytes are too few for a header (ShortFrameStart). Six bytes hold the header but only 3 of
// the 12 payload bytes (PartialFrame). With every byte present a Message comes out, and the empty
// buffer then gives NoFrameStart.
TEST(TiptelFrameParser, StepsReportWhyNothingWasCut)
{
    TiptelFrameParser parser;
    parser.append(kCall.left(2));
    EXPECT_EQ(parser.parseNext().outcome, TiptelFrameParser::Outcome::ShortFrameStart);
    parser.append(kCall.mid(2, 4));
    EXPECT_EQ(parser.parseNext().outcome, TiptelFrameParser::Outcome::PartialFrame);
    parser.append(kCall.mid(6));
    const TiptelFrameParser::Step step = parser.parseNext();
    EXPECT_EQ(step.outcome, TiptelFrameParser::Outcome::Message);
    EXPECT_EQ(step.message, QStringLiteral("A0301234567:"));
    EXPECT_EQ(parser.parseNext().outcome, TiptelFrameParser::Outcome::NoFrameStart);
}

// Hex digits are grouped per four bytes and separated by a blank, so six bytes give "020c1441
// 3033". No bytes give "<>".
TEST(TiptelFrameParser, DescribesBytesInGroupsOfFour)
{
    EXPECT_EQ(TiptelFrameParser::describeBytes(QByteArray("\x02\x0c\x14"
                                                          "A03",
                  6)),
        QStringLiteral("<020c1441 3033>"));
    EXPECT_EQ(TiptelFrameParser::describeBytes({}), QStringLiteral("<>"));
}

// CR, LF and control characters, 0x7f included, become escapes so a log line stays on one line.
// Printable text and Latin-1 letters such as ä stay unchanged.
TEST(TiptelFrameParser, PrintableTextKeepsLogLinesWhole)
{
    EXPECT_EQ(TiptelFrameParser::printable(QStringLiteral("A0301234567:")), QStringLiteral("A0301234567:"));
    EXPECT_EQ(TiptelFrameParser::printable(QStringLiteral("12\r\nATH\x01\x7f\u00e4")),
              QStringLiteral("12\\r\\nATH\\x01\\x7f\u00e4"));
}

} // namespace
