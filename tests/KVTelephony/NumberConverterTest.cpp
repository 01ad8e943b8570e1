// Number formats, detection, extraction, "(0)" removal and conversion.
#include "support/NumberConversionTable.h"
#include "support/TestEnvironment.h"
#include "support/StderrCapture.h"

#include "KVTelephony/KVTelephonyConnection.h"
#include "KVTelephony/KVTelephonyNumberConverter.h"

#include "KVFoundation/KVLog.h"
#include "KVFoundation/UserDefaults.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <thread>
#include <vector>

using C = KVTelephonyNumberConverter;
using namespace NumberConversionTable;

namespace {

// Turns UTF-8 literals into QString, which the Arabic-Indic digit cases need.
QString q(const char* text)
{
    return QString::fromUtf8(text);
}

// Checks every row of a table against every destination.
void expectTable(const QVariantMap& line, const QList<Row>& rows, const char* lineName)
{
    // Each Row holds an input, its source format and one expected result per entry of
    // kDestinations, in the same order.
    for (const Row& row : rows) {
        for (qsizetype i = 0; i < kDestinations.size(); ++i) {
            EXPECT_EQ(C::numberByConvertingFromTo(q(row.input), row.source, kDestinations[i], &line), row.expected[i])
                << lineName << ": " << row.input << " from " << row.source << " to " << kDestinations[i];
        }
    }
}

// Turns "TraceNumberConversion" to a level for the lifetime of the object.
class TraceLevel
{
public:
    // Sets the trace key in the standard defaults and reloads KVLog's trace settings; the
    // destructor removes the key and reloads, so later tests run without the trace.
    explicit TraceLevel(int level)
    {
        UserDefaults::standard().setObject(level, QStringLiteral("TraceNumberConversion"));
        KVLog::initializeTraceDefaultsDict();
    }
    ~TraceLevel()
    {
        UserDefaults::standard().removeObjectForKey(QStringLiteral("TraceNumberConversion"));
        KVLog::initializeTraceDefaultsDict();
    }
};

} // namespace

TEST(NumberFormatNames, IllegalValuesAndNamesMapToUnknown)
{
    // Each value lies just outside a run of defined formats (0 to 2, 10 to 15, 20 to 22, 30 to 31)
    // or beyond them all; each describes as ILLEGAL and maps to Unknown.
    for (qint64 value : {-1, 3, 16, 23, 32, 1000}) {
        EXPECT_EQ(C::descriptionOfNumberFormat(value), q("KVTelephonyNumberFormat_ILLEGAL")) << value;
        EXPECT_EQ(C::numberFormatForIntegerValue(value), KVTelephonyNumberFormat_Unknown) << value;
    }
    // A null, empty or ILLEGAL name maps to Unknown rather than to any format.
    EXPECT_EQ(C::numberFormatForDescription(QString()), KVTelephonyNumberFormat_Unknown);
    EXPECT_EQ(C::numberFormatForDescription(q("")), KVTelephonyNumberFormat_Unknown);
    EXPECT_EQ(C::numberFormatForDescription(q("KVTelephonyNumberFormat_ILLEGAL")), KVTelephonyNumberFormat_Unknown);
    EXPECT_EQ(C::numberFormatForDescription(q("KVTelephonyNumberFormat_NoPrefixes")), KVTelephonyNumberFormat_NoPrefixes);
}

TEST(NumberFormatNames, EveryFormatRoundTripsThroughItsName)
{
    // Every defined value must name itself with the common prefix, never ILLEGAL, and map back to
    // the same value from both the name and the integer.
    const QList<qint32> formats{0, 1, 2, 10, 11, 12, 13, 14, 15, 20, 21, 22, 30, 31};
    for (qint32 format : formats) {
        const QString name = C::descriptionOfNumberFormat(format);
        EXPECT_TRUE(name.startsWith(q("KVTelephonyNumberFormat_")) && !name.endsWith(q("ILLEGAL"))) << format;
        EXPECT_EQ(C::numberFormatForDescription(name), format);
        EXPECT_EQ(C::numberFormatForIntegerValue(format), format);
    }
    EXPECT_EQ(C::descriptionOfNumberFormat(22), q("KVTelephonyNumberFormat_PhoneBookWithInternalExtensionsAsDialable"));
}

TEST(NumberExtraction, KeepsDialCharactersAndDropsSchemes)
{
    struct Case
    {
        const char* input;
        bool keepPlus;
        const char* expected;
    } cases[] = {
        {"+49 (30) 123-45", true, "+493012345"},
        {"+49 (30) 123-45", false, "493012345"},
        {"12+34", true, "1234"},
        {"tel:+1 555", true, "+1555"},
        {"callto:0049 30/123", true, "004930123"},
        {"a:b:5", true, "5"},
        {"+ +49", true, "+49"},
        {"*21#", false, "*21#"},
        {"", true, ""},
        {"abc", true, ""},
        {"٣٤٥ 12", true, "12"}, // Arabic-Indic digits are not dial characters
    };
    // Spaces, brackets, dashes, slashes and letters drop out while * and # stay. A plus survives
    // only at the front and only once, so "12+34" loses it and "+ +49" keeps one; with keepPlus
    // false it is dropped.
    for (const Case& c : cases)
        EXPECT_EQ(C::extractNumberFromInputString(q(c.input), c.keepPlus), q(c.expected)) << c.input;
}

TEST(NumberFormatDetection, GermanLineRows)
{
    // Local and long-distance prefixes are both 0 and international is 00; the length limit of 4
    // is what makes "0301" short enough to be ambiguous.
    QVariantMap line{{q("localCallPrefix"), q("0")},
                     {q("longDistanceCallPrefix"), q("0")},
                     {q("internationalCallPrefix"), q("00")},
                     {q("LocalNumberLengthLimit"), 4}};
    QVariantMap withoutLocalPrefix = line;
    withoutLocalPrefix.insert(q("localCallPrefix"), q(""));
    // Both long-distance 00 and international 000 begin with the local prefix 0, as the include
    // flag declares.
    QVariantMap inclusive{{q("localCallPrefix"), q("0")},
                          {q("longDistanceCallPrefix"), q("00")},
                          {q("internationalCallPrefix"), q("000")},
                          {q("longDistanceAndInternationalDialPrefixesIncludeLocalDialPrefix"), true},
                          {q("LocalNumberLengthLimit"), 4}};
    QVariantMap prefersPhoneBook = line;
    prefersPhoneBook.insert(q("preferredNonDialingNumberSignallingFormat"), 11);
    QVariantMap prefersIllegal = line;
    // 5 is not a defined format. With it, "1234567" detects as 2, compared with 11 under a valid
    // phone-book preference and 20 with none.
    prefersIllegal.insert(q("preferredNonDialingNumberSignallingFormat"), 5);

    struct Case
    {
        const char* number;
        const QVariantMap* description;
        KVTelephonyNumberFormat expected;
        qint32 result;
    } cases[] = {
        {"", &line, KVTelephonyNumberFormat_Unspecified, 1},
        {"+", &line, KVTelephonyNumberFormat_Unspecified, 1},
        {"+49301234567", &line, KVTelephonyNumberFormat_Unspecified, 10},
        {"*21#", &line, KVTelephonyNumberFormat_Unspecified, 12},
        {"56", &line, KVTelephonyNumberFormat_Unspecified, 20},
        {"0301234567", &line, KVTelephonyNumberFormat_Unspecified, 12},
        {"1234567", &line, KVTelephonyNumberFormat_Unspecified, 20},
        {"1234567", &withoutLocalPrefix, KVTelephonyNumberFormat_Unspecified, 12},
        {"0301", &line, KVTelephonyNumberFormat_Unspecified, 12},
        {"0301", &line, KVTelephonyNumberFormat_PhoneBook, 11},
        {"56", &inclusive, KVTelephonyNumberFormat_Unspecified, 20},
        {"089", &inclusive, KVTelephonyNumberFormat_Unspecified, 12},
        {"0301234567", nullptr, KVTelephonyNumberFormat_PhoneBook, 11},
        {"0301234567", nullptr, KVTelephonyNumberFormat_Unspecified, 2},
        {"+4930", nullptr, KVTelephonyNumberFormat_PhoneBook, 10},
        {"1234567", &prefersPhoneBook, KVTelephonyNumberFormat_Unspecified, 11},
        {"1234567", &prefersIllegal, KVTelephonyNumberFormat_Unspecified, 2},
        {"abc", &line, KVTelephonyNumberFormat_Unspecified, 1},
        {"(-) /", &line, KVTelephonyNumberFormat_Unspecified, 1},
    };
    // "0301" detects as 12 with no expectation but 11 when phone book is expected. Emptying
    // localCallPrefix turns "1234567" from 20 into 12. Without a description, the expected format
    // alone decides: PhoneBook gives 11, Unspecified gives 2.
    for (const Case& c : cases)
        EXPECT_EQ(C::probableNumberFormatOfForConnectionDescription(q(c.number), c.description, c.expected), c.result)
            << c.number << " expected " << c.expected;
    // A null string detects as NoNumber, while the empty literal in the table gives 1.
    EXPECT_EQ(C::probableNumberFormatOfForConnectionDescription(QString(), &line), KVTelephonyNumberFormat_NoNumber);
}

TEST(NumberFormatDetection, TraceLineNamesTheDecidingStep)
{
    // At trace level 3, detection logs the numbered step that decided, then the expected format,
    // then input and result.
    const QVariantMap line{{q("localCallPrefix"), q("0")}, {q("LocalNumberLengthLimit"), 4}};
    QVariantMap withoutLocalPrefix = line;
    withoutLocalPrefix.insert(q("localCallPrefix"), q(""));
    const QVariantMap inclusive{{q("localCallPrefix"), q("0")},
                                {q("longDistanceCallPrefix"), q("00")},
                                {q("internationalCallPrefix"), q("000")},
                                {q("longDistanceAndInternationalDialPrefixesIncludeLocalDialPrefix"), true},
                                {q("LocalNumberLengthLimit"), 4}};
    struct Case
    {
        const char* number;
        const QVariantMap* description;
        const char* expected;
    } cases[] = {
        {"1234567", &line,
         "(61) expectedFormatInAmbiguousCases=KVTelephonyNumberFormat_Unspecified, \"1234567\" -> "
         "\"KVTelephonyNumberFormat_InternalExtension\""},
        {"1234567", &withoutLocalPrefix, "(60) expectedFormatInAmbiguousCases="},
        {"089", &inclusive, "(40) expectedFormatInAmbiguousCases="},
        {"0301", &line, "(41) expectedFormatInAmbiguousCases="},
        {"+49", &line, "(02) expectedFormatInAmbiguousCases="},
    };
    TraceLevel trace(3);
    for (const Case& c : cases) {
        StderrCapture capture;
        C::probableNumberFormatOfForConnectionDescription(q(c.number), c.description);
        capture.restore();
        EXPECT_TRUE(capture.text().contains(q(c.expected))) << c.number << ": " << capture.text().toStdString();
    }
}

TEST(NumberConversion, GermanLineTable)
{
    // Both German lines are checked against the same rows, so the inclusive prefixes must not
    // change any result.
    expectTable(germanLine(), germanRows(), "german");
    expectTable(germanLineWithInclusivePrefixes(), germanRows(), "german inclusive");
}

TEST(NumberConversion, NorthAmericanLineTable)
{
    const QVariantMap line = northAmericanLine();
    expectTable(line, northAmericanRows(), "north american");
    // A phone-book number that does not begin with the long-distance prefix
    // is a subscriber number of the own area.
    EXPECT_EQ(C::numberByConvertingFromTo(q("2129876543"), 11, 10, &line), q("+12122129876543"));
    // The phone-book form is country code 1, area code 212, then the number unchanged; the
    // dialable form is "9" followed by the number as given.
    EXPECT_EQ(C::numberByConvertingFromTo(q("2129876543"), 11, 11, &line), q("12122129876543"));
    EXPECT_EQ(C::numberByConvertingFromTo(q("2129876543"), 11, 12, &line), q("92129876543"));
}

TEST(NumberConversion, DialableFlagsRefineTheDestination)
{
    // Without flags the German line turns the first number into the extension "56". The
    // international flag instead gives "0" + "00" + "4930123456". The area-code flag adds 30 even
    // for the own area ("0030123456"), and the external flag keeps only a leading 0 before the
    // local part ("0123456").
    const QStringList inputs{q("+4930123456"), q("+49308765432"), q("+4989123456"), q("+33123456789")};
    struct Case
    {
        const char* flag;
        const char* expected;
    } cases[] = {
        {"useInternationalDialingForAllExternalCalls", "0004930123456 00049308765432 0004989123456 00033123456789"},
        {"alwaysDialAreaCode", "0030123456 00308765432 0089123456 00033123456789"},
        {"alwaysDialExternally", "0123456 08765432 0089123456 00033123456789"},
    };
    for (const Case& c : cases) {
        QVariantMap line = germanLine();
        line.insert(q(c.flag), true);
        const QStringList expected = split(c.expected);
        for (qsizetype i = 0; i < inputs.size(); ++i)
            EXPECT_EQ(C::numberByConvertingFromTo(inputs[i], 10, 12, &line), expected[i]) << c.flag << " " << inputs[i].toStdString();
    }
}

TEST(NumberConversion, LineWithoutLongDistancePrefixAlwaysDialingTheAreaCode)
{
    const QVariantMap line{{q("countryCode"), q("39")},        {q("areaCode"), q("06")},
                           {q("companyCode"), q("5551")},      {q("localCallPrefix"), q("0")},
                           {q("longDistanceCallPrefix"), q("")}, {q("internationalCallPrefix"), q("00")},
                           {q("LocalNumberLengthLimit"), 3},   {q("alwaysDialAreaCode"), true}};
    // Two digits fit the limit of 3, so "21" becomes country 39, area 06, company 5551 and 21:
    // "+3906555121".
    EXPECT_EQ(C::numberByConvertingFromTo(q("21"), 11, 10, &line), q("+3906555121"));
    // With an empty long-distance prefix, the whole number including its leading 0 follows the
    // country code.
    EXPECT_EQ(C::numberByConvertingFromTo(q("0212345678"), 11, 10, &line), q("+390212345678"));
    // The international prefix 00 is stripped and the rest follows the plus.
    EXPECT_EQ(C::numberByConvertingFromTo(q("0044123456"), 11, 10, &line), q("+44123456"));
}

TEST(NumberConversion, EdgesOfTheGermanLine)
{
    const QVariantMap line = germanLine();
    QVariantMap withoutLineNumber = line;
    withoutLineNumber.remove(q("companyCode"));
    QVariantMap withoutCountryCode = line;
    withoutCountryCode.remove(q("countryCode"));
    struct Case
    {
        const char* input;
        qint32 from;
        qint32 to;
        const QVariantMap* line;
        const char* expected;
    } cases[] = {
        {"4930", 10, 10, &line, ""},                     // international without "+"
        {"0301234567", 0, 10, &line, "+4930301234567"},  // detected as dialable: LP + subscriber
        {"08765432", 12, 12, &withoutLineNumber, "08765432"},
        {"0876", 12, 10, &line, "+49301234876"},         // short-number rule after LP
        {"0876", 12, 12, &line, "0876"},
        {"+4989123456", 10, 10, &withoutCountryCode, ""},
        {"+4989123456", 10, 31, &withoutCountryCode, ""},
        {"089123456", 11, 11, &withoutCountryCode, "089123456"},
        {"tel:+49 (30) 123456", 10, 12, &line, "56"},
        {"", 11, 10, &line, ""},
        {"+", 10, 11, &line, ""},
        {"+", 0, 11, &line, ""},
        {"abc", 11, 10, &line, ""},
        {"-- ()", 0, 10, &line, ""},
        {"٣٠١٢٣", 11, 10, &line, ""},
    };
    // The results show the German line as country 49, area 30 and company 1234: "0876" as dialable
    // is the local prefix 0 plus the short number 876, giving "+49301234876". Without a country
    // code, international conversions give empty while phone book to phone book passes through.
    // Scheme and punctuation are removed before "tel:+49 (30) 123456" reduces to "56".
    for (const Case& c : cases)
        EXPECT_EQ(C::numberByConvertingFromTo(q(c.input), c.from, c.to, c.line), q(c.expected))
            << c.input << " " << c.from << "->" << c.to;
    // A null input still gives an empty string that is not null.
    EXPECT_EQ(C::numberByConvertingFromTo(QString(), 10, 10, &line), q(""));
    EXPECT_FALSE(C::numberByConvertingFromTo(QString(), 10, 10, &line).isNull());
}

TEST(NumberConversion, BadConfigurationValuesNeverCrash)
{
    // Spaces inside codes are ignored, so " 4 9 " and "30 " act as 49 and 30.
    QVariantMap spaced = germanLine();
    spaced.insert(q("countryCode"), q(" 4 9 "));
    spaced.insert(q("areaCode"), q("30 "));
    EXPECT_EQ(C::numberByConvertingFromTo(q("030123456"), 11, 10, &spaced), q("+4930123456"));

    // Integer-typed codes work like their string forms.
    QVariantMap numeric = germanLine();
    numeric.insert(q("countryCode"), 49);
    numeric.insert(q("areaCode"), 30);
    EXPECT_EQ(C::numberByConvertingFromTo(q("+4930123456"), 10, 12, &numeric), q("56"));

    // An empty country code makes the phone-book to international conversion give empty.
    QVariantMap emptyCountry = germanLine();
    emptyCountry.insert(q("countryCode"), q(""));
    EXPECT_EQ(C::numberByConvertingFromTo(q("030123456"), 11, 10, &emptyCountry), q(""));

    // A list as area code and a non-numeric limit still let an international number convert to
    // itself.
    QVariantMap odd = germanLine();
    odd.insert(q("areaCode"), QVariantList{1, 2});
    odd.insert(q("LocalNumberLengthLimit"), q("many"));
    EXPECT_EQ(C::numberByConvertingFromTo(q("+4930123456"), 10, 10, &odd), q("+4930123456"));

    // Without a description every code is empty: the number counts as foreign.
    EXPECT_EQ(C::numberByConvertingFromTo(q("+4930123456"), 10, 11, nullptr), q("4930123456"));
    // A 10000-digit input from format 0 converts with its last 50 digits intact, while 10000
    // letters extract to nothing and give empty.
    const QString huge(10000, u'7');
    const QString converted = C::numberByConvertingFromTo(huge, 0, 10, &odd);
    EXPECT_TRUE(converted.endsWith(huge.right(50)));
    EXPECT_EQ(C::numberByConvertingFromTo(QString(10000, u'x'), 0, 10, &odd), q(""));
}

TEST(NumberConversion, InconsistentInclusivePrefixesGiveEmpty)
{
    QVariantMap line = germanLineWithInclusivePrefixes();
    // Long-distance 90 does not fit the inclusive-prefix flag, and every destination then gives
    // empty; an international 900 breaks phone-book input the same way.
    line.insert(q("longDistanceCallPrefix"), q("90"));
    for (qint32 to : kDestinations)
        EXPECT_EQ(C::numberByConvertingFromTo(q("+4930123456"), 10, to, &line), q("")) << to;
    line = germanLineWithInclusivePrefixes();
    line.insert(q("internationalCallPrefix"), q("900"));
    EXPECT_EQ(C::numberByConvertingFromTo(q("030123456"), 11, 10, &line), q(""));
}

TEST(NumberConversion, UnsupportedFormatsAreTracedWithTheirLabel)
{
    const QVariantMap line = germanLine();
    struct Case
    {
        qint32 from;
        qint32 to;
        const char* line;
    } cases[] = {
        {30, 10, "Source format 30 is not supported"},
        {21, 10, "Source format 21 is not supported"},
        {22, 10, "Source format 22 is not supported"},
        {10, 20, "Destination format 20 is not supported"},
        {10, 21, "Destination format 21 is not supported"},
        {10, 22, "Destination format 22 is not supported"},
        {10, 5, "Unknown destination format 5"},
        {10, 40, "Unknown destination format 40"},
    };
    // Each unsupported pair logs its reason at trace level 2, together with the step label: (15)
    // when the source is 10, (60) otherwise.
    TraceLevel trace(2);
    for (const Case& c : cases) {
        StderrCapture capture;
        EXPECT_EQ(C::numberByConvertingFromTo(q("+4930123456"), c.from, c.to, &line), q(""));
        capture.restore();
        const QString text = capture.text();
        EXPECT_TRUE(text.contains(q(c.line))) << text.toStdString();
        const char* label = c.from == 10 ? "(15) sourceFormat=" : "(60) sourceFormat=";
        EXPECT_TRUE(text.contains(q(label))) << text.toStdString();
    }
}

TEST(NumberConversion, FinalTraceLineNamesLabelFormatsAndPair)
{
    const QVariantMap line = germanLine();
    TraceLevel trace(2);
    struct Case
    {
        const char* input;
        qint32 from;
        const char* expected;
    } cases[] = {
        {"+4930123456", 10, "(15) sourceFormat=KVTelephonyNumberFormat_International, "
                            "destinationFormat=KVTelephonyNumberFormat_Dialable, \"+4930123456\" -> \"56\""},
        {"0033123", 11, "(21) sourceFormat=KVTelephonyNumberFormat_PhoneBook"},
        {"089123", 11, "(25) sourceFormat="},
        {"030123456", 11, "(28) sourceFormat="},
        {"8765432", 11, "(29) sourceFormat="},
        {"00033123", 12, "(31) sourceFormat="},
        {"0089123", 12, "(35) sourceFormat="},
        {"08765432", 12, "(37) sourceFormat="},
        {"56", 12, "(39) sourceFormat="},
        {"56", 20, "(40) sourceFormat="},
        {"4930123456", 31, "(50) sourceFormat=KVTelephonyNumberFormat_NoPrefixes_International"},
        {"4930", 10, "(02.2) sourceFormat="},
        {"abc", 11, "(02.1) sourceFormat="},
    };
    // Every case converts to dialable (12), and each one ends at a different numbered step. "abc"
    // yields nothing to extract at (02.1), and "4930" as international without a plus stops at
    // (02.2).
    for (const Case& c : cases) {
        StderrCapture capture;
        C::numberByConvertingFromTo(q(c.input), c.from, 12, &line);
        capture.restore();
        EXPECT_TRUE(capture.text().contains(q(c.expected))) << c.input << ": " << capture.text().toStdString();
    }
    // A null input stops at (01), and a missing description stops at (02.3).
    StderrCapture capture;
    C::numberByConvertingFromTo(QString(), 10, 12, &line);
    C::numberByConvertingFromTo(q("+49"), 10, 10, nullptr);
    capture.restore();
    EXPECT_TRUE(capture.text().contains(q("(01) sourceFormat=")));
    EXPECT_TRUE(capture.text().contains(q("(02.3) sourceFormat=")));
}

// With the trace key unset, neither a rejected nor a normal conversion writes anything to stderr.
TEST(NumberConversion, NoTraceLinesWhileTheKeyIsOff)
{
    const QVariantMap line = germanLine();
    StderrCapture capture;
    C::numberByConvertingFromTo(q("+4930123456"), 30, 12, &line);
    C::numberByConvertingFromTo(q("+4930123456"), 10, 12, &line);
    capture.restore();
    EXPECT_EQ(capture.text(), q(""));
}

TEST(NumberConversion, SafeFromManyThreadsAtOnce)
{
    // Each thread converts with its own and with a shared description while
    // the others do the same; every result must match the single-thread one.
    const QVariantMap shared = germanLine();
    const QList<Row> rows = germanRows();
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    // Only odd threads check their own map, the inclusive German line, whose results equal
    // germanRows; even threads build the North American line but never compare against it.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            QVariantMap own = t % 2 ? germanLineWithInclusivePrefixes() : northAmericanLine();
            for (int round = 0; round < 200; ++round) {
                for (const Row& row : rows) {
                    // Rotates the destination by round and thread so the threads convert to
                    // different formats at once; column picks the matching expected entry.
                    const qint32 to = kDestinations[(round + t) % kDestinations.size()];
                    const qsizetype column = kDestinations.indexOf(to);
                    if (C::numberByConvertingFromTo(q(row.input), row.source, to, &shared) != row.expected[column])
                        ++mismatches;
                    if (t % 2 &&
                        C::numberByConvertingFromTo(q(row.input), row.source, to, &own) != row.expected[column])
                        ++mismatches;
                }
                own.insert(QStringLiteral("round"), round); // a changed map must be read again
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}

TEST(ErroneousZeroRemoval, StateMachineCases)
{
    // The cases show that "(0)" is dropped only directly after a plus or 00 and its country code,
    // with spaces allowed inside the brackets, and the surrounding spaces kept. "+39 (0)6" keeps
    // it. It stays wherever it appears later, after a national number, with a digit other than 0,
    // when unclosed, or after a non-digit.
    KVTelephonyConnection connection(germanLine(), nullptr);
    struct Case
    {
        const char* input;
        const char* expected;
    } cases[] = {
        {"+49 (0)30 1234", "+49 30 1234"},
        {"0049(0)301234", "0049301234"},
        {"+39 (0)6 1234", "+39 (0)6 1234"},
        {"+1 (0) 555", "+1  555"},
        {"+49 30 (0)1234", "+49 30 (0)1234"},
        {"+353 ( 0 ) 1 234", "+353  1 234"},
        {"030 (0)1234", "030 (0)1234"},       // national: left alone
        {"0 0 49 (0)30", "0 0 49 30"},        // white space inside the prefix
        {"+49 (1)30", "+49 (1)30"},
        {"+49 (0", "+49 (0"},
        {"+*49 (0)30", "+*49 (0)30"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(C::removeErroneousZeroPrefixFromInternationalNumber(q(c.input), &connection), q(c.expected))
            << c.input;
    // Without a connection the input comes back unchanged.
    EXPECT_EQ(C::removeErroneousZeroPrefixFromInternationalNumber(q("+49 (0)30"), nullptr), q("+49 (0)30"));
}

TEST(ConverterInstance, ReadsTheConnectionAtEveryCall)
{
    // The converter belongs to the connection and reads its configuration on every call, so each
    // setConfigurationValue shows at once.
    KVTelephonyConnection connection(germanLine(), nullptr);
    KVTelephonyNumberConverter& converter = *connection.numberConverter();
    EXPECT_EQ(converter.dialableNumberForInternationalNumber(q("+4930123456")), q("56"));
    EXPECT_EQ(converter.internationalNumberForDialableNumber(q("0123456")), q("+4930123456"));
    EXPECT_EQ(converter.internationalNumberForPhoneBookNumber(q("089123456")), q("+4989123456"));
    EXPECT_EQ(converter.phoneBookNumberForDialableNumber(q("0089123456")), q("089123456"));
    EXPECT_EQ(converter.phoneBookNumberForInternationalNumber(q("+33123456789")), q("0033123456789"));
    EXPECT_EQ(converter.dialableNumberForPhoneBookNumber(q("8765432")), q("08765432"));
    EXPECT_EQ(connection.noPrefixesNumberForNumber(q("+4989123456")), q("89123456"));
    EXPECT_EQ(connection.numberByConvertingTo(q("+4989123456"), 31), q("4989123456"));

    // With the area code now 89, a number in area 89 is the own company's and reduces to "56".
    connection.setConfigurationValue(q("areaCode"), q("89"));
    EXPECT_EQ(converter.dialableNumberForInternationalNumber(q("+4989123456")), q("56"));

    // The line's own number is country, area, company and device code: 49 + 89 + 1234 + 77.
    connection.setConfigurationValue(q("deviceCode"), q("77"));
    EXPECT_EQ(connection.internationalNumber(), q("+4989123477"));
    EXPECT_EQ(connection.phoneBookNumber(), q("089123477"));
    // Clearing the country code leaves the own international number empty.
    connection.setConfigurationValue(q("countryCode"), QVariant());
    EXPECT_EQ(connection.internationalNumber(), q(""));
}

TEST(ConverterInstance, ExpectedFormatRules)
{
    QVariantMap line = germanLine();
    // The connection expects phone-book numbers, which the detecting wrappers use when no format
    // is passed.
    line.insert(q("expectedNumberSignallingFormat"), 11);
    KVTelephonyConnection connection(line, nullptr);
    // "0301" is short and starts with the local prefix: ambiguous.
    EXPECT_EQ(connection.probableNumberFormatOf(q("0301")), KVTelephonyNumberFormat_Dialable);
    EXPECT_EQ(connection.probableNumberFormatOf(q("0301"), KVTelephonyNumberFormat_PhoneBook),
              KVTelephonyNumberFormat_PhoneBook);
    // The detecting wrappers take the connection's expected format (phone book here).
    EXPECT_EQ(connection.internationalNumberForNumber(q("0301")), q("+493012341"));
    // As phone book, "0301" is local prefix 0, area 30 and extension 1, giving "+493012341". Read
    // as dialable, it is 0 plus the short number 301, giving "+49301234301".
    EXPECT_EQ(connection.internationalNumberForNumber(q("0301"), KVTelephonyNumberFormat_Unspecified),
              q("+49301234301"));

    // A converter with no connection detects Unknown and converts everything to empty.
    KVTelephonyNumberConverter unbound;
    EXPECT_EQ(unbound.probableNumberFormatOf(q("56"), KVTelephonyNumberFormat_PhoneBook), KVTelephonyNumberFormat_Unknown);
    EXPECT_EQ(unbound.probableNumberFormatOf(q("56")), KVTelephonyNumberFormat_Unknown);
    EXPECT_EQ(unbound.dialableNumberForNumber(q("56")), q(""));
    EXPECT_EQ(unbound.internationalNumberForInternalExtensionNumber(q("56")), q(""));
}
