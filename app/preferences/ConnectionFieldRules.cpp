/*
 * Holds the connection field tables and checks typed values against them. The two tables are
 * function-local statics built on first use, so the pointers fieldForKey hands out stay valid for
 * the rest of the program. problemFor first settles emptiness, which only a required field
 * reports, and then dispatches on the field's kind. problemsOf runs every field of both tables
 * through problemFor, skipping those whose capability the plug-in lacks, and keeps only the
 * non-empty problems under the field's key.
 */
#include "preferences/ConnectionFieldRules.h"

#include "KVFoundation/KVLocalization.h"
#include "KVFoundation/KVValues.h"

#include <QRegularExpression>

namespace ConnectionFieldRules {

// The order here is the display order of the Info tab; a null capability means the field is always
// shown and always checked.
const QList<Field>& infoFields()
{
    // l10n-table Orvane key-prefix "Field label: "
    static const QList<Field> fields = {
        { "name", "Name:", nullptr, Kind::Text, true },
        { "countryCode", "Country code:", "usesCountryCode", Kind::Digits, true },
        { "areaCode", "Area code:", "usesAreaCode", Kind::Digits, false },
        { "companyCode", "Trunk number:", "usesPhoneLineNumber", Kind::Digits, true },
        { "deviceCode", "Extension:", "usesExtensionNumber", Kind::Digits, true },
        { "localCallPrefix", "Outside line prefix:", "usesLocalDialPrefix", Kind::Digits, false },
        { "longDistanceCallPrefix", "Long-distance prefix:", "usesLongDistanceDialPrefix", Kind::Digits, false },
        { "internationalCallPrefix", "International prefix:", "usesInternationalDialPrefix", Kind::Digits, false },
    };
    return fields;
}

const QList<Field>& serverFields()
{
    // l10n-table Orvane key-prefix "Field label: "
    static const QList<Field> fields = {
        { "server", "Server:", "usesServer", Kind::Server, true },
        { "port", "Port:", "usesPort", Kind::Port, true },
        { "username", "User name:", "usesUsername", Kind::Text, false },
        { "password", "Password:", "usesPassword", Kind::Secret, false },
    };
    return fields;
}

QString labelText(const Field& field)
{
    // The lookup key is the prefix followed by the configuration key, e.g. "Field label: port",
    // with the English label as the fallback text.
    return KVLocalized("Orvane", (QByteArrayLiteral("Field label: ") + field.key).constData(), field.label);
}

const Field* fieldForKey(const QString& key)
{
    // The info table is searched before the server table and the first matching key wins; a key in
    // neither table gives null.
    for (const QList<Field>* list : { &infoFields(), &serverFields() })
        for (const Field& field : *list)
            if (key == QLatin1String(field.key))
                return &field;
    return nullptr;
}

namespace {

QString portProblem(const QString& value)
{
    bool ok = false;
    // toInt fails on text that is not a whole number, so "80a" gives the message, as do "0" and
    // "65536" by range, while "8080" passes.
    const int port = value.toInt(&ok);
    if (ok && port >= 1 && port <= 65535)
        return QString();
    return KVLocalized("Orvane", "Field: port range", "The port is a number from 1 to 65535.");
}

QString kindProblem(Kind kind, const QString& value)
{
    // The pattern also matches the empty text, but problemFor never passes an empty value here.
    static const QRegularExpression digits(QStringLiteral("^[0-9]*$"));
    // The value arrives trimmed, so only inner whitespace is caught, e.g. "my host".
    static const QRegularExpression blank(QStringLiteral("\\s"));
    switch (kind) {
    case Kind::Port:
        return portProblem(value);
    case Kind::Digits:
        return digits.match(value).hasMatch()
            ? QString()
            : KVLocalized("Orvane", "Field: digits only", "Only the digits 0 to 9, no blanks or other signs.");
    case Kind::Server:
        return blank.match(value).hasMatch()
            ? KVLocalized("Orvane", "Field: server blank", "A server name or address has no blanks.")
            : QString();
    case Kind::Text:
    // Free text and secrets accept any value that is not blank.
    case Kind::Secret:
        break;
    }
    return QString();
}

} // namespace

QString problemFor(const Field& field, const QString& value)
{
    // Blank-only text counts as empty for every kind, secrets included, so "   " in a required
    // field gives "Required.".
    const QString trimmed = value.trimmed();
    if (trimmed.isEmpty())
        return field.required ? KVLocalized("Orvane", "Field: required", "Required.") : QString();
    return kindProblem(field.kind, field.kind == Kind::Secret ? value : trimmed);
}

QMap<QString, QString> problemsOf(const QVariantMap& configuration, const QVariantMap& capabilities)
{
    QMap<QString, QString> problems;
    for (const QList<Field>* list : { &infoFields(), &serverFields() }) {
        for (const Field& field : *list) {
            // A field tied to a capability is left out unless that capability's value reads as
            // true through KV::boolValue.
            if (field.capability && !KV::boolValue(capabilities.value(QString::fromLatin1(field.capability))))
                continue;
            // A key missing from the configuration reads as the empty text, so a required field
            // without a value is reported.
            const QString problem = problemFor(field, configuration.value(QString::fromLatin1(field.key)).toString());
            if (!problem.isEmpty())
                problems.insert(QString::fromLatin1(field.key), problem);
        }
    }
    return problems;
}

} // namespace ConnectionFieldRules
