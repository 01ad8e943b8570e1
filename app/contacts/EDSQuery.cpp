#include "contacts/EDSQuery.h"

#include <libebook-contacts/libebook-contacts.h>

#include <vector>

namespace {

// The fields a typed word is looked for in (the name parts the service keeps
// in its summary, so most of the query runs in its database, and the
// organisation).
constexpr EContactField kWordFields[] = {
    E_CONTACT_FULL_NAME, E_CONTACT_GIVEN_NAME, E_CONTACT_FAMILY_NAME,
    E_CONTACT_NICKNAME, E_CONTACT_EMAIL, E_CONTACT_ORG,
};

// Takes the query (frees it) and answers its text.
QByteArray textOf(EBookQuery* query)
{
    if (!query)
        return QByteArray();
    gchar* text = e_book_query_to_string(query);
    e_book_query_unref(query);
    QByteArray result(text);
    g_free(text);
    return result;
}

EBookQuery* wordQuery(const QString& word)
{
    const QByteArray value = word.toUtf8();
    std::vector<EBookQuery*> tests;
    for (EContactField field : kWordFields)
        tests.push_back(e_book_query_field_test(field, E_BOOK_QUERY_CONTAINS, value.constData()));
    return e_book_query_or(int(tests.size()), tests.data(), TRUE);
}

} // namespace

QByteArray EDSQuery::phoneNumberEndingWith(const QString& digits)
{
    // "301" -> "3[^0-9]*0[^0-9]*1[^0-9]*$"
    QByteArray pattern;
    for (const QChar digit : digits) {
        if (!digit.isDigit() || digit.unicode() > '9')
            return QByteArray();
        pattern += char(digit.unicode());
        pattern += "[^0-9]*";
    }
    if (pattern.isEmpty())
        return QByteArray();
    pattern += '$';
    return textOf(e_book_query_field_test(E_CONTACT_TEL, E_BOOK_QUERY_REGEX_NORMAL, pattern.constData()));
}

QByteArray EDSQuery::everyWordIn(const QStringList& words)
{
    std::vector<EBookQuery*> parts;
    for (const QString& word : words) {
        if (!word.isEmpty())
            parts.push_back(wordQuery(word));
    }
    if (parts.empty())
        return QByteArray();
    if (parts.size() == 1)
        return textOf(parts.front());
    return textOf(e_book_query_and(int(parts.size()), parts.data(), TRUE));
}

QByteArray EDSQuery::inCategory(const QString& name)
{
    if (name.isEmpty())
        return QByteArray();
    return textOf(e_book_query_field_test(E_CONTACT_CATEGORY_LIST, E_BOOK_QUERY_IS, name.toUtf8().constData()));
}
