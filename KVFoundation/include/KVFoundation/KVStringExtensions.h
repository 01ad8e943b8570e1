#pragma once

// Helpers on texts that carry the system's conventions: one way to trim, one
// line-splitting rule, one way to build unique names, URL percent-encoding,
// MD5 and Base64 texts.

#include "KVFoundation/KVFoundationExport.h"

#include <QByteArray>
#include <QString>
#include <QStringConverter>
#include <QStringList>

#include <functional>
#include <optional>

// A set of characters, tested one UTF-16 unit at a time.
class KVFOUNDATION_EXPORT KVCharacterSet
{
public:
    using Predicate = std::function<bool(QChar)>;

    explicit KVCharacterSet(Predicate predicate) : m_contains(std::move(predicate)) { }
    static KVCharacterSet withCharacters(const QString& characters);

    static const KVCharacterSet& emptyCharacterSet();
    static const KVCharacterSet& nullByteCharacterSet();
    static const KVCharacterSet& whitespaceCharacterSet();
    static const KVCharacterSet& whitespaceAndControlCharacterSet();
    // Line feed, carriage return, the other C0 breaks, NEL, U+2028, U+2029.
    static const KVCharacterSet& newlineCharacterSet();

    bool contains(QChar c) const { return m_contains(c); }

private:
    Predicate m_contains;
};

namespace KV {

KVFOUNDATION_EXPORT bool containsString(
    const QString& text, const std::optional<QString>& part, bool caseInsensitiveSearch = false);
KVFOUNDATION_EXPORT bool containsDecimalDigit(const QString& text);

KVFOUNDATION_EXPORT QString trimLeftCharactersOfCharacterSet(const QString& text, const KVCharacterSet& set);
KVFOUNDATION_EXPORT QString trimRightCharactersOfCharacterSet(const QString& text, const KVCharacterSet& set);
KVFOUNDATION_EXPORT QString trimCharactersOfCharacterSet(const QString& text, const KVCharacterSet& set);
// Without leading and trailing white space and control characters.
KVFOUNDATION_EXPORT QString trim(const QString& text);

// The part after the first occurrence of part; none when it does not occur.
KVFOUNDATION_EXPORT std::optional<QString> substringFromEndOfString(const QString& text, const QString& part);
KVFOUNDATION_EXPORT qsizetype occurrenceCountOfCharacter(const QString& text, QChar c);
// Every single character of the set replaced (not runs).
KVFOUNDATION_EXPORT QString stringByReplacingEveryOccurrenceOfCharactersFromSet(
    const QString& text, const KVCharacterSet& set, const QString& replacement);
KVFOUNDATION_EXPORT QString stringByRemovingEveryOccurrenceOfCharactersFromSet(
    const QString& text, const KVCharacterSet& set);

// "a\nb" -> a, b; "a\r\n" -> a, ""; "\n" -> "", ""; "" -> nothing. CR LF and
// LF CR each count as one break.
KVFOUNDATION_EXPORT QStringList componentsSeparatedByLineBreak(const QString& text);
// A run of set characters is one separator; leading and trailing runs give
// an empty first and last element.
KVFOUNDATION_EXPORT QStringList componentsSeparatedByCharacterSet(
    const QString& text, const KVCharacterSet& set);
KVFOUNDATION_EXPORT QStringList componentsSeparatedByWhitespace(const QString& text);
KVFOUNDATION_EXPORT QString stringByIndentingLinesWithString(const QString& text, const QString& indent);
KVFOUNDATION_EXPORT QString addMissingNewline(const QString& text);

// Text from outside (a caller's name from a telephone system, a directory
// or a vCard) shown inside a line of our own: wrapped in FIRST STRONG
// ISOLATE ... POP DIRECTIONAL ISOLATE, so that its own direction and any
// embedding or override in it (U+202E) end with it and cannot reorder the
// rest of the line. Isolate ends without a start in the text are dropped, so
// the text cannot close the isolate early. Empty text stays empty.
KVFOUNDATION_EXPORT QString isolatedText(const QString& text);

// Longer texts first: -1 when a is longer, 1 when shorter, 0 when equal.
KVFOUNDATION_EXPORT int compareLength(const QString& a, const QString& b);
KVFOUNDATION_EXPORT QString stringByRepeating(const QString& text, int count);
// Upper-case 8-4-4-4-12.
KVFOUNDATION_EXPORT QString stringWithNewUUID();

// Percent-encoding of the UTF-8 bytes of every character outside the URL path
// characters, less the exceptions.
KVFOUNDATION_EXPORT QString urlEncodedStringWithExceptions(const QString& text, const QString& exceptions);
// Keeps letters, digits and !'()*-._~ only.
KVFOUNDATION_EXPORT QString urlEncodedString(const QString& text);
KVFOUNDATION_EXPORT QString urlPathEncodedString(const QString& text);
KVFOUNDATION_EXPORT QString urlQueryEncodedString(const QString& text);
// None when the escapes do not form valid UTF-8.
KVFOUNDATION_EXPORT std::optional<QString> urlDecodedString(const QString& text);

KVFOUNDATION_EXPORT QString md5String(const QString& text);
// Appends the text in the encoding, creating the file when missing.
KVFOUNDATION_EXPORT bool appendToFile(
    const QString& text, const QString& path, QStringConverter::Encoding encoding = QStringConverter::Utf8);

// The name itself when free, else name + intermediate + n for the first free
// n up to maxAttempts; none when all are taken or maxAttempts is 0.
KVFOUNDATION_EXPORT std::optional<QString> uniqueStringForString(const QString& name,
    const std::function<bool(const QString&)>& isTaken, const QString& intermediate, qint64 maxAttempts);
template<typename Set>
std::optional<QString> uniqueStringForString(
    const Set& set, const QString& name, const QString& intermediate, qint64 maxAttempts)
{
    return uniqueStringForString(
        name, [&set](const QString& s) { return set.contains(s); }, intermediate, maxAttempts);
}
template<typename Map>
std::optional<QString> uniqueKeyForKey(
    const Map& dictionary, const QString& key, const QString& intermediate, qint64 maxAttempts = 100000)
{
    return uniqueStringForString(
        key, [&dictionary](const QString& s) { return dictionary.contains(s); }, intermediate, maxAttempts);
}

// Base64 (RFC 4648): one line, or lines of 64 characters joined by CR LF.
KVFOUNDATION_EXPORT QString base64EncodedString(const QByteArray& data, bool lineBreaks = false);
// Skips every character outside the alphabet; a final group of one
// character is dropped.
KVFOUNDATION_EXPORT QByteArray dataFromBase64String(const QString& text);

} // namespace KV
