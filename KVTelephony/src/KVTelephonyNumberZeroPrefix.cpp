// Removal of the "(0)" people write after a country code ('+49 (0)30 1234').
#include "KVTelephony/KVTelephonyNumberConverter.h"

#include "KVTelephonyNumberLine_p.h"

#include "KVTelephony/KVTelephonyConnection.h"

#include "KVFoundation/KVLog.h"

using namespace KVNumberConversion;

namespace {

// These are the scanner states, in order: before any prefix, inside a multi-character
// international prefix, waiting for the first country-code digit, inside the code, after a
// three-digit code, after "(", and after "(0".
enum class Scan { Start, InPrefix, BeforeCountryCode, InCountryCode, CountryCodeComplete, AfterParen, AfterZero };

// One pass over the text: "+" or the international prefix, one to three
// country-code digits, then "(", "0", ")" with optional white space. Answers
// the range to remove as [start, end), or start = -1 when the text stays.
// Country code 39 keeps its "(0)": there the zero belongs to the number.
std::pair<qsizetype, qsizetype> findErroneousZero(const QString& input, const QString& prefix, bool* stopped)
{
    Scan state = Scan::Start;
    qsizetype matched = 0;   // K: characters of the prefix seen
    int digits = 0;          // D: country-code digits seen
    QString countryCode;     // C
    qsizetype paren = -1;
    *stopped = true;
    for (qsizetype i = 0; i < input.size(); ++i) {
        const QChar c = input.at(i);
        switch (state) {
        case Scan::Start:
            // "+" jumps straight to the country code. Spaces and other non-dial characters are
            // skipped here, and a leading dial digit that does not start the prefix ends the scan
            // as a national number.
            if (c == u'+') {
                state = Scan::BeforeCountryCode;
            } else if (!prefix.isEmpty() && c == prefix.at(0)) {
                matched = 1;
                // A one-character prefix is complete at once. Going to InPrefix instead would
                // index prefix.at(1), past its end.
                state = prefix.size() >= 2 ? Scan::InPrefix : Scan::BeforeCountryCode;
            } else if (isDialCharacter(c)) {
                return {-1, -1}; // a national number
            }
            break;
        case Scan::InPrefix:
            // White space between prefix characters is allowed, so "0 049 (0)30" still matches the
            // prefix "00".
            if (c == prefix.at(matched)) {
                if (++matched == prefix.size())
                    state = Scan::BeforeCountryCode;
            } else if (!c.isSpace()) {
                return {-1, -1};
            }
            break;
        case Scan::BeforeCountryCode:
            // QChar::isDigit also accepts non-ASCII digits, unlike isDialCharacter. Spaces and
            // punctuation are skipped before the code starts.
            if (c.isDigit()) {
                digits = 1;
                countryCode.append(c);
                state = Scan::InCountryCode;
            } else if (c == u'*' || c == u'#') {
                return {-1, -1};
            }
            break;
        case Scan::InCountryCode:
            if (c.isDigit()) {
                countryCode.append(c);
                // Code 39 is rejected at its second digit, before a third digit could be read.
                // Non-digits other than "(", "*" and "#" are skipped, so "+4 9 (0)" reads the code
                // as 49.
                if (digits == 1) {
                    if (countryCode == u"39")
                        return {-1, -1};
                    digits = 2;
                } else {
                    digits = 3;
                    // The third digit completes the code. After that, only "(" continues the scan,
                    // and any further dial character means no "(0)" follows the code.
                    state = Scan::CountryCodeComplete;
                }
            } else if (c == u'(') {
                // A one- or two-digit code may be followed directly by "(".
                paren = i;
                state = Scan::AfterParen;
            } else if (c == u'*' || c == u'#') {
                return {-1, -1};
            }
            break;
        case Scan::CountryCodeComplete:
            if (c == u'(') {
                paren = i;
                state = Scan::AfterParen;
            } else if (isDialCharacter(c)) {
                return {-1, -1};
            }
            break;
        case Scan::AfterParen:
            // Only a single "0", with optional spaces around it, is accepted inside the
            // parentheses. "(00)" and "(1)" both end the scan.
            if (c == u'0')
                state = Scan::AfterZero;
            else if (!c.isSpace())
                return {-1, -1};
            break;
        case Scan::AfterZero:
            // The range runs from "(" through ")". For "+49 (0)30 1234", "(" is at 4 and ")" at 6,
            // giving [4, 7) and the result "+49 30 1234".
            if (c == u')')
                return {paren, i + 1};
            if (!c.isSpace())
                return {-1, -1};
            break;
        }
    }
    *stopped = false; // the end of the text came first
    // stopped is false here, which tells the caller the text ended before the scan reached a
    // decision.
    return {-1, -1};
}

} // namespace

// The connection is passed explicitly. Without one, or with empty input, the input is returned
// unchanged and traced at level 6.
QString KVTelephonyNumberConverter::removeErroneousZeroPrefixFromInternationalNumber(
    const QString& input, const KVTelephonyConnection* forConnection)
{
    const auto caller = KV_CLASS(KVTelephonyNumberConverter);
    if (!forConnection) {
        KVLog::logSelf(caller, true, KVLogCondition::traceKeyThreshold(traceKey(), 6),
                       "\"%@\" -> \"%@\" (no connection is available)", input, input);
        return input;
    }
    if (input.isEmpty()) {
        KVLog::logSelf(caller, true, KVLogCondition::traceKeyThreshold(traceKey(), 6), "\"%@\" -> \"%@\"", input,
                       input);
        return input;
    }
    const QString prefix = forConnection->internationalDialPrefixWithoutLocalDialPrefix();
    bool stopped = false;
    const auto [start, end] = findErroneousZero(input, prefix, &stopped);
    // A changed number is returned without a trace line; only unchanged results reach the log
    // below.
    if (start >= 0) {
        QString result = input;
        result.remove(start, end - start);
        return result;
    }
    // An unchanged number is traced at level 8 when the scan decided to keep it, and at level 6
    // when the text ended first.
    KVLog::logSelf(caller, true, KVLogCondition::traceKeyThreshold(traceKey(), stopped ? 8 : 6),
                   "\"%@\" -> \"%@\"", input, input);
    return input;
}
