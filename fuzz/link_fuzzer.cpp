// Telephone-number links ("tel:", "callto:", "call:", "orvane:") as any
// program or web page may hand them over, through the number extraction and
// the conversion of the line that dials them. What comes out is a number
// (dial characters with at most a leading "+") or nothing; every conversion
// of it is a number again, and the international form is stable.

#include "FuzzSupport.h"

#include "controller/TelephoneNumberLink.h"

#include "KVTelephony/KVTelephonyNumberConverter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::Input input(data, size);
    const QVariantMap& description = Fuzz::lineDescription(input.choice(Fuzz::kLineDescriptions));
    const QString link = QString::fromUtf8(input.rest());

    const QString number = TelephoneNumberLink::numberOfLink(link);
    Fuzz::check(Fuzz::isNumber(number) && number != QLatin1String("+"), "a link gives no number", link + QStringLiteral(" -> ") + number);
    if (number.isEmpty())
        return 0;
    Fuzz::check(TelephoneNumberLink::isTelephoneNumberLink(link), "a number from a link of another scheme", link);

    for (const qint32 to : { 10, 11, 12, 13, 14, 15, 20, 21, 22, 30, 31 }) {
        const QString converted
            = KVTelephonyNumberConverter::numberByConvertingToForConnectionDescription(number, to, &description);
        Fuzz::check(Fuzz::isNumber(converted), "a conversion gives no number",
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
