/*
 * Provides string helpers built on KVCharacterSet, a predicate over single UTF-16 code units. The
 * helpers cover trimming, splitting, replacing, indenting, bidirectional isolation, percent
 * encoding, Base64 and appending to files. Both splitters share one walker: it either treats each
 * break as one separator or folds a whole run of set members into one. The shared sets are
 * function-local statics, built on first use. Characters outside the Basic Multilingual Plane
 * reach every set as two surrogate code units, and each unit is tested separately.
 */
#include "KVFoundation/KVStringExtensions.h"

#include <QCryptographicHash>
#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QUuid>

KVCharacterSet KVCharacterSet::withCharacters(const QString& characters)
{
    // The lambda captures its own copy of the text, so the set stays usable after the argument is
    // gone; each test is a linear search through that text.
    return KVCharacterSet([characters](QChar c) { return characters.contains(c); });
}

const KVCharacterSet& KVCharacterSet::emptyCharacterSet()
{
    static const KVCharacterSet set([](QChar) { return false; });
    return set;
}

const KVCharacterSet& KVCharacterSet::nullByteCharacterSet()
{
    static const KVCharacterSet set([](QChar c) { return c.unicode() == 0; });
    return set;
}

const KVCharacterSet& KVCharacterSet::whitespaceCharacterSet()
{
    // Tab is listed explicitly because it is a control character, not a space separator. Line
    // breaks are not members, so splitting on this set keeps lines apart.
    static const KVCharacterSet set(
        [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; });
    return set;
}

const KVCharacterSet& KVCharacterSet::whitespaceAndControlCharacterSet()
{
    static const KVCharacterSet set([](QChar c) {
        // Format characters such as zero-width joiners are also members, so trim removes them from
        // both ends.
        return c.isSpace() || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format;
    });
    return set;
}

const KVCharacterSet& KVCharacterSet::newlineCharacterSet()
{
    static const KVCharacterSet set([](QChar c) {
        const char16_t u = c.unicode();
        // "\r\n" is two members of this set; only the line-break splitter merges the pair into one
        // break.
        return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
    });
    return set;
}

namespace KV {

bool containsString(const QString& text, const std::optional<QString>& part, bool caseInsensitiveSearch)
{
    // An absent part is never contained, whereas an empty part is reported as found by
    // QString::contains.
    if (!part)
        return false;
    return text.contains(*part, caseInsensitiveSearch ? Qt::CaseInsensitive : Qt::CaseSensitive);
}

bool containsDecimalDigit(const QString& text)
{
    // Only ASCII digits count, so digits from other scripts do not make this true.
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

QString trimLeftCharactersOfCharacterSet(const QString& text, const KVCharacterSet& set)
{
    qsizetype start = 0;
    while (start < text.size() && set.contains(text[start]))
        ++start;
    return text.mid(start);
}

QString trimRightCharactersOfCharacterSet(const QString& text, const KVCharacterSet& set)
{
    qsizetype end = text.size();
    while (end > 0 && set.contains(text[end - 1]))
        --end;
    return text.left(end);
}

QString trimCharactersOfCharacterSet(const QString& text, const KVCharacterSet& set)
{
    // The left pass runs first; for a text made only of set members it already yields an empty
    // string.
    return trimRightCharactersOfCharacterSet(trimLeftCharactersOfCharacterSet(text, set), set);
}

QString trim(const QString& text)
{
    return trimCharactersOfCharacterSet(text, KVCharacterSet::whitespaceAndControlCharacterSet());
}

std::optional<QString> substringFromEndOfString(const QString& text, const QString& part)
{
    // A null part gives none, but an empty non-null part matches at 0 and returns the whole text.
    // The first occurrence is used: ("a=b=c", "=") gives "b=c".
    if (part.isNull())
        return std::nullopt;
    const qsizetype at = text.indexOf(part);
    if (at < 0)
        return std::nullopt;
    return text.mid(at + part.size());
}

qsizetype occurrenceCountOfCharacter(const QString& text, QChar c)
{
    return text.count(c);
}

QString stringByReplacingEveryOccurrenceOfCharactersFromSet(
    const QString& text, const KVCharacterSet& set, const QString& replacement)
{
    QString out;
    // The reservation assumes one output unit per input unit; longer replacements simply grow the
    // string.
    out.reserve(text.size());
    for (QChar c : text) {
        if (set.contains(c))
            out += replacement;
        else
            out += c;
    }
    return out;
}

QString stringByRemovingEveryOccurrenceOfCharactersFromSet(const QString& text, const KVCharacterSet& set)
{
    return stringByReplacingEveryOccurrenceOfCharactersFromSet(text, set, QString());
}

namespace {

// The common walk of both splitters: pieces between separators, where a
// separator is either one break (pairs of CR and LF count once) or a run.
QStringList split(const QString& text, const KVCharacterSet& set, bool runs)
{
    // Example without runs: "a\r\n\nb" gives "a", "", "b", because "\r\n" counts once and the
    // second "\n" is a separate break. Example with runs on whitespace: " a  b " gives "", "a",
    // "b", "", since leading and trailing separators still produce empty pieces. An empty text
    // gives an empty list.
    QStringList parts;
    const qsizetype n = text.size();
    if (n == 0)
        return parts;
    qsizetype pos = 0;
    while (true) {
        qsizetype brk = pos;
        while (brk < n && !set.contains(text[brk]))
            ++brk;
        parts << text.mid(pos, brk - pos);
        if (brk == n)
            break;
        pos = brk + 1;
        if (runs) {
            while (pos < n && set.contains(text[pos]))
                ++pos;
        } else if (pos < n) {
            const QChar a = text[brk];
            const QChar b = text[pos];
            // Either order of the pair, "\r\n" or "\n\r", is merged into one break.
            if ((a == u'\n' && b == u'\r') || (a == u'\r' && b == u'\n'))
                ++pos;
        }
        // A separator at the very end produces a final empty piece, so "a\n" splits into "a" and
        // "".
        if (pos == n) {
            parts << QString();
            break;
        }
    }
    return parts;
}

} // namespace

QStringList componentsSeparatedByLineBreak(const QString& text)
{
    return split(text, KVCharacterSet::newlineCharacterSet(), false);
}

QStringList componentsSeparatedByCharacterSet(const QString& text, const KVCharacterSet& set)
{
    return split(text, set, true);
}

QStringList componentsSeparatedByWhitespace(const QString& text)
{
    return componentsSeparatedByCharacterSet(text, KVCharacterSet::whitespaceCharacterSet());
}

QString stringByIndentingLinesWithString(const QString& text, const QString& indent)
{
    // A null indent returns the text untouched. An empty indent still rewrites every break as
    // "\n". Example: "x\r\ny" with indent "> " gives "> x\n> y".
    if (indent.isNull())
        return text;
    QStringList lines = componentsSeparatedByLineBreak(text);
    for (QString& line : lines)
        line.prepend(indent);
    return lines.join(u'\n');
}

QString isolatedText(const QString& text)
{
    if (text.isEmpty())
        return text;
    constexpr char16_t kFirstStrongIsolate = 0x2068;
    constexpr char16_t kPopDirectionalIsolate = 0x2069;
    QString result;
    result.reserve(text.size() + 2);
    result += QChar(kFirstStrongIsolate);
    // Isolates the text opens itself and leaves open are closed before ours.
    int open = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Code units from 0x2066 up to the first-strong isolate open an isolate. A pop with none
        // open is dropped so that it cannot close the outer isolate early.
        if (u >= 0x2066 && u <= kFirstStrongIsolate) {
            ++open;
        } else if (u == kPopDirectionalIsolate) {
            if (open == 0)
                continue;
            --open;
        }
        result += c;
    }
    // Example: "a" followed by one unclosed opener ends with two pops, one for the text's isolate
    // and one for the outer isolate.
    result += QString(open + 1, QChar(kPopDirectionalIsolate));
    return result;
}

QString addMissingNewline(const QString& text)
{
    // Only the last code unit is checked, so a text ending in a lone "\r" already counts as
    // terminated.
    if (text.isEmpty() || KVCharacterSet::newlineCharacterSet().contains(text.back()))
        return text;
    return text + u'\n';
}

int compareLength(const QString& a, const QString& b)
{
    if (a.size() == b.size())
        return 0;
    // The longer string sorts first: ("abc", "d") gives -1.
    return a.size() > b.size() ? -1 : 1;
}

QString stringByRepeating(const QString& text, int count)
{
    if (count <= 0 || text.isEmpty())
        return QStringLiteral(""); // the empty text, not none
    return text.repeated(count);
}

QString stringWithNewUUID()
{
    // The result is 36 characters: upper-case hexadecimal with hyphens and no braces.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

namespace {

// The characters of RFC 3986 that may stand unencoded in a path, besides the
// unreserved letters, digits and -._~ (always kept).
constexpr char kPathExtras[] = "!$&'()*+,/:;=@";
// The same characters as the path set, plus '?'.
constexpr char kQueryExtras[] = "!$&'()*+,/:;=?@";

QString percentEncoded(const QString& text, const QByteArray& keep, const QByteArray& encodeToo)
{
    // The text is converted to UTF-8 first, so each non-ASCII character becomes several %XX
    // triplets. keep lists bytes that stay literal in addition to the unreserved set; encodeToo
    // lists unreserved bytes that are encoded anyway.
    return QString::fromLatin1(text.toUtf8().toPercentEncoding(keep, encodeToo));
}

} // namespace

QString urlEncodedStringWithExceptions(const QString& text, const QString& exceptions)
{
    QByteArray keep;
    // Path extras stay literal unless they are named in exceptions. Named unreserved marks and
    // ASCII letters or digits are forced into encodeToo.
    for (const char c : QByteArray(kPathExtras))
        if (!exceptions.contains(QLatin1Char(c)))
            keep += c;
    QByteArray encodeToo;
    for (const char c : QByteArrayLiteral("-._~"))
        if (exceptions.contains(QLatin1Char(c)))
            encodeToo += c;
    for (QChar c : exceptions)
        if (c.isLetterOrNumber() && c.unicode() < 0x80)
            encodeToo += char(c.unicode());
    return percentEncoded(text, keep, encodeToo);
}

QString urlEncodedString(const QString& text)
{
    // Example: "a b/c" gives "a%20b%2Fc", because '/' is named as an exception and the space is
    // not in the path set.
    return urlEncodedStringWithExceptions(text, QStringLiteral(":/?@$&+,;=# "));
}

QString urlPathEncodedString(const QString& text)
{
    return percentEncoded(text, QByteArray(kPathExtras), QByteArray());
}

QString urlQueryEncodedString(const QString& text)
{
    return percentEncoded(text, QByteArray(kQueryExtras), QByteArray());
}

std::optional<QString> urlDecodedString(const QString& text)
{
    const QByteArray bytes = QByteArray::fromPercentEncoding(text.toUtf8());
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder(bytes);
    // Bytes that are not valid UTF-8 after decoding, such as "%FF", make the result none instead
    // of producing replacement characters.
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

QString md5String(const QString& text)
{
    // Gives 32 lower-case hexadecimal digits of the MD5 of the text's UTF-8 bytes.
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

bool appendToFile(const QString& text, const QString& path, QStringConverter::Encoding encoding)
{
    if (path.isEmpty())
        return false;
    QFile file(path);
    // Opening write-only in append mode creates the file if it does not exist.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    QStringEncoder encoder(encoding);
    const QByteArray bytes = encoder(text);
    // A short write or a failed flush reports false, but any bytes already written remain in the
    // file.
    const bool ok = file.write(bytes) == bytes.size() && file.flush();
    file.close();
    return ok;
}

std::optional<QString> uniqueStringForString(const QString& name,
    const std::function<bool(const QString&)>& isTaken, const QString& intermediate, qint64 maxAttempts)
{
    // Example: if "f" and "f 1" are taken and intermediate is " ", the result is "f 2". A
    // maxAttempts of zero or less checks only the plain name.
    if (!isTaken(name))
        return name;
    for (qint64 n = 1; n <= maxAttempts; ++n) {
        const QString candidate = name + intermediate + QString::number(n);
        if (!isTaken(candidate))
            return candidate;
    }
    return std::nullopt;
}

QString base64EncodedString(const QByteArray& data, bool lineBreaks)
{
    const QByteArray encoded = data.toBase64();
    if (!lineBreaks)
        return QString::fromLatin1(encoded);
    QStringList lines;
    // Lines are 64 characters long, joined by "\r\n", with no break after the last line.
    for (qsizetype at = 0; at < encoded.size(); at += 64)
        lines << QString::fromLatin1(encoded.mid(at, 64));
    return lines.join(QStringLiteral("\r\n"));
}

QByteArray dataFromBase64String(const QString& text)
{
    QByteArray alphabet;
    alphabet.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '+'
            || u == '/')
            alphabet += char(u);
    }
    // Characters outside the alphabet, including '=' padding and line breaks, have already been
    // dropped. A length of 4k+1 cannot encode whole bytes, so the stray last character is removed.
    // Example: "QUJD\r\nRA==" keeps "QUJDRA", which decodes to "ABCD".
    if (alphabet.size() % 4 == 1)
        alphabet.chop(1);
    return QByteArray::fromBase64(alphabet);
}

} // namespace KV
