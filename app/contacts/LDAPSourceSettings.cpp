/*
 * Builds an LDAPSourceSettings value from the user defaults in one pass, filling in the directory
 * source's defaults where a key is missing. The helpers differ in what counts as missing: list
 * settings fall back only when the key is absent, so a stored empty list stays empty, while string
 * settings treat an empty string as absent.
 */
#include "contacts/LDAPSourceSettings.h"

#include "KVFoundation/UserDefaults.h"

namespace {

// Presence is tested with objectForKey rather than emptiness, so an explicitly stored empty array
// overrides the fallback.
QStringList stringsOr(const UserDefaults& defaults, const char* key, const QStringList& fallback)
{
    if (!defaults.objectForKey(QLatin1String(key)).isValid())
        return fallback;
    return defaults.stringArrayForKey(QLatin1String(key));
}

QString stringOr(const UserDefaults& defaults, const char* key, const QString& fallback)
{
    const QString value = defaults.stringForKey(QLatin1String(key));
    return value.isEmpty() ? fallback : value;
}

// Empty counts as missing.
std::optional<QString> optionalString(const UserDefaults& defaults, const char* key)
{
    const QString value = defaults.stringForKey(QLatin1String(key));
    return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
}

// An empty array and an absent key both give nullopt, so callers cannot tell the two apart.
std::optional<QStringList> optionalStrings(const UserDefaults& defaults, const char* key)
{
    const QStringList value = defaults.stringArrayForKey(QLatin1String(key));
    return value.isEmpty() ? std::nullopt : std::optional<QStringList>(value);
}

QStringList names(std::initializer_list<const char*> list)
{
    QStringList result;
    for (const char* name : list)
        result.append(QLatin1String(name));
    return result;
}

} // namespace

LDAPSourceSettings LDAPSourceSettings::fromDefaults(const UserDefaults& defaults)
{
    LDAPSourceSettings s;
    s.server = defaults.stringForKey(QStringLiteral("LDAPServer"));
    s.userDN = defaults.stringForKey(QStringLiteral("LDAPUserDN"));
    s.searchBase = defaults.stringForKey(QStringLiteral("LDAPSearchBase"));
    s.passwordUseSystemKeychain = defaults.boolForKey(QStringLiteral("LDAPPasswordUseSystemKeychain"));
    s.minimumSearchStringLength
        = qint32(defaults.boundedIntegerForKey(QStringLiteral("LDAPMinimumSearchStringLength"), 1, 1000, 2));
    s.phoneNumberSearchVersion = defaults.stringForKey(QStringLiteral("LDAPPhoneNumberSearchVersion"));
    s.searchTimeoutDuration
        = qint32(defaults.boundedIntegerForKey(QStringLiteral("LDAPSearchTimeoutDuration"), 1, 3600, 30));
    s.protocolVersion = defaults.integerForKey(QStringLiteral("LDAPProtocolVersion"));
    // A negative stored value becomes 0, which the LDAPStringEncoding constructor turns into
    // UTF-8.
    s.stringEncoding = quint32(qMax(0, defaults.integerForKey(QStringLiteral("LDAPStringEncoding"))));
    s.doNotFollowReferrals = defaults.boolForKey(QStringLiteral("LDAPDoNotFollowReferrals"));
    s.delayLDAPResults = qint32(defaults.boundedIntegerForKey(QStringLiteral("DelayLDAPResults"), 0, 3600, 0));

    // Example: with no LDAPSubstringSearchAttributes key, the list is cn and o; a stored empty
    // array instead leaves it empty.
    s.substringSearchAttributes = stringsOr(defaults, "LDAPSubstringSearchAttributes", names({"cn", "o"}));
    s.phoneNumberSearchAttributes
        = stringsOr(defaults, "LDAPPhoneNumberSearchAttributes",
                    names({"homephone", "homePhone", "telephonenumber", "telephoneNumber", "mobiletelephonenumber",
                           "mobile"}));
    // Unlike resultAttributeNamesSeparator below, an empty stored string here counts as not set.
    s.resultAttributeName = optionalString(defaults, "LDAPResultAttributeName");
    s.resultAttributeNames = optionalStrings(defaults, "LDAPResultAttributeNames");
    // The separator is taken whenever the key exists, so an empty string is a valid separator and
    // stays distinct from an unset one.
    if (defaults.objectForKey(QStringLiteral("LDAPResultAttributeNamesSeparator")).isValid())
        s.resultAttributeNamesSeparator = defaults.stringForKey(QStringLiteral("LDAPResultAttributeNamesSeparator"));
    s.resultAttributeOrganization = stringOr(defaults, "LDAPResultAttributeOrganization", QStringLiteral("o"));
    s.resultAttributeEmail = stringOr(defaults, "LDAPResultAttributeEmail", QStringLiteral("mail"));
    s.resultAttributesWorkPhone
        = stringsOr(defaults, "LDAPResultAttributesWorkPhone", names({"telephonenumber", "telephoneNumber"}));
    s.resultAttributesHomePhone = stringsOr(defaults, "LDAPResultAttributesHomePhone", names({"homephone", "homePhone"}));
    s.resultAttributesMobilePhone
        = stringsOr(defaults, "LDAPResultAttributesMobilePhone", names({"mobiletelephonenumber", "mobile"}));
    // There are no other-phone attributes unless the user stores some.
    s.resultAttributesOtherPhone = stringsOr(defaults, "LDAPResultAttributesOtherPhone", {});
    return s;
}
