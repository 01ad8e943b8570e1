/*
 * Turns raw directory answers into contacts in three steps. decodeEntry maps raw attributes to
 * decoded string lists under lower-case names. contactFromEntry reads the name, organisation,
 * typed numbers and e-mail addresses from those lists, using the attribute names in the settings.
 * noteFoundNumbers then picks, on each contact of a number search, the number that matched.
 * Attribute names from the settings are lowered before each lookup so that they meet the keys
 * decodeEntry wrote.
 */
#include "contacts/LDAPEntryReader.h"

#include "contacts/ContactsTraceKeys.h"
#include "contacts/PhoneNumber.h"

namespace {

// A missing attribute, or one left with no values after decoding, gives an empty string.
QString firstValue(const LDAPEntry& entry, const QString& attribute)
{
    const QStringList values = entry.value(attribute.toLower());
    return values.isEmpty() ? QString() : values.first();
}

// True when the characters of wanted appear in digits in order, not necessarily side by side, and
// digits ends with wanted's last character. For example, digits "4930123" and wanted "303": the
// ends agree, '3' is found at 2, '0' at 3 and '3' at 6, so the answer is true.
bool holdsDigitsInOrderToTheEnd(const QString& digits, const QString& wanted)
{
    // An empty wanted never matches; the end test alone settles most numbers before any search.
    if (wanted.isEmpty() || !digits.endsWith(wanted.back()))
        return false;
    qsizetype at = 0;
    for (const QChar c : wanted) {
        at = digits.indexOf(c, at);
        if (at < 0)
            return false;
        ++at;
    }
    return true;
}

} // namespace

namespace LDAPEntryReader {

LDAPEntry decodeEntry(const LDAPRawEntry& raw, const LDAPStringEncoding& encoding)
{
    LDAPEntry entry;
    // A DN that is too long or not valid in the encoding becomes empty, so it is left out of the
    // entry and the trace lines show it empty.
    const QString dn = raw.dn.size() <= kMaximumValueBytes ? encoding.decode(raw.dn).value_or(QString()) : QString();
    for (const auto& [rawName, rawValues] : raw.attributes) {
        const QString name = QString::fromUtf8(rawName).toLower();
        QStringList values;
        for (qsizetype i = 0; i < rawValues.size(); ++i) {
            if (rawValues.at(i).size() > kMaximumValueBytes) {
                KVLog::logForTraceKey(kTraceLDAP, "DN = '%@', attr = '%@', value #%d is longer than %d bytes, "
                                                  "discarding ...",
                                      dn, QString::fromUtf8(rawName), int(i), int(kMaximumValueBytes));
            } else if (std::optional<QString> value = encoding.decode(rawValues.at(i))) {
                values.append(*value);
            } else {
                KVLog::logForTraceKey(kTraceLDAP, "DN = '%@', attr = '%@', value #%d is not %@ encoded, discarding ...",
                                      dn, QString::fromUtf8(rawName), int(i), encoding.name());
            }
        }
        // An attribute whose values were all dropped is still inserted, with an empty list; only a
        // nameless attribute is skipped.
        if (!name.isEmpty())
            entry.insert(name, values);
    }
    // Inserted after the attributes, so it replaces any attribute the server itself called "dn".
    if (!dn.isEmpty())
        entry.insert(QStringLiteral("dn"), QStringList{dn});
    return entry;
}

ContactPtr contactFromEntry(const LDAPEntry& entry, const LDAPSourceSettings& settings,
                            const std::weak_ptr<ContactDataSource>& source)
{
    QString name;
    // A single attribute name takes precedence over the list; with neither, the contact's name
    // stays empty. With the list, empty parts are skipped: "Ann", "", "Lee" with separator ", "
    // give "Ann, Lee".
    if (settings.resultAttributeName) {
        KVLog::logForTraceKey(kTraceLDAPVerbose, "using ldapResultAttributeName \"%@\"", *settings.resultAttributeName);
        name = firstValue(entry, *settings.resultAttributeName);
    } else if (settings.resultAttributeNames) {
        KVLog::logForTraceKey(kTraceLDAPVerbose, "using ldapResultAttributeNames \"%@\"", *settings.resultAttributeNames);
        const QString separator = settings.resultAttributeNamesSeparator.value_or(QString());
        for (const QString& attribute : *settings.resultAttributeNames) {
            const QString part = firstValue(entry, attribute);
            if (part.isEmpty())
                continue;
            name += (name.isEmpty() ? QString() : separator) + part;
        }
    }
    auto contact = std::make_shared<Contact>(name, firstValue(entry, settings.resultAttributeOrganization), QString(),
                                             firstValue(entry, QStringLiteral("dn")), ContactSourceLDAP, source);
    const std::pair<const QStringList*, QLatin1String> typedAttributes[] = {
        {&settings.resultAttributesWorkPhone, kNumberTypeWork},
        {&settings.resultAttributesHomePhone, kNumberTypeHome},
        {&settings.resultAttributesMobilePhone, kNumberTypeMobile},
        {&settings.resultAttributesOtherPhone, kNumberTypeOther},
    };
    // Numbers are added by type in the order work, home, mobile, other, and within a type in the
    // order of the configured attributes and their values.
    for (const auto& [attributes, type] : typedAttributes) {
        for (const QString& attribute : *attributes) {
            for (const QString& value : entry.value(attribute.toLower()))
                contact->addNumber(PhoneNumber(value, type));
        }
    }
    contact->setEmailAdresses(entry.value(settings.resultAttributeEmail.toLower()));
    return contact;
}

void noteFoundNumbers(const ContactList& contacts, const QString& searchedNumber)
{
    // The searched number is reduced to its digits. A contact for which findNumberWithSuffix
    // succeeds on them is done. Otherwise its numbers are tried in order, and each one whose
    // digits hold the searched digits in order to the end is tried with its own digits, stopping
    // at the first success.
    const QString wanted = PhoneNumber(searchedNumber, QString()).digitsOnlyNumber();
    for (const ContactPtr& contact : contacts) {
        if (contact->findNumberWithSuffix(wanted))
            continue;
        for (quint64 i = 0; i < contact->numbersCount(); ++i) {
            const QString digits = contact->numberAtIndex(i)->digitsOnlyNumber();
            if (holdsDigitsInOrderToTheEnd(digits, wanted) && contact->findNumberWithSuffix(digits))
                break;
        }
    }
}

} // namespace LDAPEntryReader
