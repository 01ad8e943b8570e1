#pragma once

// Localised texts: every user-visible text is looked up by its descriptive key
// in the table of the component that shows it. Tables are JSON objects
// (key -> text) under <share>/l10n/<table>.<language>.json; the English text
// given at the call site is the fallback.

#include "KVFoundation/KVFoundationExport.h"
#include "KVFoundation/KVFormat.h"

#include <QString>

class KVFOUNDATION_EXPORT KVLocalization
{
public:
    static QString localizedString(const QString& table, const QString& key, const QString& englishText);
    // The language used for lookups ("de", "en", ...): $ORVANE_LANGUAGE, else
    // the system locale's language.
    static QString language();
    // For tests: forget loaded tables.
    static void reset();
};

inline QString KVLocalized(const char* table, const char* key, const char* englishText)
{
    return KVLocalization::localizedString(QString::fromUtf8(table), QString::fromUtf8(key),
                                           QString::fromUtf8(englishText));
}

// The localised text used as a format for the arguments.
template<typename... Args>
QString KVLocalizedFormat(const char* table, const char* key, const char* englishFormat, Args&&... args)
{
    return kvFormat(KVLocalized(table, key, englishFormat), std::forward<Args>(args)...);
}
