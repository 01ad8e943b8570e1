/*
 * Builds the registration-domain map from two constant tables: text settings become QString
 * values, numeric ones qint64 values, and CallerIDDuration is added on its own as a double. Keys
 * are inserted in table order, so a key repeated across tables would keep the value inserted last.
 */
#include "core/BuiltInDefaults.h"

#include <QString>

namespace BuiltInDefaults {

namespace {

// One text setting; both pointers refer to string literals, which are read as Latin-1 when the map
// is built.
struct TextDefault
{
    const char* key;
    const char* value;
};

// Switches are the texts "YES" and "NO", as users and administrators write
// them in the settings files.
constexpr TextDefault kTextDefaults[] = {
    { "DisplayFavoriteCategoryInDock", "NO" },
    { "FavoritesCategory", "orvane" },
    { "CompletionListDisplayMaxSize", "8" },
    { "ContactDescriptionIncludesOrganisation", "YES" },
    { "DialWindowState", "YES" },
    { "DisplayCallerID", "YES" },
    { "ProcessCalls", "NO" },
    { "PutAppToFrontWithIncomingCall", "NO" },
    { "EDSAddressBooksEnabled", "YES" },
    { "LDAPEnabled", "NO" },
    { "LDAPServer", "" },
    { "LDAPPort", "" },
    { "LDAPSearchBase", "" },
    { "LDAPUserDN", "" },
    { "LDAPPhoneNumberSearchVersion", "WildcardsMinusThree" },
    { "BonjourEnabled", "YES" },
    { "BroadcastEnabled", "YES" },
    { "kBroadcastIncomingCallerID", "NO" },
    { "kBroadcastOutgoingCallerID", "NO" },
    { "DebugMode", "NO" },
    { "InstallContactsPlugin", "YES" },
    { "LocalNumberLengthLimit", "5" },
    { "StopMonitorsOnDisconnecting", "YES" },
    { "TraceCallState", "YES" },
    { "TraceConfiguration", "YES" },
};

struct NumberDefault
{
    const char* key;
    qint64 value;
};

// Settings read as whole numbers, stored as qint64 so that the map holds integers rather than
// texts.
constexpr NumberDefault kNumberDefaults[] = {
    { "ContactSearchCacheEntryLifetime", 600 },
    { "PhoneNumberFormatForCallScripts", 10 },
    { "CallScriptTimeout", 30 },
    { "CalledContactListLimit", 15 },
    { "CalledContactListDisplayLineCount", 15 },
};

} // namespace

QVariantMap table()
{
    QVariantMap defaults;
    for (const TextDefault& entry : kTextDefaults)
        defaults.insert(QString::fromLatin1(entry.key), QString::fromLatin1(entry.value));
    for (const NumberDefault& entry : kNumberDefaults)
        defaults.insert(QString::fromLatin1(entry.key), entry.value);
    // The one fractional default, 5.0, is kept as a double rather than in either table.
    defaults.insert(QStringLiteral("CallerIDDuration"), 5.0);
    return defaults;
}

} // namespace BuiltInDefaults
