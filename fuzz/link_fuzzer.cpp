// Telephone-number links ("tel:", "callto:", "call:", "orvane:") as any
// program or web page may hand them over, through the number extraction and
// the conversion of the line that dials them. What comes out is a number
// (dial characters with at most a leading "+") or nothing; every conversion
// of it is a number again, and the international form is stable.

#include "FuzzSupport.h"

#include "TelephoneNumberLink.h"

#include <KVTelephony/KVTelephonyNumberConverter.h>

#include <QRegularExpression>
#include <QVariantMap>

namespace {

bool isNumber(const QString& text)
{
    static const QRegularExpression number(QStringLiteral("^\\+?[0-9*#]*$"));
    return number.match(text).hasMatch();
}

// A line in Berlin, one in Munich whose prefixes include the outside-line
// digit, and one in New York.
QVariantMap line(int which)
{
    QVariantMap berlin { { QStringLiteral("countryCode"), QStringLiteral("49") },
        { QStringLiteral("areaCode"), QStringLiteral("30") }, { QStringLiteral("companyCode"), QStringLiteral("1234") },
        { QStringLiteral("localCallPrefix"), QStringLiteral("0") },
        { QStringLiteral("longDistanceCallPrefix"), QStringLiteral("0") },
        { QStringLiteral("internationalCallPrefix"), QStringLiteral("00") },
        { QStringLiteral("LocalNumberLengthLimit"), 4 } };
    if (which == 1) {
        berlin.insert(QStringLiteral("areaCode"), QStringLiteral("89"));
        berlin.insert(QStringLiteral("longDistanceCallPrefix"), QStringLiteral("00"));
        berlin.insert(QStringLiteral("internationalCallPrefix"), QStringLiteral("000"));
        berlin.insert(QStringLiteral("longDistanceAndInternationalDialPrefixesIncludeLocalDialPrefix"), true);
    } else if (which == 2) {
        berlin = { { QStringLiteral("countryCode"), QStringLiteral("1") },
            { QStringLiteral("areaCode"), QStringLiteral("212") }, { QStringLiteral("companyCode"), QStringLiteral("555") },
            { QStringLiteral("localCallPrefix"), QStringLiteral("9") },
            { QStringLiteral("longDistanceCallPrefix"), QStringLiteral("1") },
            { QStringLiteral("internationalCallPrefix"), QStringLiteral("011") },
            { QStringLiteral("LocalNumberLengthLimit"), 4 } };
    }
    return berlin;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::ensureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::Input input(data, size);
    static const QVariantMap lines[] = { line(0), line(1), line(2) };
    const QVariantMap& description = lines[input.choice(3)];
    const QString link = QString::fromUtf8(input.rest());

    const QString number = TelephoneNumberLink::numberOfLink(link);
    Fuzz::check(isNumber(number) && number != QLatin1String("+"), "a link gives no number", link + QStringLiteral(" -> ") + number);
    if (number.isEmpty())
        return 0;
    Fuzz::check(TelephoneNumberLink::isTelephoneNumberLink(link), "a number from a link of another scheme", link);

    for (const qint32 to : { 10, 11, 12, 13, 14, 15, 20, 21, 22, 30, 31 }) {
        const QString converted
            = KVTelephonyNumberConverter::numberByConvertingToForConnectionDescription(number, to, &description);
        Fuzz::check(isNumber(converted), "a conversion gives no number",
            QStringLiteral("%1 to %2: %3").arg(number).arg(to).arg(converted));
    }
    const QString international
        = KVTelephonyNumberConverter::numberByConvertingToForConnectionDescription(number, 10, &description);
    if (!international.isEmpty())
        Fuzz::check(KVTelephonyNumberConverter::numberByConvertingToForConnectionDescription(international, 10,
                        &description) == international,
            "the international form changes when converted again", number + QStringLiteral(" -> ") + international);
    return 0;
}
