// Filter texts of the directory source and the string encodings it speaks.

#include "contacts/LDAPFilter.h"
#include "contacts/LDAPStringEncoding.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

// Builds a QStringList from UTF-8 literals so the case tables can be written as brace lists; an
// empty brace list gives an empty list.
QStringList list(std::initializer_list<const char*> items)
{
    QStringList result;
    for (const char* item : items)
        result.append(QString::fromUtf8(item));
    return result;
}

// Several strings are ANDed and several attributes are ORed within each string, so two attributes
// and two strings give an AND of two ORs; an empty attribute or string list gives an empty filter,
// not one that matches everything.
TEST(LDAPFilterTest, substringFilterShapes)
{
    struct Case
    {
        QStringList attributes;
        QStringList strings;
        const char* expected;
    } cases[] = {
        {list({"cn"}), list({"ann"}), "(cn=*ann*)"},
        {list({"cn"}), list({"ann", "lee"}), "(& (cn=*ann*) (cn=*lee*))"},
        {list({"cn", "o"}), list({"ann"}), "(| (cn=*ann*) (o=*ann*))"},
        {list({"cn", "o"}), list({"ann", "lee"}), "(& (| (cn=*ann*) (o=*ann*)) (| (cn=*lee*) (o=*lee*)))"},
        {list({}), list({"ann"}), ""},
        {list({"cn"}), list({}), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LDAPFilter::substringFilter(c.attributes, c.strings), QString::fromUtf8(c.expected));
}

// Typed text goes through removeFilterOperators, which drops parentheses, '&' and '|' ("Dunn &
// Sons" keeps both spaces), and substringFilter then escapes what is left, so '*' becomes \2a and
// '\' becomes \5c; no typed character can add a term or a wildcard.
TEST(LDAPFilterTest, typedTextIsOnlyEverALiteralValue)
{
    struct Case
    {
        const char* typed;
        const char* expected;
    } cases[] = {
        {"*", "(cn=*\\2a*)"},
        {"a\\b", "(cn=*a\\5cb*)"},
        {"x)(objectClass=*", "(cn=*xobjectClass=\\2a*)"},
        {"Dunn & Sons", "(cn=*Dunn  Sons*)"},
        {"|(uid=*)", "(cn=*uid=\\2a*)"},
    };
    for (const Case& c : cases) {
        const QString cleaned = LDAPFilter::removeFilterOperators(QString::fromUtf8(c.typed));
        EXPECT_EQ(LDAPFilter::substringFilter({QStringLiteral("cn")}, {cleaned}), QString::fromUtf8(c.expected))
            << c.typed;
    }
    // escapeValue on its own also turns NUL and both parentheses into their hex escapes \00, \28
    // and \29.
    EXPECT_EQ(LDAPFilter::escapeValue(QString(QChar(0)) + QStringLiteral("(x)")), QStringLiteral("\\00\\28x\\29"));
}

// Version names match without regard to case; "WildcardsMinusThree" leaves out the wildcards in
// the last three gaps between digits, so 123456789 gives *1*2*3*4*5*6789 and 1234 keeps none; an
// empty version acts like "Suffix", and "Prefix" yields no pattern.
TEST(LDAPFilterTest, phoneNumberPatternsForEachSearchVersion)
{
    struct Case
    {
        const char* version;
        const char* number;
        const char* expected; // nullptr: no search
    } cases[] = {
        {"WildcardsMinusThree", "123456789", "(telephoneNumber=*1*2*3*4*5*6789)"},
        {"wildcardsminusthree", "1234", "(telephoneNumber=*1234)"},
        {"Wildcards", "123456789", "(telephoneNumber=*1*2*3*4*5*6*7*8*9)"},
        {"Suffix", "123456789", "(telephoneNumber=*123456789)"},
        {"", "123456789", "(telephoneNumber=*123456789)"},
        {"Wildcards", "1*2", "(telephoneNumber=*1*\\2a*2)"},
        {"Prefix", "123", nullptr},
    };
    for (const Case& c : cases) {
        const std::optional<QString> pattern
            = LDAPFilter::phoneNumberPattern(QString::fromUtf8(c.version), QString::fromUtf8(c.number));
        if (!c.expected) {
            EXPECT_FALSE(pattern.has_value()) << c.version;
            continue;
        }
        // In the number "1*2" the star counts as a digit position and is escaped, giving *1*\2a*2.
        ASSERT_TRUE(pattern.has_value()) << c.version;
        EXPECT_EQ(LDAPFilter::phoneNumberFilter({QStringLiteral("telephoneNumber")}, *pattern),
                  QString::fromUtf8(c.expected));
    }
    // With several attributes there is one term per attribute, ORed, and the pattern is used as
    // given, so its wildcards stay unescaped.
    EXPECT_EQ(LDAPFilter::phoneNumberFilter(list({"homePhone", "mobile"}), QStringLiteral("1*2345")),
              QStringLiteral("(| (homePhone=*1*2345) (mobile=*1*2345))"));
}

TEST(LDAPStringEncodingTest, convertsBothWaysAndRefusesWhatDoesNotFit)
{
    const QString text = QStringLiteral("M\u00fcller \u20ac");
    // Code 0 is taken as UTF-8, as code() reports; an unsupported code such as 99 also encodes as
    // UTF-8.
    const LDAPStringEncoding utf8(0);
    EXPECT_EQ(utf8.code(), LDAPStringEncoding::kUTF8);
    EXPECT_EQ(utf8.encode(text), text.toUtf8());
    // Decoding gives nullopt when the bytes are invalid in the encoding: 0xfc standing alone is
    // not valid UTF-8.
    EXPECT_FALSE(utf8.decode(QByteArray("M\xfcller")).has_value());

    const LDAPStringEncoding latin1(LDAPStringEncoding::kISOLatin1);
    EXPECT_EQ(latin1.decode(QByteArray("M\xfcller")), QStringLiteral("M\u00fcller"));
    EXPECT_FALSE(latin1.encode(text).has_value()); // the euro sign is not in Latin-1

    const LDAPStringEncoding windows(LDAPStringEncoding::kWindowsLatin1);
    // Windows Latin-1 has the euro sign at byte 0x80, which plain Latin-1 lacks.
    EXPECT_EQ(windows.encode(text), QByteArray("M\xfcller \x80"));
    EXPECT_EQ(LDAPStringEncoding(LDAPStringEncoding::kMacRoman).decode(QByteArray("\x8a")), QStringLiteral("\u00e4"));
    // Byte 0xe4 is above the ASCII range, so decoding it as ASCII fails.
    EXPECT_FALSE(LDAPStringEncoding(LDAPStringEncoding::kASCII).decode(QByteArray("\xe4")).has_value());

    EXPECT_FALSE(LDAPStringEncoding::isSupported(99));
    EXPECT_EQ(LDAPStringEncoding(99).encode(text), text.toUtf8());
}

} // namespace
