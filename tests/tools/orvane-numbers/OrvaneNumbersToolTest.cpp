// Runs the real orvane-numbers program.
#include "support/NumberConversionTable.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

using namespace NumberConversionTable;

namespace {

// Every argument and expected text goes through UTF-8, so non-ASCII input such as the Arabic-Indic
// digits below reaches the tool unchanged.
QString q(const char* text)
{
    return QString::fromUtf8(text);
}

struct ToolRun
{
    // Stays -1 when the tool did not finish normally in time. A test expecting 0, 1 or 2 then
    // fails instead of passing by accident.
    int exitCode = -1;
    QString out;
    QString err;
};

// Starts the built program and waits up to 30 s. Both streams are read in one go, and only after
// the process has finished, and are decoded as UTF-8.
ToolRun runTool(const QStringList& arguments)
{
    QProcess process;
    process.start(OrvaneTest::programPath(q("orvane-numbers")), arguments);
    ToolRun run;
    // waitForFinished also returns false when the program cannot be started. A time-out, a crash
    // or a failed start all give the default run: exit code -1 and both streams empty.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// The German line: country 49, area 30 and line number 1234. For example, +4930123456 holds 49, 30
// and 1234 in front of 56, so the first test expects the extension 56. The flags and error tests
// append their own options after these.
const QStringList kGermanOptions{q("--country"), q("49"), q("--area"), q("30"), q("--line-number"), q("1234"),
                                 q("--local-prefix"), q("0"), q("--long-distance-prefix"), q("0"),
                                 q("--international-prefix"), q("00"), q("--length-limit"), q("4")};
// The North American line, whose local, long-distance and international prefixes (9, 1, 011) all
// differ from the German ones.
const QStringList kNorthAmericanOptions{q("--country"), q("1"), q("--area"), q("212"), q("--line-number"), q("555"),
                                        q("--local-prefix"), q("9"), q("--long-distance-prefix"), q("1"),
                                        q("--international-prefix"), q("011"), q("--length-limit"), q("4")};

// One run with --all per row; its eight lines are "<format name> <result>".
void expectRowsThroughTool(const QStringList& lineArguments, const QList<Row>& rows)
{
    for (const Row& row : rows) {
        // The source format is passed as a number. The "--" makes an input that begins with "-"
        // count as the number rather than an option.
        const ToolRun run = runTool(lineArguments + QStringList{q("--from"), QString::number(row.source), q("--all"),
                                                             q("--"), q(row.input)});
        // An ASSERT stops the whole test at the first failing row; the message names the input and
        // shows the tool's error output.
        ASSERT_EQ(run.exitCode, 0) << row.input << run.err.toStdString();
        const QStringList lines = run.out.split(u'\n', Qt::SkipEmptyParts);
        // Lines are compared by position with row.expected, so the tool must print the
        // destinations in the same order as kDestinations.
        ASSERT_EQ(lines.size(), kDestinations.size()) << run.out.toStdString();
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QStringList fields = lines[i].split(u' ', Qt::SkipEmptyParts);
            // A result that is empty or contains a space does not give exactly two fields and
            // fails here, so every expected result must be a single token.
            ASSERT_EQ(fields.size(), 2) << lines[i].toStdString();
            EXPECT_EQ(fields[1], row.expected[i]) << row.input << " from " << row.source << " to "
                                                  << fields[0].toStdString();
        }
    }
}

} // namespace

TEST(OrvaneNumbersTool, ConvertsAnInternationalNumberOnTheOwnLineToTheExtension)
{
    const ToolRun run = runTool(kGermanOptions + QStringList{q("--from"), q("international"), q("--to"), q("dialable"),
                                                          q("+4930123456")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, q("56\n"));
}

TEST(OrvaneNumbersTool, GermanRowsFromOptions)
{
    expectRowsThroughTool(kGermanOptions, germanRows());
}

TEST(OrvaneNumbersTool, GermanRowsFromALineFileWithInclusivePrefixes)
{
    // The line comes from a property-list file instead of options, yet the same rows are expected,
    // so the file must describe a line equivalent to kGermanOptions.
    expectRowsThroughTool({q("--line"), OrvaneTest::dataPath(q("orvane-numbers/german-inclusive.plist"))},
                          germanRows());
}

TEST(OrvaneNumbersTool, NorthAmericanRows)
{
    expectRowsThroughTool(kNorthAmericanOptions, northAmericanRows());
}

TEST(OrvaneNumbersTool, FlagsAndFormatNames)
{
    struct Case
    {
        QStringList arguments;
        const char* expected;
    } cases[] = {
        {{q("--always-international"), q("--to"), q("dialable"), q("+4989123456")}, "0004989123456\n"},
        {{q("--always-area-code"), q("--to"), q("12"), q("+4930123456")}, "0030123456\n"},
        {{q("--always-external"), q("--to"), q("KVTelephonyNumberFormat_Dialable"), q("+4930123456")}, "0123456\n"},
        {{q("--from"), q("extension"), q("--to"), q("noprefixes-international"), q("56")}, "4930123456\n"},
        {{q("--from"), q("phonebook"), q("876")}, "+49301234876\n"},
        {{q("--detect"), q("0301234567")}, "KVTelephonyNumberFormat_Dialable\n"},
        {{q("--detect"), q("56")}, "KVTelephonyNumberFormat_InternalExtension\n"},
        {{q("--detect"), q("--expected"), q("phonebook"), q("0301")}, "KVTelephonyNumberFormat_PhoneBook\n"},
        {{q("--to"), q("phonebook"), q("tel:+49 (30) 8765432")}, "0308765432\n"},
    };
    // EXPECT rather than ASSERT, so every case is run and reported even after one fails.
    for (const Case& c : cases) {
        const ToolRun run = runTool(kGermanOptions + c.arguments);
        EXPECT_EQ(run.exitCode, 0) << c.arguments.join(u' ').toStdString() << run.err.toStdString();
        EXPECT_EQ(run.out, q(c.expected)) << c.arguments.join(u' ').toStdString();
    }
}

TEST(OrvaneNumbersTool, EmptyResultsExitOneWithAReason)
{
    struct Case
    {
        QStringList arguments;
        const char* reason;
    } cases[] = {
        {kGermanOptions + QStringList{q("--from"), q("international"), q("4930")}, "must begin with \"+\""},
        {kGermanOptions + QStringList{q("--from"), q("phonebook"), q("abc")}, "no dial characters"},
        {kGermanOptions + QStringList{q("--from"), q("phonebook"), q("+")}, "no dial characters"},
        {{q("--area"), q("30"), q("--to"), q("international"), q("--from"), q("phonebook"), q("030123")},
         "no country code"},
        {kGermanOptions + QStringList{q("--from"), q("noprefixes"), q("30123")}, "Source format 30 is not supported"},
        {kGermanOptions + QStringList{q("--to"), q("extension"), q("+4930123456")},
         "Destination format 20 is not supported"},
        {kGermanOptions + QStringList{q("--include-local-prefix"), q("--long-distance-prefix"), q("90"),
                                      q("+4930123456")},
         "long-distance prefix does not begin with the local dial prefix"},
    };
    for (const Case& c : cases) {
        const ToolRun run = runTool(c.arguments);
        EXPECT_EQ(run.exitCode, 1) << c.arguments.join(u' ').toStdString();
        // A refused conversion must print nothing on standard output and exactly one reason line
        // on standard error.
        EXPECT_EQ(run.out, q(""));
        EXPECT_EQ(run.err.count(u'\n'), 1) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(q(c.reason))) << run.err.toStdString();
    }
}

TEST(OrvaneNumbersTool, BadArgumentsExitTwoWithUsage)
{
    // The directory and both files in it are removed when dir goes out of scope at the end of the
    // test.
    QTemporaryDir dir;
    const QString notAPlist = dir.filePath(q("line.plist"));
    QFile file(notAPlist);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a property list");
    file.close();
    const QList<QStringList> cases{
        {},
        {q("1"), q("2")},
        {q("--to"), q("bogus"), q("56")},
        {q("--from"), q("5"), q("56")},
        {q("--length-limit"), q("four"), q("56")},
        {q("--country"), q("4x"), q("56")},
        {q("--no-such-option"), q("56")},
        {q("--line"), dir.filePath(q("missing.plist")), q("56")},
        {q("--line"), notAPlist, q("56")},
        {q("--detect"), q("--all"), q("56")},
    };
    for (const QStringList& arguments : cases) {
        const ToolRun run = runTool(arguments);
        EXPECT_EQ(run.exitCode, 2) << arguments.join(u' ').toStdString();
        EXPECT_TRUE(run.err.contains(q("Usage:"))) << run.err.toStdString();
    }
    // Unlike the errors above, help prints on standard output and exits 0.
    const ToolRun help = runTool({q("--help")});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.contains(q("--international-prefix")));
}

TEST(OrvaneNumbersTool, TraceShowsTheConversionLines)
{
    // The trace text appears only with --trace; without it, standard error must not contain the
    // conversion details.
    const ToolRun quiet = runTool(kGermanOptions + QStringList{q("--from"), q("international"), q("+4930123456")});
    EXPECT_FALSE(quiet.err.contains(q("sourceFormat=")));
    const ToolRun traced =
        runTool(kGermanOptions + QStringList{q("--trace"), q("--from"), q("international"), q("+4930123456")});
    // Tracing must not change the result on standard output.
    EXPECT_EQ(traced.out, q("+4930123456\n"));
    EXPECT_TRUE(traced.err.contains(q("(15) sourceFormat=KVTelephonyNumberFormat_International, "
                                      "destinationFormat=KVTelephonyNumberFormat_International, "
                                      "\"+4930123456\" -> \"+4930123456\"")))
        << traced.err.toStdString();
    EXPECT_TRUE(traced.err.contains(q("keepLeadingPlus=YES")));
}

TEST(OrvaneNumbersTool, VeryLongAndOddInputsNeverCrash)
{
    const QString huge = QString(10000, u'7');
    // 10000 digits must still give one line per destination with exit 0.
    const ToolRun run = runTool(kGermanOptions + QStringList{q("--all"), huge});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out.count(u'\n'), kDestinations.size());
    const ToolRun letters = runTool(kGermanOptions + QStringList{QString(10000, u'x')});
    EXPECT_EQ(letters.exitCode, 1);
    // Non-ASCII digits are expected to fail with exit 1, just as the 10000 letters do.
    const ToolRun arabic = runTool(kGermanOptions + QStringList{q("٣٠١٢٣٤")});
    EXPECT_EQ(arabic.exitCode, 1);
}
