/*
 * Keeps the results of contact searches in memory, per data source unique name and search type,
 * each type holding a std::map from search strings to a shared entry stamped with the time it was
 * stored. Lookups go through cachedContactsForSearchStrings: a fresh exact entry answers at once,
 * a stale one is erased, and a typed search may then be answered by filtering a complete broader
 * entry, which is stored as a new entry. Additions and filtered answers both go through
 * storeEntry. When a sweep is due, storeEntry first removes stale entries from every cache, then
 * trims a full type cache before inserting. Freshness is measured against the injected clock, or
 * against UTC now when none is given.
 */
#include "contacts/ContactCache2.h"

#include "contacts/ContactDataSource.h"
#include "contacts/ContactSearch.h"
#include "contacts/ContactsTraceKeys.h"

#include "KVFoundation/KVLog.h"
#include "KVFoundation/UserDefaults.h"

#include <algorithm>
#include <vector>

namespace {

// Lifetime in seconds, used when the setting is unset or below kShortestLifetime.
constexpr double kDefaultLifetime = 600;
// Configured lifetimes under this many seconds are replaced by kDefaultLifetime, not raised to
// this value.
constexpr double kShortestLifetime = 10;

QString joined(const QStringList& strings)
{
    return strings.join(QLatin1String("; "));
}

// The joined strings, made only when a trace line is written.
auto lazyJoined(const QStringList& strings)
{
    // The lambda captures the list by reference, so the result must be used while the list is
    // still alive, as in the trace calls below where it is passed straight into the log call.
    return kvLazy([&strings] { return joined(strings); });
}

// Every string of the key occurs, without regard to case, inside at least one
// of the search strings: the key describes a broader search.
bool keyIsBroaderThan(const QStringList& key, const QStringList& searchStrings)
{
    // For example, key {"Mü"} is broader than {"Müller"} because "Müller" contains "mü" ignoring
    // case; key {"Mü", "Ha"} is not, because no search string contains "Ha". Several key strings
    // may match the same search string.
    return std::all_of(key.cbegin(), key.cend(), [&searchStrings](const QString& keyString) {
        return std::any_of(searchStrings.cbegin(), searchStrings.cend(), [&keyString](const QString& searchString) {
            return searchString.contains(keyString, Qt::CaseInsensitive);
        });
    });
}

void logLookup(const QStringList& searchStrings, const ContactDataSource* dataSource)
{
    // A single string is logged as it is; several are joined only if the trace line is actually
    // written.
    if (searchStrings.isEmpty())
        KVLog::logForTraceKey(kTraceSearchVerbose, "no search string, aContactDataSource=%@", dataSource);
    else if (searchStrings.size() == 1)
        KVLog::logForTraceKey(kTraceSearchVerbose, "search string='%@', aContactDataSource=%@", searchStrings.first(),
                              dataSource);
    else
        KVLog::logForTraceKey(kTraceSearchVerbose, "search strings='%@', aContactDataSource=%@",
                              lazyJoined(searchStrings), dataSource);
}

} // namespace

ContactCache2::ContactCache2(Clock clock)
    : m_clock(std::move(clock))
    , m_cacheEntryLifetime(lifetimeFromUserDefaults())
{
    KVLog::logForTraceKey(kTraceSearchVerbose, "cacheEntryLifetime = %f", m_cacheEntryLifetime);
}

double ContactCache2::lifetimeFromUserDefaults()
{
    const QString key = QLatin1String(kLifetimeDefaultsKey);
    UserDefaults& defaults = UserDefaults::standard();
    // Unset means the built-in value (the settings store registers 600).
    if (!defaults.objectForKey(key).isValid())
        return kDefaultLifetime;
    // The setting is read as an integer, so fractional seconds are dropped before the checks
    // below.
    const double configured = defaults.integerForKey(key);
    // For example, 5 gives 600 rather than 10, 300 stays 300, and 100000 is cut to
    // kLongestLifetime, 86400.
    if (configured < kShortestLifetime) {
        KVLog::logWithFormat("Contact search cache entry lifetime is set to %f seconds because the configured value "
                             "of %f seconds (from user defaults value for %@) is too short (< 10 seconds).",
                             kDefaultLifetime, configured, key);
        return kDefaultLifetime;
    }
    return std::min(configured, kLongestLifetime);
}

QDateTime ContactCache2::now() const
{
    // An empty Clock means no test override.
    return m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
}

bool ContactCache2::isFresh(const ContactCacheEntry& entry) const
{
    return isFreshAt(entry, now());
}

bool ContactCache2::isFreshAt(const ContactCacheEntry& entry, const QDateTime& now) const
{
    // Age in seconds with millisecond resolution, and the bound is inclusive: with a 600 second
    // lifetime, an entry exactly 600.000 s old is fresh and one 600.001 s old is not. A timestamp
    // later than now gives a negative age and counts as fresh.
    return entry.timestamp().msecsTo(now) / 1000.0 <= m_cacheEntryLifetime;
}

// Stale entries of searches never repeated would otherwise stay for good (a
// busy line sees thousands of distinct callers): at most once per sweep
// interval every stale entry goes.
void ContactCache2::sweepIfDue(const QDateTime& now)
{
    // m_lastSweep starts invalid, so the first store sweeps at once; after that, a sweep needs at
    // least kSweepIntervalMs, 60 seconds, since the last one.
    if (m_lastSweep.isValid() && m_lastSweep.msecsTo(now) < kSweepIntervalMs)
        return;
    m_lastSweep = now;
    qsizetype removed = 0;
    // Walks every data source and search type, not just the cache being written to.
    for (auto& typeCaches : m_contactCachesPerDataSource) {
        for (TypeCache& cache : typeCaches) {
            for (auto it = cache.begin(); it != cache.end();) {
                if (isFreshAt(*it->second, now)) {
                    ++it;
                } else {
                    // erase returns the following iterator, which keeps the walk valid while
                    // removing.
                    it = cache.erase(it);
                    ++removed;
                }
            }
        }
    }
    if (removed > 0)
        KVLog::logForTraceKey(kTraceSearchCache, "removed %ld expired cache entries", long(removed));
}

// A full type cache drops its oldest tenth, so that the walk to find them is
// paid once per many additions.
void ContactCache2::evictOldest(TypeCache& cache)
{
    // Pairs each timestamp with its map iterator. Erasing one std::map element leaves iterators to
    // the others valid, so the collected iterators can be erased one by one.
    std::vector<std::pair<QDateTime, TypeCache::iterator>> byAge;
    byAge.reserve(cache.size());
    for (auto it = cache.begin(); it != cache.end(); ++it)
        byAge.emplace_back(it->second->timestamp(), it);
    // A full cache of 2000 drops 200; a cache under ten entries still drops one.
    const size_t drop = std::max<size_t>(1, cache.size() / 10);
    // Moves the drop oldest timestamps into the first drop slots, in no particular order among
    // themselves, without sorting the whole list.
    std::nth_element(byAge.begin(), byAge.begin() + qsizetype(drop - 1), byAge.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < drop; ++i)
        cache.erase(byAge[i].second);
    KVLog::logForTraceKey(kTraceSearchCache, "the cache holds %lu entries of one search type, removed the %lu oldest",
                          static_cast<unsigned long>(kMaximumEntriesPerType), static_cast<unsigned long>(drop));
}

ContactCache2::TypeCache* ContactCache2::typeCache(ContactDataSource* dataSource, const QString& searchType)
{
    // Only the two known search types get a cache; any other type makes lookups and additions do
    // nothing.
    if (searchType != kUserInputSearch && searchType != kPhoneNumberSearch) {
        KVLog::logWithFormat("unknown search type '%@'", searchType);
        return nullptr;
    }
    // QHash operator[] creates empty maps for a new source name or type, so a lookup alone leaves
    // empty caches behind. Sources sharing a unique name share their caches.
    return &m_contactCachesPerDataSource[dataSource->uniqueName()][searchType];
}

std::optional<ContactList> ContactCache2::cachedContactsForSearchStrings(const QStringList& searchStrings,
                                                                         const QString& searchType,
                                                                         ContactDataSource* dataSource)
{
    logLookup(searchStrings, dataSource);
    // A null source or an empty string list is never answered, though the lookup was already
    // logged.
    if (!dataSource || searchStrings.isEmpty())
        return std::nullopt;
    TypeCache* cache = typeCache(dataSource, searchType);
    if (!cache)
        return std::nullopt;

    // A phone-number entry is keyed by the number alone.
    const QStringList key = searchType == kPhoneNumberSearch ? QStringList{searchStrings.first()} : searchStrings;
    // Extra strings in a phone search are left out of the key, so {"123", "x"} looks up {"123"}.
    if (auto it = cache->find(key); it != cache->end()) {
        if (isFresh(*it->second)) {
            const ContactList& results = it->second->searchResults();
            KVLog::logForTraceKey(kTraceSearch, "found %d cached '%@' contacts (%@)", int(results.size()),
                                  lazyJoined(searchStrings), dataSource);
            return results;
        }
        // A stale exact entry is removed before broader entries are tried, so it cannot be picked
        // as a candidate.
        cache->erase(it);
    }
    // Phone numbers are answered by exact hits only: the sources' matching
    // rule compares names, never numbers, so filtering a broader number entry
    // would hide a real number search for the lifetime of the entry.
    if (searchType == kPhoneNumberSearch)
        return std::nullopt;
    return filteredFromBroaderEntry(*cache, searchStrings, dataSource);
}

std::optional<ContactList> ContactCache2::filteredFromBroaderEntry(TypeCache& cache, const QStringList& searchStrings,
                                                                   ContactDataSource* dataSource)
{
    QList<QStringList> candidates;
    // Keys are collected first and looked up again later, because erasing stale candidates during
    // this walk over the map would break it.
    for (const auto& [key, entry] : cache) {
        if (keyIsBroaderThan(key, searchStrings))
            candidates.append(key);
    }
    // Every complete broader entry filters to the same contacts; the one with
    // the fewest results is the quickest ("Mül" filters "Mü", not all of "M").
    const auto resultCount = [&cache](const QStringList& key) { return cache.find(key)->second->searchResults().size(); };
    // Orders by result count, then by fewer key strings; stable_sort keeps the map's key order
    // among full ties. Each comparison looks both keys up in the map again.
    std::stable_sort(candidates.begin(), candidates.end(), [&resultCount](const QStringList& a, const QStringList& b) {
        return resultCount(a) != resultCount(b) ? resultCount(a) < resultCount(b) : a.size() < b.size();
    });
    for (const QStringList& key : std::as_const(candidates)) {
        const auto it = cache.find(key);
        // Stale candidates are erased here as they are met, not only at the next sweep.
        if (!isFresh(*it->second)) {
            cache.erase(it);
            continue;
        }
        // An incomplete entry lacks contacts the source holds, so filtering it could leave out
        // matches.
        if (!it->second->resultsAreComplete())
            continue;
        KVLog::logForTraceKey(kTraceSearchVerbose, "try to filter '%@' contacts from cached '%@' entries (%@)",
                              lazyJoined(searchStrings), lazyJoined(key), dataSource);
        ContactList filtered;
        for (const ContactPtr& contact : it->second->searchResults()) {
            // Null contact pointers are dropped, and each remaining contact is kept only if the
            // source's own matching rule accepts the new search strings.
            if (contact && dataSource->contactMatchesSearchStrings(*contact, searchStrings))
                filtered.append(contact);
        }
        KVLog::logForAnyTraceKeyOf({kTraceSearchVerbose, kTraceSearch},
                                   "filtered %d '%@' contacts from cached '%@' entries (%@)", int(filtered.size()),
                                   lazyJoined(searchStrings), lazyJoined(key), dataSource);
        // Stored as complete and stamped now, so the same search repeated later takes the
        // exact-key path; an empty filtered list is stored and returned as an answer too.
        storeEntry(cache, searchStrings, filtered, true, dataSource, false);
        return filtered;
    }
    // Nothing when no candidate is both fresh and complete; the caller must then search the
    // source.
    return std::nullopt;
}

std::optional<ContactList> ContactCache2::cachedContactsForUserInputSearchStrings(const QStringList& searchStrings,
                                                                                  ContactDataSource* dataSource)
{
    return cachedContactsForSearchStrings(searchStrings, kUserInputSearch, dataSource);
}

std::optional<ContactList> ContactCache2::cachedContactsForPhoneNumberSearchString(const QString& phoneNumber,
                                                                                   ContactDataSource* dataSource)
{
    return cachedContactsForSearchStrings(QStringList{phoneNumber}, kPhoneNumberSearch, dataSource);
}

void ContactCache2::addResultsFromContactSearchFor(const ContactList& results, const QStringList& searchStrings,
                                                   const QString& searchType, ContactDataSource* dataSource,
                                                   bool resultsAreComplete)
{
    KVLog::logForTraceKey(kTraceSearchVerbose,
                          "contactDataSource=%@, searchStringArray='%@', # of contacts=%d, resultsAreComplete=%@",
                          dataSource, lazyJoined(searchStrings), int(results.size()), resultsAreComplete ? "YES" : "NO");
    if (!dataSource)
        return;
    TypeCache* cache = typeCache(dataSource, searchType);
    if (!cache)
        return;
    const QList<KVTraceKey> searchKeys{kTraceAddressBook, kTraceLDAP, kTraceSearch};
    QStringList key;
    if (searchType == kPhoneNumberSearch) {
        // A phone search needs a non-empty first string, while a typed search only needs one
        // string, even an empty one.
        if (searchStrings.isEmpty() || searchStrings.first().isEmpty()) {
            KVLog::logForAnyTraceKeyOf(searchKeys, "no search string!");
            return;
        }
        key = QStringList{searchStrings.first()};
    } else {
        if (searchStrings.isEmpty()) {
            KVLog::logForAnyTraceKeyOf(searchKeys, "no search strings!");
            return;
        }
        key = searchStrings;
    }
    // The phone flag only picks the trace wording inside storeEntry.
    storeEntry(*cache, key, results, resultsAreComplete, dataSource, searchType == kPhoneNumberSearch);
    // Describing the whole cache costs a walk over every entry: only while the trace is on.
    KVLog::logForTraceKey(kTraceSearchCache, "updated contactDataSourceUserInputSearchCache (%@) = %@", dataSource,
                          kvLazy([cache] { return descriptionOfContactDataSourceUserInputSearchCache(*cache); }));
}

void ContactCache2::storeEntry(TypeCache& cache, const QStringList& key, const ContactList& results, bool complete,
                               ContactDataSource* dataSource, bool phoneNumber)
{
    const QDateTime now = this->now();
    // When a sweep is due it runs before the size check and may free enough room to avoid an
    // eviction.
    sweepIfDue(now);
    // Replacing an existing key does not grow the map, so it never evicts; a full 2000-entry cache
    // getting a new key drops 200 and ends with 1801.
    if (cache.size() >= kMaximumEntriesPerType && !cache.count(key))
        evictOldest(cache);
    auto entry = std::make_shared<ContactCacheEntry>(key, results, complete, now);
    // The full cache description walks every entry, so it is built only when this trace key is on.
    if (kTraceSearchCache.isEnabled()) {
        const char* format = phoneNumber
            ? "adding ContactCacheEntry %@ (search string %@) to cache, contactDataSourceUserInputSearchCache (%@) = %@"
            : key.size() == 1
            ? "adding ContactCacheEntry %@ (search string '%@') to cache, contactDataSourceUserInputSearchCache (%@) = %@"
            : "adding ContactCacheEntry %@ (search strings '%@') to cache, contactDataSourceUserInputSearchCache (%@) "
              "= %@";
        KVLog::logForTraceKey(kTraceSearchCache, format, entry->description(), joined(key), dataSource,
                              descriptionOfContactDataSourceUserInputSearchCache(cache));
    }
    // Overwrites any earlier entry for the key.
    cache[key] = std::move(entry);
}

void ContactCache2::addResultsFromUserInputContactSearchFor(const ContactList& results,
                                                            const QStringList& searchStrings,
                                                            ContactDataSource* dataSource, bool resultsAreComplete)
{
    addResultsFromContactSearchFor(results, searchStrings, kUserInputSearch, dataSource, resultsAreComplete);
}

void ContactCache2::addResultsFromPhoneNumberContactSearchFor(const ContactList& results, const QString& phoneNumber,
                                                              ContactDataSource* dataSource, bool resultsAreComplete)
{
    addResultsFromContactSearchFor(results, QStringList{phoneNumber}, kPhoneNumberSearch, dataSource,
                                   resultsAreComplete);
}

qsizetype ContactCache2::entryCount() const
{
    qsizetype count = 0;
    // Counts stale entries that have not yet been swept or erased, so the total can exceed what
    // lookups would use.
    for (const auto& typeCaches : m_contactCachesPerDataSource) {
        for (const TypeCache& cache : typeCaches)
            count += qsizetype(cache.size());
    }
    return count;
}

QString ContactCache2::descriptionOfContactDataSourceUserInputSearchCache(const TypeCache& cache)
{
    QList<const TypeCache::value_type*> entries;
    for (const auto& item : cache)
        entries.append(&item);
    // Orders by the joined key text ignoring case; stable_sort keeps the map's order for keys that
    // compare equal this way.
    std::stable_sort(entries.begin(), entries.end(), [](const auto* a, const auto* b) {
        return QString::compare(joined(a->first), joined(b->first), Qt::CaseInsensitive) < 0;
    });
    QString text = QStringLiteral("{");
    for (const auto* item : std::as_const(entries))
        text += kvFormat("\n\t(%@) = %@", joined(item->first), item->second->description());
    return text + QLatin1String(" }");
}

void ContactCache2::removeEntriesOfDataSource(const ContactDataSource* dataSource)
{
    // Drops all search types of the source at once; a null source is ignored.
    if (dataSource)
        m_contactCachesPerDataSource.remove(dataSource->uniqueName());
}
