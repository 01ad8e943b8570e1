#pragma once

// The results of earlier contact searches, per data source and search type,
// for a configurable lifetime (user default "ContactSearchCacheEntryLifetime",
// seconds). A search is answered from the cache when the very same search was
// done recently, or - for typed searches - when a broader earlier search was
// complete: its contacts are then filtered with the source's matching rule.
// Phone-number searches are answered by exact hits only.
// The cache is bounded: expired entries are swept out now and then, and each
// search type of a source keeps at most kMaximumEntriesPerType entries (the
// oldest go first).
// Main thread only.

#include "contacts/ContactCacheEntry.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class ContactDataSource;

class ContactCache2
{
public:
    using Clock = std::function<QDateTime()>;
    // Entries of one search type, keyed by the search strings (a phone number
    // search: one string, the number).
    using TypeCache = std::map<QStringList, std::shared_ptr<ContactCacheEntry>>;

    static constexpr const char* kLifetimeDefaultsKey = "ContactSearchCacheEntryLifetime";
    static constexpr size_t kMaximumEntriesPerType = 2000;
    static constexpr qint64 kSweepIntervalMs = 60 * 1000;
    // The longest lifetime a setting may ask for (one day).
    static constexpr double kLongestLifetime = 86400;

    // Reads the lifetime from the user defaults; the clock is a seam for tests.
    explicit ContactCache2(Clock clock = {});

    double cacheEntryLifetime() const { return m_cacheEntryLifetime; }
    // Forgets every answer of the source (its contacts changed).
    void removeEntriesOfDataSource(const ContactDataSource* dataSource);

    // Nothing when the cache cannot answer; an empty list is an answer too
    // (searched recently, nothing found).
    std::optional<ContactList> cachedContactsForSearchStrings(const QStringList& searchStrings,
                                                              const QString& searchType,
                                                              ContactDataSource* dataSource);
    std::optional<ContactList> cachedContactsForUserInputSearchStrings(const QStringList& searchStrings,
                                                                       ContactDataSource* dataSource);
    std::optional<ContactList> cachedContactsForPhoneNumberSearchString(const QString& phoneNumber,
                                                                        ContactDataSource* dataSource);

    void addResultsFromContactSearchFor(const ContactList& results, const QStringList& searchStrings,
                                        const QString& searchType, ContactDataSource* dataSource,
                                        bool resultsAreComplete);
    void addResultsFromUserInputContactSearchFor(const ContactList& results, const QStringList& searchStrings,
                                                 ContactDataSource* dataSource, bool resultsAreComplete);
    void addResultsFromPhoneNumberContactSearchFor(const ContactList& results, const QString& phoneNumber,
                                                   ContactDataSource* dataSource, bool resultsAreComplete);

    // Every entry of every source and search type (fresh or not yet swept).
    qsizetype entryCount() const;

    // "{", then "\n\t(key) = entry" per key in case-insensitive order, then " }".
    static QString descriptionOfContactDataSourceUserInputSearchCache(const TypeCache& cache);

private:
    static double lifetimeFromUserDefaults();
    QDateTime now() const;
    bool isFresh(const ContactCacheEntry& entry) const;
    bool isFreshAt(const ContactCacheEntry& entry, const QDateTime& now) const;
    void sweepIfDue(const QDateTime& now);
    static void evictOldest(TypeCache& cache);
    TypeCache* typeCache(ContactDataSource* dataSource, const QString& searchType);
    std::optional<ContactList> filteredFromBroaderEntry(TypeCache& cache, const QStringList& searchStrings,
                                                        ContactDataSource* dataSource);
    void storeEntry(TypeCache& cache, const QStringList& key, const ContactList& results, bool complete,
                    ContactDataSource* dataSource, bool phoneNumber);

    Clock m_clock;
    double m_cacheEntryLifetime;
    QDateTime m_lastSweep;
    // data source unique name -> search type -> entries
    QHash<QString, QHash<QString, TypeCache>> m_contactCachesPerDataSource;
};
