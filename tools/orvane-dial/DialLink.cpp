#include "orvane-dial/DialLink.h"

#include <QUrl>

QString DialLink::label(const ContactCard& card)
{
    QString label;
    for (const QString& part :
        { card.title, card.firstName, card.middleName, card.lastName, card.suffix, card.organization }) {
        const QString trimmed = part.trimmed();
        if (trimmed.isEmpty())
            continue;
        if (!label.isEmpty())
            label += u' ';
        label += trimmed;
    }
    return label;
}

QString DialLink::dialableNumber(const QString& number)
{
    return number.trimmed();
}

QString DialLink::encodedText(const ContactCard& card, const QString& number)
{
    const QString name = label(card);
    const QString text = name.isEmpty() ? dialableNumber(number) : name + QStringLiteral(": ") + dialableNumber(number);
    // The characters a URL path may hold as they are (RFC 3986 pchar and
    // "/"); everything else, a blank too, is percent-encoded as UTF-8.
    return QString::fromLatin1(QUrl::toPercentEncoding(text, "!$&'()*+,/:;=@"));
}

QString DialLink::linkText(const QString& scheme, const ContactCard& card, const QString& number)
{
    return scheme + u':' + encodedText(card, number);
}
