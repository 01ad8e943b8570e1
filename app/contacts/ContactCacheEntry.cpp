/*
 * Holds one search's strings, results, completeness flag and time for the contact cache, and
 * formats it for trace output.
 */
#include "contacts/ContactCacheEntry.h"

#include "KVFoundation/KVFormat.h"

ContactCacheEntry::ContactCacheEntry(const QStringList& searchStrings, const ContactList& searchResults,
                                     bool resultsAreComplete, const QDateTime& timestamp)
    : m_searchStrings(searchStrings)
    , m_searchResults(searchResults)
    , m_resultsAreComplete(resultsAreComplete)
    , m_timestamp(timestamp)
{
}

QString ContactCacheEntry::description() const
{
    // The closing parenthesis comes from the flag text, so both variants end in ")>".
    return kvFormat("<%@: %p (%lu entries%@>", "ContactCacheEntry", static_cast<const void*>(this),
                    static_cast<unsigned long>(m_searchResults.size()),
                    m_resultsAreComplete ? ")" : ", the data source has more)");
}
