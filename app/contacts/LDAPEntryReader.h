#pragma once

// Turns what a directory server answers into contacts, without a session or
// a thread of its own: the values of an entry are decoded from the
// directory's string encoding, and the attributes the settings name become
// the contact's name, organisation, typed numbers and e-mail addresses.
//
// The server is outside input: a value longer than kMaximumValueBytes (no
// name, number or address is that long) is skipped like a value that is not
// valid in the encoding, and a search takes at most kMaximumEntries entries.

#include "contacts/Contact.h"
#include "contacts/LDAPSession.h"
#include "contacts/LDAPSourceSettings.h"
#include "contacts/LDAPStringEncoding.h"

#include <QMap>
#include <QString>
#include <QStringList>

// An entry as a search answers it: attribute name in lower case -> values,
// and "dn" -> the distinguished name (one value).
using LDAPEntry = QMap<QString, QStringList>;

namespace LDAPEntryReader {

inline constexpr qsizetype kMaximumValueBytes = 4096;
inline constexpr int kMaximumEntries = 1000;

// Every value decoded; a value that is too long or not valid in the
// encoding is left out with a trace line.
LDAPEntry decodeEntry(const LDAPRawEntry& raw, const LDAPStringEncoding& encoding);

// The contact of an entry (with no numbers when the entry has none of the
// phone attributes); settings.resultAttributeName, when set, names it.
ContactPtr contactFromEntry(const LDAPEntry& entry, const LDAPSourceSettings& settings,
                            const std::weak_ptr<ContactDataSource>& source);

// Remembers in every contact the number that matched a number search: one
// whose digits end with the searched digits, else one that holds them in
// order up to its last digit (the wildcard patterns also find those).
void noteFoundNumbers(const ContactList& contacts, const QString& searchedNumber);

} // namespace LDAPEntryReader
