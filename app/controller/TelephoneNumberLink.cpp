#include "controller/TelephoneNumberLink.h"

#include "KVTelephony/KVTelephonyNumberConverter.h"

#include "KVFoundation/KVLocalization.h"

#include <QUrl>

namespace {

QString schemeOf(const QString& url)
{
    const qsizetype colon = url.indexOf(QLatin1Char(':'));
    return colon > 0 ? url.left(colon) : QString();
}

} // namespace

bool TelephoneNumberLink::isTelephoneNumberLink(const QString& url)
{
    const QString scheme = schemeOf(url);
    if (scheme.isEmpty())
        return false;
    const QString productScheme = KVLocalized("Orvane", "ABDialerURLScheme", "orvane");
    for (const QString& known :
        { QStringLiteral("tel"), QStringLiteral("callto"), QStringLiteral("call"), productScheme }) {
        if (scheme.compare(known, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString TelephoneNumberLink::numberOfLink(const QString& url)
{
    if (!isTelephoneNumberLink(url))
        return QString();
    const QString scheme = schemeOf(url);
    // A query ("?...") is never part of the number; a tel link's parameters
    // (";phone-context=...") are not either. Both separators are taken from
    // the encoded text, where a name's own ";" or "?" would be escaped.
    QString text = url.mid(scheme.size() + 1).section(QLatin1Char('?'), 0, 0);
    if (scheme.compare(QLatin1String("tel"), Qt::CaseInsensitive) == 0)
        text = text.section(QLatin1Char(';'), 0, 0);
    text = QUrl::fromPercentEncoding(text.toUtf8());
    if (text.startsWith(QLatin1String("//")))
        text.remove(0, 2);
    const QString number = KVTelephonyNumberConverter::extractNumberFromInputString(text, true);
    return number == QLatin1String("+") ? QString() : number;
}
