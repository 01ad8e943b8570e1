/*
 * Reads the first vCard in a text into a ContactCard. The text is unfolded into lines, and each
 * line is split at its first unquoted colon into an upper-cased property name and a value. Lines
 * before BEGIN:VCARD are skipped, and END ends parsing with success. N fills the five name fields
 * from its semicolon components, ORG fills the organisation from its first component, and each TEL
 * appends a number. split keeps backslash escapes, so an escaped separator survives until
 * unescaped undoes it.
 */
#include "orvane-dial/ContactCard.h"

namespace {

// Joins folded lines (a line break followed by a blank or a tab).
QStringList unfoldedLines(const QString& text)
{
    QString joined = text;
    joined.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // Removes the break together with exactly one blank or tab, so "TEL:+49\n 30" becomes
    // "TEL:+4930".
    joined.replace(QLatin1String("\n "), QString());
    joined.replace(QLatin1String("\n\t"), QString());
    return joined.split(u'\n');
}

// Splits at the separators that no backslash escapes; the escapes stay.
QStringList split(const QString& value, QChar separator)
{
    QStringList parts { QString() };
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // A backslash carries the next character into the same part, so "a\;b" split at ';' stays
        // one part; a lone backslash at the end is kept as an ordinary character.
        if (c == u'\\' && i + 1 < value.size()) {
            parts.last() += c;
            parts.last() += value.at(++i);
        } else if (c == separator) {
            parts << QString();
        } else {
            parts.last() += c;
        }
    }
    return parts;
}

QString unescaped(const QString& value)
{
    QString text;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == u'\\' && i + 1 < value.size()) {
            const QChar next = value.at(++i);
            // "\n" and "\N" become a line break; any other escaped character, such as "\,", stands
            // for itself.
            text += (next == u'n' || next == u'N') ? QChar(u'\n') : next;
        } else {
            text += c;
        }
    }
    return text;
}

// A structured value's component: its list values unescaped and joined by blanks.
QString component(const QStringList& components, int index)
{
    // value() gives an empty text for a missing index, so a short N such as "Doe;John" leaves the
    // middle name, title and suffix empty.
    QStringList values = split(components.value(index), u',');
    for (QString& value : values)
        value = unescaped(value);
    return values.join(u' ');
}

// The property name (without group and parameters) and the value.
bool splitProperty(const QString& line, QString* name, QString* value)
{
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        // A colon inside a double-quoted parameter value does not end the property name.
        if (c == u'"')
            quoted = !quoted;
        if (c == u':' && !quoted) {
            // For "item1.TEL;TYPE=cell:+49", the parameters are cut at ';' and the group at the
            // last '.', which leaves "TEL".
            QString head = line.left(i).section(u';', 0, 0);
            *name = head.section(u'.', -1).toUpper();
            *value = line.mid(i + 1);
            return true;
        }
    }
    return false;
}

} // namespace

bool ContactCard::parse(const QString& text, ContactCard* card)
{
    bool inCard = false;
    for (const QString& line : unfoldedLines(text)) {
        QString name;
        QString value;
        if (!splitProperty(line, &name, &value))
            continue;
        // Fields are assigned but never cleared, so a second BEGIN before END carries on filling
        // the same card.
        if (name == QLatin1String("BEGIN") && value.trimmed().compare(QLatin1String("VCARD"), Qt::CaseInsensitive) == 0) {
            inCard = true;
        } else if (!inCard) {
            continue;
        } else if (name == QLatin1String("END")) {
            return true;
        } else if (name == QLatin1String("N")) {
            const QStringList parts = split(value, u';');
            card->lastName = component(parts, 0);
            card->firstName = component(parts, 1);
            card->middleName = component(parts, 2);
            card->title = component(parts, 3);
            card->suffix = component(parts, 4);
        } else if (name == QLatin1String("ORG")) {
            card->organization = unescaped(split(value, u';').value(0));
        } else if (name == QLatin1String("TEL")) {
            QString number = unescaped(value);
            if (number.startsWith(QLatin1String("tel:"), Qt::CaseInsensitive))
                number = number.mid(4);
            card->numbers << number;
        }
    }
    // True when a BEGIN was seen even without an END; false when the text holds no BEGIN:VCARD
    // line.
    return inCard;
}
