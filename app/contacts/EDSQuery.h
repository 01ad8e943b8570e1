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
    // Contacts with a number that ends with these digits, whatever its
    // notation ("+49 (0)30 123-4567", "030 1234567", ...): the service's
    // short-number comparison, which also takes numbers that are a shorter
    // form of the digits (the caller checks the suffix itself). Nothing for
    // fewer than two digits, which the service does not take as a number.
    static QByteArray phoneNumberEndingWith(const QString& digits);
    // Contacts in which every word is contained, case-insensitively, in the
    // full, given or family name, the nickname, an e-mail address or the
    // organisation. Nothing without words.
    static QByteArray everyWordIn(const QStringList& words);
    // Contacts filed under the category with exactly this name.
    static QByteArray inCategory(const QString& name);
};
