#pragma once

// The user defaults the caller display reads, with their built-in values for
// the case that the settings store has not registered them (tests, tools).

#include "KVFoundation/KVValues.h"
#include "KVFoundation/UserDefaults.h"

namespace KVDisplayDefaults {

inline const QString kDisplayCallerID = QStringLiteral("DisplayCallerID");
inline const QString kCallerIDDuration = QStringLiteral("CallerIDDuration");
inline const QString kContactDescriptionIncludesOrganisation = QStringLiteral("ContactDescriptionIncludesOrganisation");
inline const QString kPostDesktopNotificationForCalls = QStringLiteral("PostDesktopNotificationForCalls");

inline bool boolForKey(const UserDefaults& defaults, const QString& key, bool builtIn)
{
    const QVariant value = defaults.objectForKey(key);
    return value.isValid() ? KV::boolValue(value) : builtIn;
}

// How long a caller stays on screen: 0 to 3600 seconds, else the built-in 5.
inline double callerIDDuration(const UserDefaults& defaults)
{
    return defaults.boundedDoubleForKey(kCallerIDDuration, 0, 3600, 5.0);
}

} // namespace KVDisplayDefaults
