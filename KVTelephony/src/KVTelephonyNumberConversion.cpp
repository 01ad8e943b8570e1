// numberByConvertingFromTo: the one conversion every other number operation
// ends in. Three stages: read the line's codes and derive the prefixes,
// classify the number (own line, local, national, foreign) while stripping
// what the source format put in front of it, write it out from a fixed table.
#include "KVTelephony/KVTelephonyNumberConverter.h"

#include "KVTelephonyNumberLine_p.h"

#include "KVTelephony/KVTelephonyConnection.h"
#include "KVTelephonyTraceKeys_p.h"

#include "KVFoundation/KVLog.h"
#include "KVFoundation/KVValues.h"

#include <QStringBuilder>

#include <algorithm>

namespace KVNumberConversion {

namespace {

// Codes and prefixes are digit strings; white space typed into a setting
// (" 49", "0 30") is not part of them.
QString codeForKey(const QVariantMap& description, const QString& key, bool* present = nullptr)
{
    // One lookup gives both the presence flag and the value, so a key that is present with an
    // empty value still reports present.
    const auto it = description.constFind(key);
    if (present)
        *present = it != description.constEnd();
    if (it == description.constEnd())
        return QString();
    const QString text = KV::stringForKey(description, key);
    // If the text has no white space it is returned as it is; otherwise a copy without any white
    // space is built, so " 49" becomes "49" and "0 30" becomes "030".
    if (std::none_of(text.cbegin(), text.cend(), [](QChar c) { return c.isSpace(); }))
        return text;
    QString compact;
    for (const QChar c : text) {
        if (!c.isSpace())
            compact.append(c);
    }
    return compact;
}

// Fills a Line from the connection description and then derives each prefix in two forms: bare
// (without the local dial prefix) and dialled (with it).
void readLine(const QVariantMap& d, Line& line)
{
    static const QString kCountryCode = QStringLiteral("countryCode");
    static const QString kAreaCode = QStringLiteral("areaCode");
    static const QString kCompanyCode = QStringLiteral("companyCode");
    static const QString kLocal = QStringLiteral("localCallPrefix");
    static const QString kLongDistance = QStringLiteral("longDistanceCallPrefix");
    static const QString kInternational = QStringLiteral("internationalCallPrefix");
    static const QString kIncludes = QStringLiteral("longDistanceAndInternationalDialPrefixesIncludeLocalDialPrefix");
    static const QString kUseInternational = QStringLiteral("useInternationalDialingForAllExternalCalls");
    static const QString kAlwaysAreaCode = QStringLiteral("alwaysDialAreaCode");
    static const QString kAlwaysExternally = QStringLiteral("alwaysDialExternally");
    static const QString kPreferred = QStringLiteral("preferredNonDialingNumberSignallingFormat");

    bool present = false;
    // The third argument receives whether the key exists at all, so a present but empty code can
    // be told apart from a missing one.
    line.countryCode = codeForKey(d, kCountryCode, &present);
    // An empty country code would make '+' + area code look like a valid
    // international number; it counts as missing.
    line.hasCountryCode = present && !line.countryCode.isEmpty();
    line.areaCode = codeForKey(d, kAreaCode);
    line.lineNumber = codeForKey(d, kCompanyCode);
    line.localPrefix = codeForKey(d, kLocal);
    line.longDistancePrefix = codeForKey(d, kLongDistance);
    line.internationalPrefix = codeForKey(d, kInternational);
    line.prefixesIncludeLocalPrefix = KV::boolForKey(d, kIncludes);
    line.useInternationalDialingForAllExternalCalls = KV::boolForKey(d, kUseInternational);
    line.alwaysDialAreaCode = KV::boolForKey(d, kAlwaysAreaCode);
    line.alwaysDialExternally = KV::boolForKey(d, kAlwaysExternally);
    // The preferred format stays 0 when the key is absent; hasPreferredFormat tells that case
    // apart from a stored 0.
    const auto preferred = d.constFind(kPreferred);
    line.hasPreferredFormat = preferred != d.constEnd();
    line.preferredFormat = line.hasPreferredFormat ? KV::intValue(*preferred) : 0;

    const QString& lp = line.localPrefix;
    // With lp "0", a long-distance prefix stored as "00" with the include flag, or as "0" without
    // it, gives the same pair: bare "0" and dialled "00".
    auto bare = [&](const QString& prefix) {
        return line.prefixesIncludeLocalPrefix && beginsWith(prefix, lp) ? prefix.mid(lp.size()) : prefix;
    };
    auto dialled = [&](const QString& prefix) {
        return line.prefixesIncludeLocalPrefix && beginsWith(prefix, lp) ? prefix : lp + prefix;
    };
    line.longDistanceBare = bare(line.longDistancePrefix);
    line.longDistanceDialled = dialled(line.longDistancePrefix);
    line.internationalBare = bare(line.internationalPrefix);
    line.internationalDialled = dialled(line.internationalPrefix);
}

// One slot of the per-thread cache. The stored copy of the description is kept only so that
// isSharedWith can recognise the same unchanged map later; limitFromDescription records whether
// the map itself set the length limit.
struct LineCache
{
    QVariantMap description;
    bool valid = false;
    bool limitFromDescription = false;
    Line line;
};

} // namespace

const KVTraceKey& traceKey()
{
    return kTraceNumberConversion;
}

qint32 traceLevel()
{
    return kTraceNumberConversion.integerValue();
}

// The returned reference points into a thread-local slot, which the round robin overwrites after
// four more cache misses on the same thread, so it must not be kept across further lookups.
const Line& lineForDescription(const QVariantMap* description)
{
    static const QString kLimit = QStringLiteral("LocalNumberLengthLimit");
    // A few lines per thread: a search converts for every connection in turn.
    constexpr int kEntries = 4;
    thread_local LineCache cache[kEntries];
    thread_local int nextEntry = 0;
    const QVariantMap empty;
    // A null description is read like an empty map.
    const QVariantMap& d = description ? *description : empty;
    // A map shared with a remembered copy has not been changed since (any
    // change detaches it), so its line is the one read before.
    if (!d.isEmpty()) {
        for (LineCache& entry : cache) {
            if (entry.valid && d.isSharedWith(entry.description)) {
                // The limit is asked for again on a hit, so only the codes and prefixes come from
                // the cache.
                if (!entry.limitFromDescription) // the user default may have changed since
                    entry.line.lengthLimit =
                        KVTelephonyConnection::internalNumberLengthLimitForConnectionDescription(&d);
                return entry.line;
            }
        }
    }
    // Slots are reused in turn: once slots 0 to 3 are filled, the fifth new description goes into
    // slot 0.
    LineCache& entry = cache[nextEntry];
    nextEntry = (nextEntry + 1) % kEntries;
    // Reset first, so no field of the line that used this slot before can survive a key that
    // readLine leaves unset.
    entry.line = Line();
    readLine(d, entry.line);
    entry.description = d;
    entry.limitFromDescription = d.contains(kLimit);
    entry.valid = true;
    // Set after readLine, so this value overrides whatever the fresh Line held.
    entry.line.lengthLimit = KVTelephonyConnection::internalNumberLengthLimitForConnectionDescription(&d);
    return entry.line;
}

} // namespace KVNumberConversion

using namespace KVNumberConversion;

namespace {

// Lines of this file name the operation they belong to.
KVLogCaller conversionCaller()
{
    return KVLogCaller::classObject(QStringLiteral("KVTelephonyNumberConverter"), "numberByConvertingFromTo");
}

enum class NumberClass { None, OwnLine, Local, National, Foreign };

// The outcome of the classification: the class, the part the output uses,
// whether the short-number rule applies and the trace label.
struct Classified
{
    NumberClass numberClass = NumberClass::None;
    QStringView part;
    bool shortNumberRule = false;
    const char* label = "60";
};

// The caller has already checked the leading "+". Country code, area code and line number are
// stripped in turn. With codes 49, 30 and 1234, "+49301234567" gives OwnLine "567", "+494012"
// gives National "4012", and "+1212" gives Foreign "1212", which keeps its own country code.
Classified classifyInternational(QStringView n, const Line& line)
{
    n = n.mid(1); // the "+"
    if (!beginsWith(n, line.countryCode))
        return {NumberClass::Foreign, n, false, "15"};
    n = n.mid(line.countryCode.size());
    if (!beginsWith(n, line.areaCode))
        return {NumberClass::National, n, false, "15"};
    n = n.mid(line.areaCode.size());
    if (beginsWith(n, line.lineNumber))
        return {NumberClass::OwnLine, n.mid(line.lineNumber.size()), false, "15"};
    return {NumberClass::Local, n, false, "15"};
}

// The classifiers below may rewrite the number in place (an international
// prefix and the own country code become the long-distance prefix); the part
// they answer is a view into it.
Classified classifyPhoneBook(QString& n, const Line& line)
{
    // An international prefix followed by the own country code is turned into the long-distance
    // prefix, so the rest is handled as a national number. With "00", "49" and "0", "00493012"
    // becomes "03012".
    if (beginsWith(n, line.internationalBare)) {
        if (!beginsWith(n, line.internationalBare, line.countryCode))
            return {NumberClass::Foreign, QStringView(n).mid(line.internationalBare.size()), false, "21"};
        n.replace(0, line.internationalBare.size() + line.countryCode.size(), line.longDistanceBare);
    }
    // With no long-distance prefix, the area code cannot be told from the subscriber number, so
    // only the length decides. A number up to lengthLimit is an extension of the own line; a
    // longer one is national as a whole.
    if (line.longDistanceBare.isEmpty() && line.alwaysDialAreaCode) {
        // Phone-book numbers of such a line always carry the area code.
        if (quint64(n.size()) <= line.lengthLimit)
            return {NumberClass::OwnLine, n, false, "22"};
        return {NumberClass::National, n, false, "23"};
    }
    // From here on n is no longer changed, so views into it stay valid until writeNumber has used
    // them.
    QStringView rest(n);
    // The own area code is dropped and the number goes on to the line-number check; any other area
    // code after the prefix makes the number national.
    if (beginsWith(rest, line.longDistanceBare, line.areaCode))
        rest = rest.mid(line.longDistanceBare.size() + line.areaCode.size());
    else if (beginsWith(rest, line.longDistanceBare))
        return {NumberClass::National, rest.mid(line.longDistanceBare.size()), false, "25"};
    if (beginsWith(rest, line.lineNumber))
        return {NumberClass::OwnLine, rest.mid(line.lineNumber.size()), false, "28"};
    // Only this case sets the short-number rule that writeNumber applies.
    return {NumberClass::Local, rest, true, "29"};
}

// Same scheme as the phone-book case, but with dialled prefixes. Long distance plus the own area
// code collapses to the local prefix: with lp "0", "00" and area code "30", "00301234" becomes
// "01234" and is then handled as local.
Classified classifyDialable(QString& n, const Line& line)
{
    const QString& lp = line.localPrefix;
    if (beginsWith(n, line.internationalDialled)) {
        if (!beginsWith(n, line.internationalDialled, line.countryCode))
            return {NumberClass::Foreign, QStringView(n).mid(line.internationalDialled.size()), false, "31"};
        n.replace(0, line.internationalDialled.size() + line.countryCode.size(), line.longDistanceDialled);
    }
    if (beginsWith(n, line.longDistanceDialled)) {
        if (!beginsWith(n, line.longDistanceDialled, line.areaCode))
            return {NumberClass::National, QStringView(n).mid(line.longDistanceDialled.size()), false, "35"};
        n.replace(0, line.longDistanceDialled.size() + line.areaCode.size(), lp);
    }
    // On a line that needs a local prefix, a number without one is an internal extension and is
    // used whole.
    if (!lp.isEmpty() && !n.startsWith(lp))
        return {NumberClass::OwnLine, n, false, "39"}; // an internal number
    // The check is skipped when no line number is set, so such a line never sees an own-line match
    // here.
    if (!line.lineNumber.isEmpty() && beginsWith(n, lp, line.lineNumber))
        return {NumberClass::OwnLine, QStringView(n).mid(lp.size() + line.lineNumber.size()), false, "39"};
    return {NumberClass::Local, QStringView(n).mid(lp.size()), true, "37"};
}

// Gives the message for a destination that has no column in writeNumber: formats 0, 1, 2, 20, 21
// and 22 are named as not supported, every other value as unknown.
const char* unsupportedDestination(qint32 d)
{
    switch (d) {
    case 0:
    case 1:
    case 2:
    case 20:
    case 21:
    case 22:
        return "Destination format %d is not supported";
    default:
        return "Unknown destination format %d";
    }
}

// The output table. Answers false for a destination it has no column for.
// Each result is built with one allocation (QStringBuilder).
bool writeNumber(const Classified& c, qint32 d, const Line& line, QString* out)
{
    const QString& cc = line.countryCode;
    const QString& ac = line.areaCode;
    const QString& ln = line.lineNumber;
    const QString& lp = line.localPrefix;
    const QStringView x = c.part;
    // S': the short-number rule puts the line number in front of a short subscriber part.
    const bool shortLocal =
        c.numberClass == NumberClass::Local && c.shortNumberRule && quint64(c.part.size()) <= line.lengthLimit;
    const QStringView sl = shortLocal ? QStringView(ln) : QStringView();
    const QChar plus(u'+');
    switch (c.numberClass) {
    case NumberClass::OwnLine:
        switch (d) {
        case 10: *out = plus % cc % ac % ln % x; return true;
        case 11: *out = line.longDistanceBare % ac % ln % x; return true;
        // An empty extension stands for the line itself, so lp plus line number is dialled; any
        // other extension is dialled as it is.
        case 12: *out = x.isEmpty() ? lp % ln : x.toString(); return true;
        case 13: *out = lp % ln % x; return true;
        case 14: *out = line.longDistanceDialled % ac % ln % x; return true;
        case 15: *out = line.internationalDialled % cc % ac % ln % x; return true;
        case 30: *out = ac % ln % x; return true;
        case 31: *out = cc % ac % ln % x; return true;
        }
        return false;
    case NumberClass::Local:
        switch (d) {
        case 10: *out = plus % cc % ac % sl % x; return true;
        case 11: *out = line.longDistanceBare % ac % sl % x; return true;
        // Plain dialable output keeps the local number short and never adds the line number.
        case 12: *out = lp % x; return true;
        case 13: *out = lp % sl % x; return true;
        case 14: *out = line.longDistanceDialled % ac % sl % x; return true;
        case 15: *out = line.internationalDialled % cc % ac % sl % x; return true;
        case 30: *out = ac % sl % x; return true;
        case 31: *out = cc % ac % sl % x; return true;
        }
        return false;
    case NumberClass::National:
        switch (d) {
        case 10: *out = plus % cc % x; return true;
        case 11: *out = line.longDistanceBare % x; return true;
        // Every dialable form reaches another area through the dialled long-distance prefix.
        case 12: case 13: case 14: *out = line.longDistanceDialled % x; return true;
        case 15: *out = line.internationalDialled % cc % x; return true;
        case 30: *out = x.toString(); return true;
        case 31: *out = cc % x; return true;
        }
        return false;
    case NumberClass::Foreign:
        switch (d) {
        case 10: *out = plus % x; return true;
        case 11: *out = line.internationalBare % x; return true;
        // The part still holds the foreign country code, so only the international prefix goes in
        // front of it.
        case 12: case 13: case 14: case 15: *out = line.internationalDialled % x; return true;
        case 30: case 31: *out = x.toString(); return true;
        }
        return false;
    // None has no output column; this case, like any destination missing from the inner switches,
    // ends in false.
    case NumberClass::None:
        break;
    }
    return false;
}

void traceResult(qint32 level, const char* label, qint64 source, qint64 destination, const QString& input,
                 const QString& result)
{
    // Below trace level 2 nothing is formatted, so the cost of the format descriptions is only
    // paid when tracing.
    if (level < 2)
        return;
    KVLog::logSelf(conversionCaller(), true, KVLogCondition::traceKeyThreshold(traceKey(), 2),
                   "(%@) sourceFormat=%@, destinationFormat=%@, \"%@\" -> \"%@\"", label,
                   KVTelephonyNumberConverter::descriptionOfNumberFormat(source),
                   KVTelephonyNumberConverter::descriptionOfNumberFormat(destination), input, result);
}

// Why a conversion gave the empty text, by trace label (a "%d" is filled
// with the source format).
const char* failureReasonForLabel(const char* label)
{
    // Labels are the ones passed to fail(); any label not listed falls back to the generic reason.
    // Only "60" has a "%d", and it is filled with the source format, the first argument given to
    // kvFormat.
    static const struct
    {
        const char* label;
        const char* reason;
    } kReasons[] = {
        {"01", "no number was given"},
        {"02.1", "the number holds no dial characters"},
        {"02.2", "an international number must begin with \"+\""},
        {"02.3", "the line has no country code"},
        {"02.4", "the long-distance prefix does not begin with the local dial prefix"},
        {"02.5", "the international prefix does not begin with the local dial prefix"},
        {"60", "Source format %d is not supported"},
    };
    for (const auto& entry : kReasons) {
        // Labels are compared by their text, not by pointer.
        if (qstrcmp(entry.label, label) == 0)
            return entry.reason;
    }
    return "the number cannot be converted";
}

// Only plain Dialable is refined, and the checks run in this order: with both useInternational and
// alwaysDialAreaCode set, the result is 15 (international).
qint32 refineDialable(qint32 to, const Line& line)
{
    if (to != KVTelephonyNumberFormat_Dialable)
        return to;
    if (line.useInternationalDialingForAllExternalCalls)
        return KVTelephonyNumberFormat_Dialable_International;
    if (line.alwaysDialAreaCode)
        return KVTelephonyNumberFormat_Dialable_LongDistance;
    if (line.alwaysDialExternally)
        return KVTelephonyNumberFormat_Dialable_External;
    return to;
}

} // namespace

QString KVTelephonyNumberConverter::numberByConvertingFromTo(const QString& number, qint32 from, qint32 to,
                                                             const QVariantMap* description)
{
    // Same as the full form without asking for a failure reason.
    return numberByConvertingFromTo(number, from, to, description, nullptr);
}

QString KVTelephonyNumberConverter::numberByConvertingFromTo(const QString& number, qint32 from, qint32 to,
                                                             const QVariantMap* description, QString* failureReason)
{
    // The trace level is read once, and every trace in this call uses it.
    const qint32 level = traceLevel();
    if (failureReason)
        failureReason->clear();
    // Every early failure goes through here: it fills the reason from the label table, traces the
    // empty result and returns an empty but non-null string.
    const auto fail = [&](const char* label, qint32 source, qint32 destination) {
        if (failureReason)
            *failureReason = kvFormat(failureReasonForLabel(label), source, destination);
        traceResult(level, label, source, destination, number, QString());
        return QStringLiteral("");
    };
    // Only a null input fails as "01"; an empty non-null one goes on and fails at "02.1".
    if (number.isNull())
        return fail("01", from, to);
    // An unspecified source is detected with no expected format, so ambiguous numbers fall back to
    // the line's own rules.
    if (from == KVTelephonyNumberFormat_Unspecified)
        from = probableNumberFormatOfForConnectionDescription(number, description, KVTelephonyNumberFormat_Unspecified);
    // The leading "+" is kept only for an international source, because only that format checks
    // it.
    QString n = extractNumberFromInputString(number, from == KVTelephonyNumberFormat_International);
    // A lone "+" holds no number either.
    if (n.isEmpty() || n == u"+")
        return fail("02.1", from, to);
    // A number given as international must begin with "+".
    if (from == KVTelephonyNumberFormat_International && !n.startsWith(u'+'))
        return fail("02.2", from, to);
    const Line& line = lineForDescription(description);
    // These two destinations are checked up front for a country code.
    if ((to == KVTelephonyNumberFormat_International || to == KVTelephonyNumberFormat_NoPrefixes_International) &&
        !line.hasCountryCode)
        return fail("02.3", from, to);
    // The bare and dialled prefixes from readLine rest on this: with lp "0" and a long-distance
    // prefix "1", the conversion fails as "02.4".
    if (line.prefixesIncludeLocalPrefix && !line.localPrefix.isEmpty()) {
        if (!line.longDistancePrefix.startsWith(line.localPrefix))
            return fail("02.4", from, to);
        if (!line.internationalPrefix.startsWith(line.localPrefix))
            return fail("02.5", from, to);
    }
    const qint32 d = refineDialable(to, line);

    Classified c;
    switch (from) {
    case KVTelephonyNumberFormat_International:
        c = classifyInternational(n, line);
        break;
    // The source is converted by prepending "+" to the original input and running the
    // international path, with the refined destination and the same failure reason; the inner call
    // traces its own result and this call adds label "50".
    case KVTelephonyNumberFormat_NoPrefixes_International: {
        const QString result = numberByConvertingFromTo(QLatin1Char('+') + number,
                                                        KVTelephonyNumberFormat_International, d, description,
                                                        failureReason);
        traceResult(level, "50", from, d, number, result);
        return result;
    }
    case KVTelephonyNumberFormat_InternalExtension:
        // The whole extracted number is the extension.
        c = {NumberClass::OwnLine, n, false, "40"};
        break;
    case KVTelephonyNumberFormat_PhoneBook:
        // n may be rewritten by the classifier, and c.part then views into it; n lives until the
        // function returns, so the view stays valid through writeNumber.
        c = classifyPhoneBook(n, line);
        break;
    case KVTelephonyNumberFormat_Dialable:
    case KVTelephonyNumberFormat_Dialable_External:
    case KVTelephonyNumberFormat_Dialable_LongDistance:
    case KVTelephonyNumberFormat_Dialable_International:
        c = classifyDialable(n, line);
        break;
    // Any other source format, including NoNumber, Unknown and LocalPhoneBook, fails as "60".
    default:
        if (level >= 2)
            KVLog::logSelf(conversionCaller(), true,
                           KVLogCondition::traceKeyThreshold(traceKey(), 2), "Source format %d is not supported", from);
        return fail("60", from, d);
    }

    QString result;
    // No column for this class and destination: the result is empty, and the reason comes from
    // unsupportedDestination.
    if (!writeNumber(c, d, line, &result)) {
        if (level >= 2)
            KVLog::logSelf(conversionCaller(), true,
                           KVLogCondition::traceKeyThreshold(traceKey(), 2), unsupportedDestination(d), d);
        result = QStringLiteral("");
        if (failureReason)
            *failureReason = kvFormat(unsupportedDestination(d), d);
    } else if (result.isEmpty() && failureReason) {
        *failureReason = QStringLiteral("the number converts to nothing in this format");
    }
    traceResult(level, c.label, from, d, number, result);
    return result;
}
