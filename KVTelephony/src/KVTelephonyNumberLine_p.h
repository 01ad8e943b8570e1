#pragma once

// The codes and dial prefixes of one line as the number converter reads them
// from a connection description. Reading a description costs a dozen map
// lookups; the converter is called for every number of every contact search,
// so the last description read on each thread is remembered and reused while
// the caller hands in the very same (implicitly shared, unmodified) map.

#include "KVFoundation/KVLog.h"

#include <QString>
#include <QStringView>
#include <QVariantMap>

namespace KVNumberConversion {

struct Line
{
    bool hasCountryCode = false;
    QString countryCode;     // CC
    QString areaCode;        // AC
    QString lineNumber;      // LN ("companyCode")
    QString localPrefix;     // LP
    QString longDistancePrefix;  // LDP as configured
    QString internationalPrefix; // IP as configured
    bool prefixesIncludeLocalPrefix = false; // INC
    bool useInternationalDialingForAllExternalCalls = false;
    bool alwaysDialAreaCode = false;
    bool alwaysDialExternally = false;
    bool hasPreferredFormat = false;
    qint32 preferredFormat = 0;
    quint32 lengthLimit = 0; // L
    // Derived: the prefixes as they follow the outside line (bare) and as
    // the extension dials them (dialled).
    QString longDistanceBare;      // LDb
    QString longDistanceDialled;   // LDd
    QString internationalBare;     // IPb
    QString internationalDialled;  // IPd
};

// The line of a description (null: an empty description). The result stays
// valid until the next call on the same thread.
const Line& lineForDescription(const QVariantMap* description);

// "x begins with y", false whenever y is empty.
inline bool beginsWith(QStringView text, QStringView prefix)
{
    return !prefix.isEmpty() && text.startsWith(prefix);
}

// Like beginsWith for the joined prefix a + b, without building it.
inline bool beginsWith(QStringView text, QStringView a, QStringView b)
{
    if (a.isEmpty() && b.isEmpty())
        return false;
    return text.startsWith(a) && text.mid(a.size()).startsWith(b);
}

// Dial characters: 0-9, '*', '#' (ASCII only).
inline bool isDialCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || u == u'*' || u == u'#';
}

// The level of "TraceNumberConversion" (0 when off).
qint32 traceLevel();
const KVTraceKey& traceKey();

} // namespace KVNumberConversion
