// The directory: typed text and caller numbers become search filters, and
// the entries a server answers become contacts. Whatever the user types,
// the filter keeps the shape the source builds (one assertion per attribute
// and word, the typed text only ever a literal value) and the directory
// library accepts it; entry values are decoded within their size limit and
// text survives the directory's string encoding unchanged.

#include "FuzzSupport.h"

#include "contacts/LDAPEntryReader.h"
#include "contacts/LDAPFilter.h"
#include "contacts/LDAPSession.h"
#include "contacts/LDAPSourceSettings.h"
#include "contacts/LDAPStringEncoding.h"

#include "KVFoundation/UserDefaults.h"

#include <QTemporaryDir>

#include <lber.h>

// The directory library's own filter encoder, the step that refuses a
// malformed filter before a search request is sent.
extern "C" int ldap_pvt_put_filter(BerElement* ber, const char* filter);

namespace {

// One assertion of a filter: its attribute and the literal pieces between
// its unescaped wildcards.
struct Assertion
{
    // The text before the first '=', '(' or ')' of the assertion.
    QString attribute;
    // Split at each unescaped '*', with escapes decoded: (cn=*ab*) gives "", "ab", "", and (cn=ab)
    // gives just "ab".
    QStringList pieces;
};

// A reader of the filters the source builds (RFC 4515, with the blanks
// the source puts between the parts of "&" and "|").
class FilterReader
{
public:
    explicit FilterReader(const QString& text) : m_text(text) { }

    // The assertions, or nothing when the text is no such filter.
    std::optional<QList<Assertion>> read()
    {
        QList<Assertion> assertions;
        if (!filter(assertions, 0) || m_at != m_text.size())
            return std::nullopt;
        return assertions;
    }

private:
    bool filter(QList<Assertion>& out, int depth)
    {
        // Nesting is refused past depth 4, so at most five levels of parentheses are read.
        if (depth > 4 || !take(u'('))
            return false;
        // An "&" or "|" needs at least one child, its children separated only by blanks. The
        // assertions of all children go into one flat list, so callers can check their count and
        // order but not how they are grouped.
        if (take(u'&') || take(u'|')) {
            int count = 0;
            for (skipBlanks(); peek() == u'('; skipBlanks(), ++count)
                if (!filter(out, depth + 1))
                    return false;
            return count > 0 && take(u')');
        }
        Assertion assertion;
        while (m_at < m_text.size() && m_text.at(m_at) != u'=' && m_text.at(m_at) != u'(' && m_text.at(m_at) != u')')
            assertion.attribute += m_text.at(m_at++);
        if (assertion.attribute.isEmpty() || !take(u'='))
            return false;
        QString piece;
        while (m_at < m_text.size() && m_text.at(m_at) != u')') {
            const QChar c = m_text.at(m_at++);
            if (c == u'*') {
                assertion.pieces << piece;
                piece.clear();
            } else if (c == u'\\') {
                bool ok = false;
                const int code = m_text.mid(m_at, 2).toInt(&ok, 16);
                if (!ok || m_text.mid(m_at, 2).size() != 2)
                    return false;
                piece += QChar(code);
                m_at += 2;
            } else if (c == u'(' || c == QChar(0)) {
                return false;
            } else {
                piece += c;
            }
        }
        assertion.pieces << piece;
        out << assertion;
        return take(u')');
    }
    bool take(QChar c)
    {
        if (peek() != c)
            return false;
        ++m_at;
        return true;
    }
    QChar peek() const { return m_at < m_text.size() ? m_text.at(m_at) : QChar(); }
    void skipBlanks()
    {
        while (peek() == u' ')
            ++m_at;
    }

    QString m_text;
    qsizetype m_at = 0;
};

bool libraryAccepts(const QString& filter)
{
    BerElement* ber = ber_alloc_t(LBER_USE_DER);
    // A return code of 0 means the library encoded the filter; the element and its buffer are
    // freed either way.
    const int rc = ldap_pvt_put_filter(ber, filter.toUtf8().constData());
    ber_free(ber, 1);
    return rc == 0;
}

void checkSubstringFilter(const QStringList& attributes, const QStringList& words)
{
    QStringList usable;
    for (const QString& word : words) {
        // Words that are empty once the operators are removed are dropped before the filter is
        // built.
        const QString cleaned = LDAPFilter::removeFilterOperators(word);
        if (!cleaned.isEmpty())
            usable << cleaned;
    }
    const QString filter = LDAPFilter::substringFilter(attributes, usable);
    // The filter is built even from an empty list, so that path runs too, but its shape is only
    // checked when there are words.
    if (usable.isEmpty())
        return;
    const std::optional<QList<Assertion>> read = FilterReader(filter).read();
    // check aborts on failure, so read is dereferenced below only once it has parsed.
    Fuzz::check(read.has_value(), "typed text changes the shape of the filter", filter);
    Fuzz::check(read->size() == usable.size() * attributes.size(), "typed text adds or removes assertions", filter);
    // Assertions come word by word, attribute by attribute: with words w0 and w1 and attributes cn
    // and o, the order is cn=w0, o=w0, cn=w1, o=w1, so i / attributes.size() picks the word and i
    // % attributes.size() the attribute.
    for (qsizetype i = 0; i < read->size(); ++i) {
        const Assertion& a = read->at(i);
        const QString& word = usable.at(i / attributes.size());
        Fuzz::check(a.attribute == attributes.at(i % attributes.size()), "typed text names an attribute", filter);
        // Each word must come back as exactly one literal piece between a leading and a trailing
        // wildcard.
        Fuzz::check(a.pieces == QStringList({ QString(), word, QString() }), "typed text is not kept as one literal value",
            filter);
    }
    Fuzz::check(libraryAccepts(filter), "the directory library refuses the filter", filter);
}

void checkPhoneFilter(const QStringList& attributes, const QString& version, const QString& number)
{
    const QString cleaned = LDAPFilter::removeFilterOperators(number);
    const std::optional<QString> pattern = LDAPFilter::phoneNumberPattern(version, cleaned);
    // Nothing is checked when the version yields no pattern or the number is empty after cleaning.
    if (!pattern || cleaned.isEmpty())
        return;
    const QString filter = LDAPFilter::phoneNumberFilter(attributes, *pattern);
    const std::optional<QList<Assertion>> read = FilterReader(filter).read();
    Fuzz::check(read.has_value() && read->size() == attributes.size(), "a number changes the shape of the filter",
        filter);
    for (const Assertion& a : *read) {
        // The first piece must be empty, so the value starts with a wildcard; whatever wildcards
        // follow, the remaining literal pieces joined must spell the cleaned number.
        Fuzz::check(!a.pieces.isEmpty() && a.pieces.first().isEmpty(), "a number filter does not match the end",
            filter);
        Fuzz::check(a.pieces.mid(1).join(QString()) == cleaned, "a number is not kept literally", filter);
    }
    Fuzz::check(libraryAccepts(filter), "the directory library refuses the number filter", filter);
}

LDAPRawEntry rawEntry(Fuzz::Input& input)
{
    // The first line is the DN and each further line is name:value. A line without a colon is a
    // name with one empty value, and a repeated name adds a value to the earlier one:
    // "uid=x\ncn:A\ncn:B\nmail" gives cn with A and B, then mail with one empty value.
    LDAPRawEntry raw;
    raw.dn = input.part('\n');
    while (!input.atEnd()) {
        const QByteArray line = input.part('\n');
        const qsizetype colon = line.indexOf(':');
        const QByteArray name = colon < 0 ? line : line.left(colon);
        const QByteArray value = colon < 0 ? QByteArray() : line.mid(colon + 1);
        auto it = std::find_if(raw.attributes.begin(), raw.attributes.end(), [&](const auto& a) { return a.first == name; });
        if (it == raw.attributes.end())
            raw.attributes.append({ name, { value } });
        else
            it->second.append(value);
    }
    return raw;
}

const LDAPSourceSettings& settings()
{
    // Built once from defaults in a private temporary file, so the user's settings play no part;
    // the result attribute is then fixed to cn.
    static const LDAPSourceSettings value = [] {
        static QTemporaryDir folder;
        UserDefaults defaults(folder.filePath(QStringLiteral("settings.plist")));
        LDAPSourceSettings s = LDAPSourceSettings::fromDefaults(defaults);
        s.resultAttributeName = QStringLiteral("cn");
        return s;
    }();
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The input is read in order: one byte picks the encoding, one the pattern version and one the
    // attribute count, then the typed text runs up to a newline, and everything after it is the
    // directory entry.
    Fuzz::Input input(data, size);
    const quint32 codes[] = { 0, LDAPStringEncoding::kASCII, LDAPStringEncoding::kUTF8, LDAPStringEncoding::kISOLatin1,
        LDAPStringEncoding::kWindowsLatin1, LDAPStringEncoding::kMacRoman };
    const LDAPStringEncoding encoding(codes[input.choice(6)]);
    const QString versions[] = { QString(), QStringLiteral("Wildcards"), QStringLiteral("WildcardsMinusThree"),
        QStringLiteral("suffix") };
    const QString version = versions[input.choice(4)];
    const QStringList allAttributes = { QStringLiteral("cn"), QStringLiteral("o"), QStringLiteral("mail") };
    // Takes 1 to 3 attributes from the front: a byte of 5 gives 5 % 3 = 2, so cn, o and mail are
    // all used.
    const QStringList attributes = allAttributes.mid(0, 1 + input.choice(3));
    const QString typed = QString::fromUtf8(input.part('\n'));

    // Blanks separate the words, and runs of blanks give no empty words.
    checkSubstringFilter(attributes, typed.split(u' ', Qt::SkipEmptyParts));
    checkPhoneFilter(attributes, version, typed);
    // The round trip is only checked for text the encoding can represent.
    if (const std::optional<QByteArray> encoded = encoding.encode(typed)) {
        const std::optional<QString> decoded = encoding.decode(*encoded);
        Fuzz::check(decoded == typed, "text changes through the encoding",
            encoding.name() + QStringLiteral(": ") + typed);
    }

    const LDAPEntry entry = LDAPEntryReader::decodeEntry(rawEntry(input), encoding);
    // Every value kept after decoding must stay within the reader's size limit.
    for (const QStringList& values : entry)
        for (const QString& value : values)
            Fuzz::check(value.size() <= LDAPEntryReader::kMaximumValueBytes, "a value beyond the limit is kept");
    // However many number attributes the entry carries, the contact built from it must hold no
    // more than the contact's limit.
    const ContactPtr contact = LDAPEntryReader::contactFromEntry(entry, settings(), {});
    Fuzz::check(contact->numbersCount() <= Contact::kMaximumNumbers, "a directory contact holds too many numbers");
    // Only run for its effect on the typed text; nothing about its outcome is checked.
    LDAPEntryReader::noteFoundNumbers({ contact }, typed);
    return 0;
}
