#pragma once

// The contacts one search of one data source found, with the time of the
// search. The list is a copy; the contacts themselves are shared.

#include "contacts/Contact.h"

#include <QDateTime>
#include <QStringList>

class ContactCacheEntry
{
public:
    ContactCacheEntry(const QStringList& searchStrings, const ContactList& searchResults, bool resultsAreComplete,
                      const QDateTime& timestamp);

    const QStringList& searchStrings() const { return m_searchStrings; }
    const ContactList& searchResults() const { return m_searchResults; }
    bool resultsAreComplete() const { return m_resultsAreComplete; }
    const QDateTime& timestamp() const { return m_timestamp; }

    // "<ContactCacheEntry: 0x... (3 entries)>", or "(3 entries, the data
    // source has more)>" for an incomplete result.
    QString description() const;

private:
    QStringList m_searchStrings;
    ContactList m_searchResults;
    bool m_resultsAreComplete;
    QDateTime m_timestamp;
};
