/*
 * Shared table of number conversions. Each Row gives an input number, its source format code and
 * one expected result per entry of kDestinations, in that order. germanLine and northAmericanLine
 * describe a line as a QVariantMap of codes, dial prefixes and a local number length.
 * germanLineWithInclusivePrefixes changes that map's prefixes. The row lists reuse one result
 * string wherever different inputs must give the same eight results.
 */
#pragma once

// The reference lines and the conversions they must give, shared by the
// converter test and the test of the orvane-numbers tool.

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace NumberConversionTable {

// Destination formats in the column order of the expected results.
inline const QList<qint32> kDestinations{10, 11, 12, 13, 14, 15, 30, 31};

// One case, which only lines up with the destinations when expected has exactly eight entries.
struct Row
{
    const char* input;
    qint32 source;
    QStringList expected; // one per destination of kDestinations
};

inline QStringList split(const char* results)
{
    // Splits on single spaces, so a doubled space would put an empty result into the list and
    // shift every column after it.
    return QString::fromLatin1(results).split(u' ');
}

// CC 49, AC 30, LN 1234, LP 0, LDP 0, IP 00, L 4.
inline QVariantMap germanLine()
{
    // All values are strings except the local number length, which is the integer 4.
    return {{QStringLiteral("countryCode"), QStringLiteral("49")},
            {QStringLiteral("areaCode"), QStringLiteral("30")},
            {QStringLiteral("companyCode"), QStringLiteral("1234")},
            {QStringLiteral("localCallPrefix"), QStringLiteral("0")},
            {QStringLiteral("longDistanceCallPrefix"), QStringLiteral("0")},
            {QStringLiteral("internationalCallPrefix"), QStringLiteral("00")},
            {QStringLiteral("LocalNumberLengthLimit"), 4}};
}

// The same line written with prefixes that include the local prefix.
inline QVariantMap germanLineWithInclusivePrefixes()
{
    // Starts from a copy of germanLine; insert replaces the two existing prefixes and adds the
    // flag.
    QVariantMap line = germanLine();
    line.insert(QStringLiteral("longDistanceCallPrefix"), QStringLiteral("00"));
    line.insert(QStringLiteral("internationalCallPrefix"), QStringLiteral("000"));
    line.insert(QStringLiteral("longDistanceAndInternationalDialPrefixesIncludeLocalDialPrefix"), true);
    return line;
}

// CC 1, AC 212, LN 555, LP 9, LDP 1, IP 011, L 4.
inline QVariantMap northAmericanLine()
{
    // Same keys as germanLine, with the values given in the comment above.
    return {{QStringLiteral("countryCode"), QStringLiteral("1")},
            {QStringLiteral("areaCode"), QStringLiteral("212")},
            {QStringLiteral("companyCode"), QStringLiteral("555")},
            {QStringLiteral("localCallPrefix"), QStringLiteral("9")},
            {QStringLiteral("longDistanceCallPrefix"), QStringLiteral("1")},
            {QStringLiteral("internationalCallPrefix"), QStringLiteral("011")},
            {QStringLiteral("LocalNumberLengthLimit"), 4}};
}

// Different inputs share one result string when they name the same number. For example,
// "+4930123456" as source 10, "030123456" and "123456" as source 11, and "56" as sources 20 and 12
// all expect ownLine.
inline QList<Row> germanRows()
{
    // The third result, 56, is what remains of 30 123456 after area code 30 and company code 1234
    // of germanLine.
    const char* ownLine = "+4930123456 030123456 56 0123456 0030123456 0004930123456 30123456 4930123456";
    const char* local = "+49308765432 0308765432 08765432 08765432 00308765432 00049308765432 308765432 49308765432";
    const char* national = "+4989123456 089123456 0089123456 0089123456 0089123456 0004989123456 89123456 4989123456";
    // Two literals joined by the compiler; the space at the end of the first is what separates the
    // fourth and fifth results.
    const char* foreign = "+33123456789 0033123456789 00033123456789 00033123456789 00033123456789 00033123456789 "
                          "33123456789 33123456789";
    return {
        {"+4930123456", 10, split(ownLine)},
        {"+49308765432", 10, split(local)},
        {"+4989123456", 10, split(national)},
        {"+33123456789", 10, split(foreign)},
        {"030123456", 11, split(ownLine)},
        {"123456", 11, split(ownLine)},
        {"56", 20, split(ownLine)},
        {"004989123456", 11, split(national)},
        {"089123456", 11, split(national)},
        {"8765432", 11, split(local)},
        {"876", 11,
         split("+49301234876 0301234876 0876 01234876 00301234876 00049301234876 301234876 49301234876")},
        {"1234", 11, split("+49301234 0301234 01234 01234 00301234 00049301234 301234 49301234")},
        {"56", 12, split(ownLine)},
        {"0123456", 12, split(ownLine)},
        {"00308765432", 12, split(local)},
        {"08765432", 12, split(local)},
        {"0004989123456", 12, split(national)},
        {"0089123456", 12, split(national)},
        {"00033123456789", 12, split(foreign)},
        {"4989123456", 31, split(national)},
    };
}

inline QList<Row> northAmericanRows()
{
    // Rows for a line with area code 212 and company code 555; "+12125550142" shows the short form
    // 0142 in the third column.
    return {
        {"+12125550142", 10,
         split("+12125550142 12125550142 0142 95550142 912125550142 901112125550142 2125550142 12125550142")},
        {"+14155550100", 10,
         split("+14155550100 14155550100 914155550100 914155550100 914155550100 901114155550100 4155550100 "
               "14155550100")},
        {"+4930123456", 10,
         split("+4930123456 0114930123456 90114930123456 90114930123456 90114930123456 90114930123456 4930123456 "
               "4930123456")},
        {"142", 12,
         split("+1212555142 1212555142 142 9555142 91212555142 90111212555142 212555142 1212555142")},
    };
}

} // namespace NumberConversionTable
