#pragma once

// Queries of the desktop's address-book service (its S-expression language),
// made with the service's own query builder so that typed text always stays a
// quoted value: a word like `") (exists "uid` is searched for as it stands.

#include <QByteArray>
#include <QString>
#include <QStringList>

class EDSQuery
{
public:
    // Contacts with a number whose digits end with these digits, whatever
    // its notation ("+49 (0)30 123-45-67", "030 1234567", "0049 30 ..."): a
    // regular expression over the numbers as written, the digits in order
    // with anything but digits between and after them. The service runs it
    // in the database of its contact summary, where it keeps every number as
    // written; its phone-number comparisons parse every stored contact
    // instead (no book it makes by itself indexes numbers for them) and
    // depend on the region of its locale. Nothing without digits.
    static QByteArray phoneNumberEndingWith(const QString& digits);
    // Contacts in which every word is contained, case-insensitively, in the
    // full, given or family name, the nickname, an e-mail address or the
    // organisation. Nothing without words.
    static QByteArray everyWordIn(const QStringList& words);
    // Contacts filed under the category with exactly this name.
    static QByteArray inCategory(const QString& name);
};
