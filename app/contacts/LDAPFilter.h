#pragma once

// Builds the search filters the directory source sends. Typed text only ever
// becomes a literal value: the filter operators "(", ")", "|" and "&" are
// removed from it, and every other character with a meaning in a filter
// ("*", "\", NUL) is escaped as "\2a", "\5c", "\00" before the wildcards of
// the search shape are added.

#include <QString>
#include <QStringList>

#include <optional>

namespace LDAPFilter {

// The text without "(", ")", "|" and "&".
QString removeFilterOperators(const QString& text);

// The text as a literal assertion value.
QString escapeValue(const QString& text);

// Substring filter over every attribute for every (unescaped) string, all
// strings required:
//   one attribute, one string    (cn=*ann*)
//   one attribute, two strings   (& (cn=*ann*) (cn=*lee*))
//   two attributes, one string   (| (cn=*ann*) (o=*ann*))
//   two of both                  (& (| (cn=*ann*) (o=*ann*)) (| (cn=*lee*) (o=*lee*)))
// Empty without attributes or strings.
QString substringFilter(const QStringList& attributes, const QStringList& strings);

// The wildcard pattern of a phone number for the search version
// ("Wildcards", "WildcardsMinusThree", "Suffix"; case does not matter; an
// empty version means "Suffix"). Nothing for an unknown version.
//   Wildcards            1*2*3*4*5
//   WildcardsMinusThree  1*2345 (the last four characters stay together)
//   Suffix               12345
std::optional<QString> phoneNumberPattern(const QString& version, const QString& number);

// Filter matching values that end with the pattern, in any attribute:
//   (telephoneNumber=*P)   or   (| (homePhone=*P) (mobile=*P))
QString phoneNumberFilter(const QStringList& attributes, const QString& pattern);

} // namespace LDAPFilter
