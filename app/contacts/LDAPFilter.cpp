/*
 * Builds the filter strings sent in directory searches. Each typed value goes through escapeValue
 * before it is placed in a term. Substring searches join one term per attribute with "|" and one
 * group per string with "&". Phone searches first turn the number into a wildcard pattern chosen
 * by the search version, then wrap that pattern in an ends-with term for each attribute.
 */
#include "contacts/LDAPFilter.h"

namespace LDAPFilter {

namespace {

// Escaping the value here leaves the two added asterisks as the term's only wildcards.
QString substringTerm(const QString& attribute, const QString& value)
{
    return QStringLiteral("(%1=*%2*)").arg(attribute, escapeValue(value));
}

// " (| (a=*s*) (b=*s*))" for several attributes, " (a=*s*)" for one.
QString anyAttributeTerm(const QStringList& attributes, const QString& value)
{
    if (attributes.size() == 1)
        return substringTerm(attributes.first(), value);
    QString term = QStringLiteral("(|");
    for (const QString& attribute : attributes)
        term += QLatin1Char(' ') + substringTerm(attribute, value);
    return term + QLatin1Char(')');
}

enum class Wildcards { Everywhere, AllButLastFour, None };

// An empty version and "Suffix" both give no wildcards; an unknown name gives nothing, so
// phoneNumberPattern returns no pattern.
std::optional<Wildcards> wildcardsForVersion(const QString& version)
{
    if (version.isEmpty() || version.compare(QLatin1String("Suffix"), Qt::CaseInsensitive) == 0)
        return Wildcards::None;
    if (version.compare(QLatin1String("Wildcards"), Qt::CaseInsensitive) == 0)
        return Wildcards::Everywhere;
    if (version.compare(QLatin1String("WildcardsMinusThree"), Qt::CaseInsensitive) == 0)
        return Wildcards::AllButLastFour;
    return std::nullopt;
}

} // namespace

// These four characters are removed rather than escaped; every other character, '*' included, is
// left for escapeValue.
QString removeFilterOperators(const QString& text)
{
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        if (c != QLatin1Char('(') && c != QLatin1Char(')') && c != QLatin1Char('|') && c != QLatin1Char('&'))
            result.append(c);
    }
    return result;
}

QString escapeValue(const QString& text)
{
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        // Each special character becomes a backslash and the two hex digits of its code. The
        // backslash is escaped too, so a backslash in the input cannot combine with the text after
        // it.
        case '*': result += QLatin1String("\\2a"); break;
        case '(': result += QLatin1String("\\28"); break;
        case ')': result += QLatin1String("\\29"); break;
        case '\\': result += QLatin1String("\\5c"); break;
        case 0: result += QLatin1String("\\00"); break;
        default: result.append(c);
        }
    }
    return result;
}

QString substringFilter(const QStringList& attributes, const QStringList& strings)
{
    if (attributes.isEmpty() || strings.isEmpty())
        return {};
    // A single string needs no "&" wrapper and gives a bare term or a "|" group.
    if (strings.size() == 1)
        return anyAttributeTerm(attributes, strings.first());
    QString filter = QStringLiteral("(&");
    for (const QString& string : strings)
        filter += QLatin1Char(' ') + anyAttributeTerm(attributes, string);
    return filter + QLatin1Char(')');
}

std::optional<QString> phoneNumberPattern(const QString& version, const QString& number)
{
    const std::optional<Wildcards> wildcards = wildcardsForVersion(version);
    if (!wildcards)
        return std::nullopt;
    const qsizetype length = number.size();
    QString pattern;
    for (qsizetype i = 0; i < length; ++i) {
        // Escaped one character at a time so that a wildcard never splits an
        // escape sequence.
        pattern += escapeValue(QString(number.at(i)));
        // For "12345": Everywhere adds a star after every character but the last, giving
        // "1*2*3*4*5". AllButLastFour adds one only where i+4 < 5, that is after the first
        // character, giving "1*2345". A number of four characters or fewer gets no star at all.
        const bool more = i + 1 < length;
        if ((*wildcards == Wildcards::Everywhere && more) || (*wildcards == Wildcards::AllButLastFour && i + 4 < length))
            pattern += QLatin1Char('*');
    }
    return pattern;
}

QString phoneNumberFilter(const QStringList& attributes, const QString& pattern)
{
    if (attributes.isEmpty())
        return {};
    // The pattern goes in as given, since escaping it again would turn its wildcards into literal
    // asterisks; the leading '*' makes each term match values ending with the pattern.
    const auto term = [&pattern](const QString& attribute) {
        return QStringLiteral("(%1=*%2)").arg(attribute, pattern);
    };
    if (attributes.size() == 1)
        return term(attributes.first());
    QString filter = QStringLiteral("(|");
    for (const QString& attribute : attributes)
        filter += QLatin1Char(' ') + term(attribute);
    return filter + QLatin1Char(')');
}

} // namespace LDAPFilter
