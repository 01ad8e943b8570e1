// Number formats by name and value, extraction of dial characters, format
// detection and the removal of an erroneous "(0)".
#include "KVTelephony/KVTelephonyNumberConverter.h"

#include "KVTelephonyNumberLine_p.h"

#include "KVTelephony/KVTelephonyConnection.h"

#include "KVFoundation/KVLog.h"

#include <QHash>

using namespace KVNumberConversion;

namespace {

// Text for every value below 32 that has no entry in the table, and for every value outside 0 to
// 31.
const QString kIllegal = QStringLiteral("KVTelephonyNumberFormat_ILLEGAL");

struct FormatName
{
    qint32 value;
    const char* name;
};

// Each value is used as an index into the 32-entry arrays in FormatTables, so every value must
// stay below 32.
constexpr FormatName kFormatNames[] = {
    {0, "KVTelephonyNumberFormat_Unspecified"},
    {1, "KVTelephonyNumberFormat_NoNumber"},
    {2, "KVTelephonyNumberFormat_Unknown"},
    {10, "KVTelephonyNumberFormat_International"},
    {11, "KVTelephonyNumberFormat_PhoneBook"},
    {12, "KVTelephonyNumberFormat_Dialable"},
    {13, "KVTelephonyNumberFormat_Dialable_External"},
    {14, "KVTelephonyNumberFormat_Dialable_LongDistance"},
    {15, "KVTelephonyNumberFormat_Dialable_International"},
    {20, "KVTelephonyNumberFormat_InternalExtension"},
    {21, "KVTelephonyNumberFormat_LocalPhoneBook"},
    {22, "KVTelephonyNumberFormat_PhoneBookWithInternalExtensionsAsDialable"},
    {30, "KVTelephonyNumberFormat_NoPrefixes"},
    {31, "KVTelephonyNumberFormat_NoPrefixes_International"},
};

// Both tables are built during static initialisation, before any thread of
// the program can ask, and only read afterwards.
struct FormatTables
{
    // Indexed by format value; gaps such as 3 to 9 keep the illegal text.
    QString descriptions[32];
    // Marks which of the 32 values are real formats, so that the gaps can be rejected.
    bool isFormat[32] = {};
    QHash<QString, qint32> byName;

    FormatTables()
    {
        for (QString& text : descriptions)
            text = kIllegal;
        for (const FormatName& entry : kFormatNames) {
            const QString name = QString::fromLatin1(entry.name);
            descriptions[entry.value] = name;
            isFormat[entry.value] = true;
            // A name-to-value map for reverse lookup; each name appears only once in the table.
            byName.insert(name, entry.value);
        }
    }
};

const FormatTables kTables;

inline const char* yesNo(bool flag)
{
    return flag ? "YES" : "NO";
}

} // namespace

// Format 13 gives its name, 5 (a gap) gives the illegal text, and -1 becomes a huge unsigned value
// and gives the illegal text too.
QString KVTelephonyNumberConverter::descriptionOfNumberFormat(qint64 format)
{
    // Treated as unsigned: negative values are "above 31" as well.
    return quint64(format) > 31 ? kIllegal : kTables.descriptions[format];
}

// Gaps and values outside 0 to 31 give Unknown; a listed value, including 0 (Unspecified), is
// returned as its enum.
KVTelephonyNumberFormat KVTelephonyNumberConverter::numberFormatForIntegerValue(qint64 value)
{
    if (quint64(value) > 31 || !kTables.isFormat[value])
        return KVTelephonyNumberFormat_Unknown;
    return KVTelephonyNumberFormat(qint32(value));
}

// Names are matched exactly, with case; a null or unlisted name gives Unknown, and so does the
// illegal text, which is not in the map.
KVTelephonyNumberFormat KVTelephonyNumberConverter::numberFormatForDescription(const QString& description)
{
    if (description.isNull())
        return KVTelephonyNumberFormat_Unknown;
    const auto it = kTables.byName.constFind(description);
    return it == kTables.byName.constEnd() ? KVTelephonyNumberFormat_Unknown : KVTelephonyNumberFormat(*it);
}

// --- extraction ----------------------------------------------------------------------

QString KVTelephonyNumberConverter::extractNumberFromInputString(const QString& input, bool keepLeadingPlus)
{
    // Written through a raw buffer: this runs for every number of every
    // contact search, and QString::append per character costs more than the
    // loop itself.
    QString result(input.size(), Qt::Uninitialized);
    // The buffer has room for the whole input and at most one character is kept per input
    // character, so writes always stay inside it.
    QChar* out = result.data();
    qsizetype length = 0;
    for (const QChar c : input) {
        // A "+" passes this check only as the first kept character, including the first one after
        // a colon, because a colon resets the count.
        if (isDialCharacter(c) || (keepLeadingPlus && length == 0 && c == u'+'))
            out[length++] = c;
        else if (c == u':')
            length = 0; // "tel:", "callto:" and whatever stands before the last colon
    }
    // Drops the uninitialised tail after the last kept character.
    result.truncate(length);
    if (traceLevel() >= 6)
        KVLog::logSelf(KV_CLASS(KVTelephonyNumberConverter), true, KVLogCondition::traceKeyThreshold(traceKey(), 6),
                       "keepLeadingPlus=%@, \"%@\" -> \"%@\"", yesNo(keepLeadingPlus), input, result);
    return result;
}

// --- format detection ------------------------------------------------------------------

namespace {

struct Detection
{
    KVTelephonyNumberFormat format;
    const char* label;
};

// Checks run from the surest sign to the weakest: a leading "+" or a service code, then length
// against the line's limit, then the expected format, a prefix, the preferred format, and last the
// local prefix.
Detection detectFormat(const QString& n, const QVariantMap* description, KVTelephonyNumberFormat expected)
{
    using F = KVTelephonyNumberFormat;
    const bool hasExpected = expected != KVTelephonyNumberFormat_Unspecified;
    // A lone "+" counts as no number, as in the conversion.
    if (n.isEmpty() || n == u"+")
        return {KVTelephonyNumberFormat_NoNumber, "01"};
    if (n.startsWith(u'+'))
        return {KVTelephonyNumberFormat_International, "02"};
    if (n.startsWith(u'*') || n.startsWith(u'#'))
        return {KVTelephonyNumberFormat_Dialable, "03"}; // service codes are dialled as they are
    // Without a description the number cannot be judged any further.
    if (!description)
        return hasExpected ? Detection{expected, "10"} : Detection{KVTelephonyNumberFormat_Unknown, "11"};

    const Line& line = lineForDescription(description);
    const bool inc = line.prefixesIncludeLocalPrefix;
    const bool beginsWithLocal = beginsWith(n, line.localPrefix);
    // With the include flag, both longer prefixes are tested on their own; without it, they are
    // dialled after the local prefix, so testing the local prefix covers every prefixed form.
    const bool prefixed = inc ? beginsWithLocal || beginsWith(n, line.longDistancePrefix) ||
                                    beginsWith(n, line.internationalPrefix)
                              : beginsWithLocal;
    // Short numbers: an unprefixed one is an internal extension. Without the include flag, a
    // prefixed short number is the expected format or Dialable. With the flag, a prefixed short
    // number goes on to the checks below.
    if (quint64(n.size()) <= line.lengthLimit) {
        if (inc && !prefixed)
            return {KVTelephonyNumberFormat_InternalExtension, "20"};
        if (!inc && !beginsWithLocal)
            return {KVTelephonyNumberFormat_InternalExtension, "21"};
        if (!inc)
            return hasExpected ? Detection{expected, "30"} : Detection{KVTelephonyNumberFormat_Dialable, "41"};
    }
    // For longer numbers the caller's expected format wins over the line's rules.
    if (hasExpected)
        return {expected, "30"};
    if (prefixed)
        return {KVTelephonyNumberFormat_Dialable, inc ? "40" : "41"};
    if (line.hasPreferredFormat) {
        // Unknown stored values come back as Unknown, which passes the check below; only a stored
        // 0 is skipped.
        const F preferred = KVTelephonyNumberConverter::numberFormatForIntegerValue(line.preferredFormat);
        if (preferred != KVTelephonyNumberFormat_Unspecified)
            return {preferred, "50"};
    }
    // With no local prefix every number is dialled as it stands; otherwise an unprefixed long
    // number counts as an extension.
    return line.localPrefix.isEmpty() ? Detection{KVTelephonyNumberFormat_Dialable, "60"}
                                      : Detection{KVTelephonyNumberFormat_InternalExtension, "61"};
}

} // namespace

KVTelephonyNumberFormat KVTelephonyNumberConverter::probableNumberFormatOfForConnectionDescription(
    const QString& number, const QVariantMap* description, KVTelephonyNumberFormat expectedFormatInAmbiguousCases)
{
    // A null number is reported as NoNumber with label "00", and no detection is done.
    Detection detection{KVTelephonyNumberFormat_NoNumber, "00"};
    if (!number.isNull())
        detection = detectFormat(extractNumberFromInputString(number, true), description,
                                 expectedFormatInAmbiguousCases);
    if (traceLevel() >= 3)
        KVLog::logSelf(KV_CLASS(KVTelephonyNumberConverter), true, KVLogCondition::traceKeyThreshold(traceKey(), 3),
                       "(%@) expectedFormatInAmbiguousCases=%@, \"%@\" -> \"%@\"", detection.label,
                       descriptionOfNumberFormat(expectedFormatInAmbiguousCases), number,
                       descriptionOfNumberFormat(detection.format));
    return detection.format;
}

QString KVTelephonyNumberConverter::numberByConvertingToForConnectionDescription(
    const QString& number, qint32 to, const QVariantMap* description,
    KVTelephonyNumberFormat expectedFormatInAmbiguousCases)
{
    // Detects the source format first, then converts; the trace below at level 7 logs only the
    // outcome.
    const KVTelephonyNumberFormat from =
        probableNumberFormatOfForConnectionDescription(number, description, expectedFormatInAmbiguousCases);
    const QString result = numberByConvertingFromTo(number, from, to, description);
    if (traceLevel() < 7)
        return result;
    // The form without an expected format (Unspecified) leaves it out of the line.
    const auto caller = KV_CLASS(KVTelephonyNumberConverter);
    const auto condition = KVLogCondition::traceKeyThreshold(traceKey(), 7);
    if (expectedFormatInAmbiguousCases == KVTelephonyNumberFormat_Unspecified)
        KVLog::logSelf(caller, true, condition, "destinationFormat=%@, \"%@\" -> \"%@\"",
                       descriptionOfNumberFormat(to), number, result);
    else
        KVLog::logSelf(caller, true, condition,
                       "destinationFormat=%@, expectedFormatInAmbiguousCases=%@, \"%@\" -> \"%@\"",
                       descriptionOfNumberFormat(to), descriptionOfNumberFormat(expectedFormatInAmbiguousCases),
                       number, result);
    return result;
}
