/*
 * Routes contact searches to an ordered list of data sources and merges their answers. Typed input
 * is split into words; each source answers from the cache or starts its own search, and late
 * answers arrive through addResultsFromUserInputSearch, which caches them and merges them only
 * while they still match the current input. Caller numbers work the same way, except that results
 * are posted per call as a notification, filtered against the persons already announced for that
 * call. The address book source is always present; the EDS and LDAP sources follow the user
 * defaults at setup and whenever the preferences window closes. The list keeps the typed-input
 * contact at row 0, and one address-book person found through several sources fills a single row
 * taken from the best-ranked source.
 */
#include "dial/ContactSearchController.h"

#include "contacts/AddressBook.h"
#include "contacts/ContactDataSource.h"
#include "contacts/ContactDataSourceAB.h"
#include "contacts/ContactDataSourceEDS.h"
#include "dial/DialTraceKeys.h"
#include "dial/SearchResultsDisplayTable.h"
#include "contacts/VCardParser.h"

#include "KVFoundation/KVLog.h"
#include "KVFoundation/KVLogText.h"
#include "KVFoundation/NotificationCenter.h"
#include "KVFoundation/UserDefaults.h"

#include <QRegularExpression>

#include <algorithm>
#include <vector>
#include <limits>
#include <utility>

namespace {

const QString kLDAPEnabled = QStringLiteral("LDAPEnabled");
const QString kDisableAddressBookLookup = QStringLiteral("DisableInboundCallAddressBookContactLookup");
const QString kDisableLDAPLookup = QStringLiteral("DisableInboundCallLDAPContactLookup");
const QString kEDSEnabled = ContactDataSourceEDS::kEnabledDefaultsKey;

// How many recent calls keep the list of persons announced for them.
constexpr qsizetype kAnnouncedCallsKept = 16;

QString yesNo(bool value)
{
    return value ? QStringLiteral("yes") : QStringLiteral("no");
}

QString describe(const ContactList& contacts)
{
    QStringList items;
    for (const ContactPtr& contact : contacts)
        items.append(contact ? contact->description() : QStringLiteral("(null)"));
    return QStringLiteral("(") + items.join(QLatin1String(", ")) + QStringLiteral(")");
}

} // namespace

// Both macros log only while their trace key is enabled.
#define LOG_VERBOSE(...)                                                                                     \
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceSearchVerbose), __VA_ARGS__)
#define LOG_DISPLAY(...)                                                                                     \
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceSearchResultsDisplay), __VA_ARGS__)

ContactSearchController::ContactSearchController(ContactCache2::Clock clock, QObject* parent)
    : QObject(parent), m_contactCache(std::move(clock))
{
    // The observer is keyed to this object, and the destructor removes it.
    NotificationCenter::defaultCenter().addObserver(this, kPreferencesWindowClosedNotification, nullptr,
        [this](const KVNotification&) { userClosedPreferencesWindow(); });
}

ContactSearchController::~ContactSearchController()
{
    NotificationCenter::defaultCenter().removeObserver(this);
    // Only sources still bound to this controller are unbound, so a shared source now bound to
    // another controller is left alone.
    for (const std::shared_ptr<ContactDataSource>& source : std::as_const(m_contactDataSources)) {
        if (source->controller() == this)
            source->setSearchController(nullptr);
    }
}

// --- set-up -------------------------------------------------------------------

void ContactSearchController::setTheAddressBookContactDataSource(
    const std::shared_ptr<ContactDataSourceAB>& source)
{
    m_addressBookSource = source;
}

void ContactSearchController::setupDataSources()
{
    // A source set through setTheAddressBookContactDataSource is used only if it was set before
    // this call; otherwise the shared instance is taken.
    if (!m_addressBookSource)
        m_addressBookSource = ContactDataSourceAB::sharedInstance();
    m_addressBookSource->setSearchController(this);
    // addContactDataSource ignores a source already listed, and the connection below is made with
    // Qt::UniqueConnection, so a second setupDataSources adds nothing twice.
    addContactDataSource(m_addressBookSource);
    // The book is read from now on in the background, so that the first
    // caller is found as fast as any later one; a search that comes before
    // the reading is done waits for it. What the book answered before a
    // card changed is not answered from the cache after it.
    QObject::connect(m_addressBookSource->book(), &AddressBook::changed, this,
        &ContactSearchController::addressBookChanged, Qt::UniqueConnection);
    if (UserDefaults::standard().boolForKey(kEDSEnabled) && !m_edsSource)
        createEDSSource();
    if (UserDefaults::standard().boolForKey(kLDAPEnabled) && !m_ldapSource)
        createLDAPSource();
}

void ContactSearchController::addressBookChanged()
{
    // Drops every cached answer of the address book, so the next search asks the book again.
    if (m_addressBookSource)
        m_contactCache.removeEntriesOfDataSource(m_addressBookSource.get());
}

void ContactSearchController::addContactDataSource(const std::shared_ptr<ContactDataSource>& source)
{
    LOG_VERBOSE("aContactDataSource=%@", source.get());
    // The order of the list is the order of searching, and it also feeds rankOfSource.
    if (!source || m_contactDataSources.contains(source))
        return;
    m_contactDataSources.append(source);
}

void ContactSearchController::removeContactDataSource(const std::shared_ptr<ContactDataSource>& source)
{
    LOG_VERBOSE("aContactDataSource=%@", source.get());
    if (source)
        m_contactDataSources.removeAll(source);
}

void ContactSearchController::createLDAPSource()
{
    if (!m_ldapSourceFactory) {
        LOG_VERBOSE("LDAPEnabled is on, but this build has no LDAP data source");
        return;
    }
    // The factory may return null, in which case no source is added and m_ldapSource stays null.
    m_ldapSource = m_ldapSourceFactory(this);
    if (m_ldapSource)
        addContactDataSource(m_ldapSource);
}

void ContactSearchController::removeLDAPSource()
{
    // The member is cleared before the source is unlisted and unbound.
    const std::shared_ptr<ContactDataSource> source = std::exchange(m_ldapSource, nullptr);
    removeContactDataSource(source);
    // Cuts every signal connection the old source has to any receiver.
    source->disconnect();
    source->setSearchController(nullptr);
}

// Searched after the vCard folders and before the directory.
void ContactSearchController::createEDSSource()
{
    if (!m_edsSourceFactory) {
        LOG_VERBOSE("EDSAddressBooksEnabled is on, but this build has no Evolution Data Server source");
        return;
    }
    m_edsSource = m_edsSourceFactory(this);
    if (!m_edsSource)
        return;
    ContactDataSourceEDS* source = m_edsSource.get();
    // The pointer check stops a late signal from a replaced source from removing its successor.
    QObject::connect(source, &ContactDataSourceEDS::unavailable, this, [this, source] {
        if (m_edsSource.get() == source)
            removeEDSSource();
    });
    QObject::connect(source, &ContactDataSourceEDS::contactsChanged, this,
        [this, source] { m_contactCache.removeEntriesOfDataSource(source); });
    LOG_VERBOSE("aContactDataSource=%@", source->description());
    const qsizetype ldap = m_contactDataSources.indexOf(m_ldapSource);
    // Example: with [address book, LDAP] the EDS source goes to index 1, ahead of LDAP; without
    // LDAP it goes at the end.
    m_contactDataSources.insert(ldap >= 0 ? ldap : m_contactDataSources.size(), m_edsSource);
}

void ContactSearchController::removeEDSSource()
{
    const std::shared_ptr<ContactDataSourceEDS> source = std::exchange(m_edsSource, nullptr);
    QObject::disconnect(source.get(), nullptr, this, nullptr);
    removeContactDataSource(source);
    source->setSearchController(nullptr);
    // A source made later has the same name: it must not inherit these answers.
    m_contactCache.removeEntriesOfDataSource(source.get());
}

void ContactSearchController::userClosedPreferencesWindow()
{
    const bool edsEnabled = UserDefaults::standard().boolForKey(kEDSEnabled);
    LOG_VERBOSE("EDSAddressBooksEnabled=%@, EDS source=%@", yesNo(edsEnabled),
        m_edsSource ? m_edsSource->description() : QStringLiteral("none"));
    // Only a change of state acts: an existing source with EDS still enabled is kept as it is.
    if (m_edsSource && !edsEnabled)
        removeEDSSource();
    else if (!m_edsSource && edsEnabled)
        createEDSSource();
    updateLDAPSource();
}

void ContactSearchController::updateLDAPSource()
{
    const bool enabled = UserDefaults::standard().boolForKey(kLDAPEnabled);
    LOG_VERBOSE("LDAPEnabled=%@, LDAP source=%@", yesNo(enabled), m_ldapSource.get());
    // Enabled with valid parameters keeps the source, enabled with invalid ones rebuilds it, and
    // disabled removes it.
    if (m_ldapSource) {
        if (!enabled) {
            removeLDAPSource();
            return;
        }
        if (m_ldapSource->connectionParametersAreValid())
            return;
        removeLDAPSource();
        createLDAPSource();
    } else if (enabled) {
        createLDAPSource();
    }
}

// --- typed search ---------------------------------------------------------------

void ContactSearchController::searchForContactsWithUserInput(const QString& text)
{
    LOG_VERBOSE("aString='%@'", text);
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
    // Example: "  Ann   Smith " gives ["Ann", "Smith"] and the current search string "Ann; Smith".
    const QStringList words = text.split(whiteSpace, Qt::SkipEmptyParts);
    m_currentUserInputSearchString = words.join(QLatin1String("; "));
    // Row 0 is always the contact made from the raw text, even for blank input; blank input asks
    // no source at all.
    ContactList results { Contact::contactWithUserInput(text) };
    if (!words.isEmpty()) {
        // A copy: a source may be removed while we ask it.
        const QList<std::shared_ptr<ContactDataSource>> sources = m_contactDataSources;
        for (const std::shared_ptr<ContactDataSource>& source : sources) {
            const std::optional<ContactList> cached
                = m_contactCache.cachedContactsForUserInputSearchStrings(words, source.get());
            // A cache hit joins the results at once; on a miss the source answers later through
            // addResultsFromUserInputSearch.
            if (cached) {
                LOG_VERBOSE("found %d cached contacts from %@", int(cached->size()), source.get());
                results.append(*cached);
            } else {
                LOG_VERBOSE(
                    "did not find cached results from %@, will trigger search", source.get());
                source->triggerSearchForContactsMatchingStrings(words);
            }
        }
    }
    sortAndSetCurrentUserInputSearchResults(results);
    // Posted even when only the typed-input contact is present, so the list is redrawn for every
    // keystroke.
    postUserInputSearchResultsAvailable();
}

std::optional<ContactList> ContactSearchController::cachedContactsForSearchStrings(
    const QStringList& searchStrings, const QString& searchType, ContactDataSource* dataSource)
{
    return m_contactCache.cachedContactsForSearchStrings(searchStrings, searchType, dataSource);
}

void ContactSearchController::addResultsFromUserInputSearch(
    const ContactSearchResult& result, bool addToCache)
{
    LOG_VERBOSE("dictionary=<%p>, addToCache=%@", static_cast<const void*>(&result), yesNo(addToCache));
    // The answer is cached before the currency check below, so the cache also keeps answers to
    // outdated input.
    if (addToCache)
        m_contactCache.addResultsFromUserInputContactSearchFor(
            result.foundContacts, result.searchStrings, result.contactDataSource, result.resultsAreComplete);
    if (result.foundContacts.isEmpty())
        return;
    const QString searchString = result.searchStrings.join(QLatin1String("; "));
    LOG_VERBOSE("[foundContacts count]=%d, searchStrings='%@', currentUserInputSearchString=%@",
        int(result.foundContacts.size()), searchString, m_currentUserInputSearchString);
    // Results of an outdated search stay in the cache only.
    if (QString::compare(searchString, m_currentUserInputSearchString, Qt::CaseInsensitive) != 0)
        return;
    LOG_VERBOSE("adding found Contacts to currentUserInputSearchResults");
    sortAndAddToCurrentUserInputSearchResults(result.foundContacts);
    postUserInputSearchResultsAvailable();
}

void ContactSearchController::postUserInputSearchResultsAvailable()
{
    LOG_VERBOSE("posting UserInputSearchResultsAvailableNotification");
    NotificationCenter::defaultCenter().post(kUserInputSearchResultsAvailableNotification);
}

// --- number search ------------------------------------------------------------------

bool ContactSearchController::lookupDisabledFor(const ContactDataSource* source) const
{
    UserDefaults& defaults = UserDefaults::standard();
    // EDS books count as address books here, so one key disables lookups in both.
    const bool addressBook = source == m_addressBookSource.get() || source == m_edsSource.get();
    if (addressBook && defaults.boolForKey(kDisableAddressBookLookup)) {
        LOG_VERBOSE("inbound caller macOS contacts lookup disabled via user defaults key %@",
            kDisableAddressBookLookup);
        return true;
    }
    if (source == m_ldapSource.get() && defaults.boolForKey(kDisableLDAPLookup)) {
        LOG_VERBOSE("inbound caller LDAP lookup disabled via user defaults key %@", kDisableLDAPLookup);
        return true;
    }
    return false;
}

// E.164 numbers have at most 15 digits; with dial prefixes, extensions and
// the odd carrier code a real caller number stays well below this. A longer
// one is no telephone number (a broken or hostile telephone system) and
// would only cost searches and cache space.
bool ContactSearchController::isImplausiblyLong(const QString& phoneNumber)
{
    // If N is kMaximumNumberDigits, a number with N digits and at most 2N characters passes; N + 1
    // digits, or more than 2N characters of any kind, is refused.
    qsizetype digits = 0;
    for (const QChar c : phoneNumber)
        digits += c.isDigit() ? 1 : 0;
    if (digits <= kMaximumNumberDigits && phoneNumber.size() <= 2 * kMaximumNumberDigits)
        return false;
    KVLog::logWithFormat("Not looking up the caller number %@: with %ld characters it is longer than any telephone "
                         "number (at most %ld digits)",
                         KVLoggedNumber{phoneNumber}, long(phoneNumber.size()), long(kMaximumNumberDigits));
    return true;
}

void ContactSearchController::searchForContactsWithPhoneNumber(
    const QString& phoneNumber, qint64 callID, QObject* connection)
{
    LOG_VERBOSE("aPhoneNumber=%@", KVLoggedNumber{phoneNumber});
    if (phoneNumber.isEmpty() || isImplausiblyLong(phoneNumber))
        return;
    // A new search for the call: nothing of it is announced yet.
    m_announcedPersons.remove(callID);
    m_announcedCalls.removeAll(callID);
    ContactList collected;
    const QList<std::shared_ptr<ContactDataSource>> sources = m_contactDataSources;
    for (const std::shared_ptr<ContactDataSource>& source : sources) {
        // A disabled source is neither read from the cache nor searched.
        if (lookupDisabledFor(source.get()))
            continue;
        const std::optional<ContactList> cached
            = m_contactCache.cachedContactsForPhoneNumberSearchString(phoneNumber, source.get());
        if (cached) {
            LOG_VERBOSE("found %d cached contacts from %@", int(cached->size()), source.get());
            collected.append(*cached);
        } else {
            LOG_VERBOSE("did not find cached contacts from %@, will trigger search", source.get());
            source->triggerSearchForContactsWithPhoneNumber(phoneNumber, callID, connection);
        }
    }
    LOG_VERBOSE("posting PhoneNumberSearchResultsAvailableNotification for %d cached contacts",
        int(collected.size()));
    // Posted even when nothing was cached: with an empty list postPhoneNumberSearchResults still
    // posts, so listeners always hear of the call.
    postPhoneNumberSearchResults(callID, connection, phoneNumber, collected);
}

void ContactSearchController::addResultsFromPhoneNumberSearch(
    const ContactSearchResult& result, qint64 callID, bool addToCache)
{
    LOG_VERBOSE("contactDataSource=%@, aDictionary=<%p>, addToCache=%@", result.contactDataSource,
        static_cast<const void*>(&result), yesNo(addToCache));
    // Caching happens before the empty check, so an empty answer is cached as well.
    if (addToCache)
        m_contactCache.addResultsFromPhoneNumberContactSearchFor(
            result.foundContacts, result.phoneNumber, result.contactDataSource, result.resultsAreComplete);
    // An empty late answer posts nothing.
    if (result.foundContacts.isEmpty())
        return;
    LOG_VERBOSE(
        "[foundContacts count]=%d, phoneNumber=%@", int(result.foundContacts.size()), result.phoneNumber);
    LOG_VERBOSE("posting PhoneNumberSearchResultsAvailableNotification for %d cached contacts from %@",
        int(result.foundContacts.size()), result.contactDataSource);
    postPhoneNumberSearchResults(callID, result.connection, result.phoneNumber, result.foundContacts);
}

// A person the call was announced with already is not announced again: a
// source's late answer that holds nothing else posts nothing.
void ContactSearchController::postPhoneNumberSearchResults(
    qint64 callID, QObject* connection, const QString& phoneNumber, const ContactList& contacts)
{
    const ContactList fresh = personsNewToCall(callID, contacts);
    // An empty input list goes through and posts an empty result; only a non-empty list reduced to
    // nothing is dropped.
    if (fresh.isEmpty() && !contacts.isEmpty()) {
        LOG_VERBOSE("every contact found was announced for the call already");
        return;
    }
    // The call ID goes into userInfo as a decimal string.
    const QVariantMap userInfo {
        { QStringLiteral("callID"), QString::number(callID) },
        { QStringLiteral("connection"), QVariant::fromValue(connection) },
        { QStringLiteral("phoneNumber"), phoneNumber },
        { QStringLiteral("foundContacts"), QVariant::fromValue(fresh) },
    };
    NotificationCenter::defaultCenter().post(
        kPhoneNumberSearchResultsAvailableNotification, nullptr, userInfo);
}

// --- result list ----------------------------------------------------------------------

ContactList ContactSearchController::sortedByCallLikeliness(ContactList contacts)
{
    // The order of compareByCallLikeliness(), with each contact's points and
    // case-folded name worked out once instead of at every comparison: a
    // one-letter search sorts tens of thousands of people.
    struct Keyed
    {
        qint32 likeliness;
        QString foldedName;
        ContactPtr contact;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(size_t(contacts.size()));
    for (ContactPtr& contact : contacts)
        keyed.push_back({ contact->callLikeliness(), contact->name().toCaseFolded(), std::move(contact) });
    // Example: likeliness 7 "Bob" comes before 3 "Al"; at equal likeliness "al" comes before
    // "bob"; fully equal keys keep their earlier order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        return a.likeliness != b.likeliness ? a.likeliness > b.likeliness : a.foldedName < b.foldedName;
    });
    for (qsizetype i = 0; i < contacts.size(); ++i) {
        contacts[i] = std::move(keyed[size_t(i)].contact);
        // Each contact's most likely number is selected once it is placed.
        contacts[i]->selectMostLikelyNumber();
    }
    return contacts;
}

void ContactSearchController::sortAndSetCurrentUserInputSearchResults(const ContactList& contacts)
{
    LOG_DISPLAY("anArray=%@", kvLazy([&contacts] { return describe(contacts); }));
    if (contacts.isEmpty()) {
        m_currentUserInputSearchResults.clear();
        return;
    }
    // The typed-input contact is kept out of collapsing and sorting, so it stays at row 0.
    ContactList rest = contacts.mid(1);
    collapseDuplicatePersons(rest);
    ContactList result { contacts.first() };
    result.append(sortedByCallLikeliness(rest));
    m_currentUserInputSearchResults = result;
}

void ContactSearchController::sortAndAddToCurrentUserInputSearchResults(const ContactList& contacts)
{
    LOG_DISPLAY("anArray=%@", kvLazy([&contacts] { return describe(contacts); }));
    if (contacts.isEmpty())
        return;
    if (m_currentUserInputSearchResults.isEmpty()) {
        sortAndSetCurrentUserInputSearchResults(contacts);
        return;
    }
    const int selected = m_searchResultsDisplayTable ? m_searchResultsDisplayTable->selectedRow() : -1;
    // The rows up to the selection keep their places; everything after it is re-sorted.
    const int fixedRows = std::clamp(selected + 1, 1, int(m_currentUserInputSearchResults.size()));
    // A person already listed keeps the row (with the better copy in it).
    ContactList combined = m_currentUserInputSearchResults;
    combined.append(contacts);
    // Collapsing keeps the earlier row and, when the newcomer's source ranks better, puts the
    // newcomer into that row; the rows after fixedRows are then re-sorted.
    collapseDuplicatePersons(combined);
    ContactList result = combined.first(fixedRows);
    result.append(sortedByCallLikeliness(combined.mid(fixedRows)));
    m_currentUserInputSearchResults = result;
}

// --- one person in two address books -----------------------------------------------------

QString ContactSearchController::personKey(const Contact& contact)
{
    // Only address-book contacts get a key, so other contacts are never merged and are always
    // announced.
    if (contact.sourceType() != ContactSourceAddressBook)
        return QString();
    return VCardParser::plainUid(contact.uid());
}

int ContactSearchController::rankOfSource(const Contact& contact) const
{
    const std::shared_ptr<ContactDataSource> source = contact.dataSource();
    if (!source)
        return std::numeric_limits<int>::max();
    const qsizetype order = m_contactDataSources.indexOf(source);
    // Lower is better. Example: priority 1 at list index 2 gives 1002; a source not in the list
    // gives priority × 1000 + 999; no source at all gives the largest int.
    return int(source->searchResultsPriority()) * 1000 + int(order >= 0 ? order : 999);
}

void ContactSearchController::collapseDuplicatePersons(ContactList& contacts) const
{
    QHash<QString, qsizetype> firstRow;
    firstRow.reserve(contacts.size());
    // row advances only past a kept entry; after a removal the same index holds the next contact.
    for (qsizetype row = 0; row < contacts.size();) {
        const QString key = contacts.at(row) ? personKey(*contacts.at(row)) : QString();
        const auto seen = key.isEmpty() ? firstRow.cend() : firstRow.constFind(key);
        if (key.isEmpty() || seen == firstRow.cend()) {
            if (!key.isEmpty())
                firstRow.insert(key, row);
            ++row;
            continue;
        }
        // Only a strictly better rank replaces the earlier copy; at equal rank the earlier one
        // stays.
        if (rankOfSource(*contacts.at(row)) < rankOfSource(*contacts.at(*seen)))
            contacts[*seen] = contacts.at(row);
        contacts.removeAt(row);
    }
}

ContactList ContactSearchController::personsNewToCall(qint64 callID, ContactList contacts)
{
    collapseDuplicatePersons(contacts);
    if (!m_announcedPersons.contains(callID)) {
        m_announcedCalls.append(callID);
        // Records are kept for the 16 most recent calls: the 17th new call drops the oldest one's
        // announced persons.
        if (m_announcedCalls.size() > kAnnouncedCallsKept)
            m_announcedPersons.remove(m_announcedCalls.takeFirst());
    }
    QHash<QString, int>& announced = m_announcedPersons[callID];
    ContactList fresh;
    for (const ContactPtr& contact : std::as_const(contacts)) {
        const QString key = contact ? personKey(*contact) : QString();
        if (!key.isEmpty()) {
            const int rank = rankOfSource(*contact);
            const auto earlier = announced.constFind(key);
            // A person announced before from an equal or better source is skipped; a copy from a
            // better source is announced again and its rank recorded.
            if (earlier != announced.cend() && *earlier <= rank)
                continue;
            announced.insert(key, rank);
        }
        fresh.append(contact);
    }
    return fresh;
}

ContactPtr ContactSearchController::currentUserInputSearchResultAtIndex(int index) const
{
    // An out-of-range index returns null.
    if (index < 0 || index >= m_currentUserInputSearchResults.size())
        return nullptr;
    return m_currentUserInputSearchResults.at(index);
}

// --- the completion table's data source ------------------------------------------------

int ContactSearchController::numberOfRowsInTableView() const
{
    const int count = currentUserInputSearchResultsCount();
    LOG_DISPLAY("returns %d", count);
    return count;
}

QString ContactSearchController::tableViewObjectValueForRow(int row) const
{
    LOG_DISPLAY(
        "rowIndex=%d, [currentUserInputSearchResults count]=%d", row, currentUserInputSearchResultsCount());
    const ContactPtr contact = currentUserInputSearchResultAtIndex(row);
    if (!contact)
        return QString();
    const QString description = contact->descriptionOfSelectedNumber();
    LOG_DISPLAY("descriptionOfSelectedNumber=%@", description);
    return description;
}

ContactPtr ContactSearchController::tableViewWillDisplayCellForRow(int row, bool* isSelectedRow) const
{
    const ContactPtr contact = currentUserInputSearchResultAtIndex(row);
    LOG_DISPLAY("theContact=%@", contact ? contact->description() : QString());
    if (isSelectedRow)
        *isSelectedRow = m_searchResultsDisplayTable && m_searchResultsDisplayTable->selectedRow() == row;
    return contact;
}

ContactPtr ContactSearchController::contactTableViewContactForRow(int row) const
{
    LOG_DISPLAY("rowIndex=%d", row);
    return currentUserInputSearchResultAtIndex(row);
}
