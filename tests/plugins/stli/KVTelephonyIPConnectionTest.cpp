// The TCP connection base without a server: cutting the stream into lines,
// over-long lines, and the reachability rule.
#include "StliTestSupport.h"
#include "support/TestEnvironment.h"

#include "KVTelephony/KVTelephonyIPConnection.h"

#include <gtest/gtest.h>

using namespace StliTest;

namespace {

// Collects the lines its base cuts out of the received bytes.
class LineCollector : public KVTelephonyIPConnection
{
public:
    // The name "Lines" is the one that appears in parentheses at the start of this connection's
    // log lines, as the over-long-line test checks.
    LineCollector() : KVTelephonyIPConnection(QVariantMap{{QStringLiteral("name"), QStringLiteral("Lines")}}, nullptr)
    {
    }
    // Takes out every complete line the buffer holds. The loop ends on nullopt, not on an empty
    // string, so an empty line is still collected. An unended tail stays buffered for the next
    // dataReceived call.
    void handleReceivedData() override
    {
        while (const std::optional<QString> line = firstLineFromReadBuffer())
            lines << *line;
    }
    // Lines in the order they were cut, gathered across all dataReceived calls.
    QStringList lines;
};

} // namespace

// Each row fills the read buffer directly and then takes lines out until none is left. The rows
// show the cutting rules. A line ends at a line feed or a NUL. A carriage return is dropped only
// when it stands right before a line feed, so "a\rb\r" before a NUL keeps both. Bytes after the
// last line end stay in the buffer.
TEST(IPConnectionLines, CutAtLineFeedOrNul)
{
    const struct
    {
        QByteArray buffer;
        QStringList lines;
        QByteArray rest;
    } rows[] = {
        {QByteArray("abc\r\ndef"), {QStringLiteral("abc")}, QByteArray("def")},
        {QByteArray("x\0y\n", 4), {QStringLiteral("x"), QStringLiteral("y")}, QByteArray()},
        {QByteArray("\n"), {QStringLiteral("")}, QByteArray()},
        {QByteArray("a\rb\r\0c\n", 7), {QStringLiteral("a\rb\r"), QStringLiteral("c")}, QByteArray()},
        {QByteArray("no end yet"), {}, QByteArray("no end yet")},
        {QByteArray("Initiated 201 9\nOriginated 201 9 201 0891234 newCall\n\n"),
         {QStringLiteral("Initiated 201 9"), QStringLiteral("Originated 201 9 201 0891234 newCall"), QStringLiteral("")},
         QByteArray()},
        // Bytes above 127 are no ASCII: each becomes one replacement character.
        {QByteArray("a\xc3\xa9z\n\xff\n"), {QStringLiteral("a\uFFFD\uFFFDz"), QStringLiteral("\uFFFD")}, QByteArray()},
    };
    // A fresh connection for every row, so no rest from an earlier row can join the next buffer.
    for (const auto& row : rows) {
        LineCollector connection;
        connection.setReadBuffer(row.buffer);
        QStringList lines;
        while (const std::optional<QString> line = connection.firstLineFromReadBuffer())
            lines << *line;
        EXPECT_EQ(lines, row.lines) << row.buffer.toStdString();
        // The rest is what is left after the last line end. For "abc\r\ndef" that is "def", and a
        // buffer with no line end at all is left whole.
        EXPECT_EQ(connection.readBuffer(), row.rest) << row.buffer.toStdString();
    }
    // The empty line is a line, not "no line".
    LineCollector connection;
    // A single line feed must give one empty string and then nullopt. A caller that tests the
    // string for emptiness instead of the optional would lose such lines.
    connection.setReadBuffer(QByteArray("\n"));
    EXPECT_EQ(connection.firstLineFromReadBuffer(), std::optional<QString>(QStringLiteral("")));
    EXPECT_EQ(connection.firstLineFromReadBuffer(), std::nullopt);
}

// Bytes from separate deliveries are joined in the read buffer. "d", "ef" and "\n" give one line,
// "def", only once the line feed arrives.
TEST(IPConnectionLines, PartsOfALineWaitForTheirEnd)
{
    LineCollector connection;
    connection.dataReceived(QByteArray("abc\r\nd"));
    connection.dataReceived(QByteArray("ef"));
    EXPECT_EQ(connection.lines, QStringList{QStringLiteral("abc")});
    connection.dataReceived(QByteArray("\n"));
    EXPECT_EQ(connection.lines, QStringList({QStringLiteral("abc"), QStringLiteral("def")}));
}

// A chunk one byte past kMaximumLineLength with no line end empties the buffer and logs once.
// Further bytes are then thrown away up to the next line feed, and the line after it is kept as
// usual.
TEST(IPConnectionLines, OverlongLineIsDroppedUpToItsEnd)
{
    LineCollector connection;
    LogCapture log;
    const QByteArray big(KVTelephonyIPConnection::kMaximumLineLength + 1, 'a');
    connection.dataReceived(big);
    EXPECT_TRUE(connection.readBuffer().isEmpty());
    // Still inside the dropped line, so the log count stays at one, as checked below.
    connection.dataReceived(big); // still the same line: no second log line
    connection.dataReceived(QByteArray("tail of it\nInitiated 201 1\n"));
    EXPECT_EQ(connection.lines, QStringList{QStringLiteral("Initiated 201 1")});
    EXPECT_EQ(log.countOf(QStringLiteral("(Lines) received more than 65536 bytes without a line end")), 1);

    // A long line that does end is a line like any other.
    const QByteArray longLine = QByteArray(KVTelephonyIPConnection::kMaximumLineLength - 1, 'b') + '\n';
    connection.dataReceived(longLine.left(40000));
    connection.dataReceived(longLine.mid(40000));
    ASSERT_EQ(connection.lines.size(), 2);
    EXPECT_EQ(connection.lines.last().size(), KVTelephonyIPConnection::kMaximumLineLength - 1);
}

// Rules read from the rows. Connect needs plain reachability, an active connection, no link and no
// attempt under way, and no sleep. nullopt counts as not sleeping. Disconnect needs an unreachable
// or connection-required state and a link that is up or being built. EnterIdle is for an inactive
// connection that still has a link. A sleeping system gives None in both directions.
TEST(IPConnectionReachability, DecisionFromFlagsAndState)
{
    constexpr KVReachabilityFlags reachable = KVReachabilityFlagReachable;
    // Reachable only over a link that must first be set up. The decision treats this like
    // unreachable, as the Disconnect row with it shows.
    constexpr KVReachabilityFlags viaLink = KVReachabilityFlagReachable | KVReachabilityFlagConnectionRequired;
    using A = KVReachabilityAction;
    const struct
    {
        KVReachabilityFlags flags;
        bool active, connected, connecting;
        std::optional<bool> sleeping;
        A action;
    } rows[] = {
        {reachable, true, false, false, std::nullopt, A::Connect},
        {reachable, true, false, false, false, A::Connect},
        {reachable, true, false, false, true, A::None},
        {reachable, false, false, false, false, A::None},
        {reachable, true, true, false, false, A::None},
        {reachable, true, false, true, false, A::None},
        {0, true, true, false, false, A::Disconnect},
        {0, true, false, true, false, A::Disconnect},
        {viaLink, true, true, false, std::nullopt, A::Disconnect},
        {0, false, true, false, false, A::EnterIdle},
        {0, true, false, false, false, A::None},
        {0, true, true, false, true, A::None},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        const auto& row = rows[i];
        const KVReachabilityInput input{row.flags, row.active, row.connected, row.connecting, row.sleeping};
        // The row index goes into the failure message, because the rows have no names.
        EXPECT_EQ(kvReachabilityDecision(input), row.action) << "row " << i;
    }
}
