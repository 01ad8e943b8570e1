/*
 * Runs the desktop's Evolution Data Server books (EDSAddressBooks) as a contact source.
 * createConnecting marks the source connecting and starts the books. Their callbacks come in on
 * the service thread and are reposted to the main thread through the weak handle, so a source
 * destroyed meanwhile is skipped. booksReady sets m_ready and completes a pending connect;
 * booksUnavailable keeps the first reason, fails the connection and emits unavailable. connect()
 * answers later from these states. Searches build EDSQuery queries, convert records with
 * ContactDataSourceAB::contactFromRecord and match with the same rule as that source.
 */
#include "contacts/ContactDataSourceEDS.h"

#include "contacts/CallerNumberSearch.h"
#include "contacts/ContactDataSourceAB.h"
#include "contacts/ContactsTraceKeys.h"
#include "contacts/EDSAddressBooks.h"
#include "contacts/EDSQuery.h"

#include "KVFoundation/KVLog.h"
#include "KVFoundation/KVMainThread.h"

#include <algorithm>

namespace {

QString joinedStrings(const QStringList& strings)
{
    return strings.join(QLatin1String("; "));
}

// Runs the function on the main thread if the source is still owned then.
template<typename Function>
void onMainThread(const std::weak_ptr<ContactDataSource>& handle, Function function)
{
    // The handle is locked only when the task runs, so a source destroyed before then is skipped.
    // The static_cast relies on every caller here passing this source's own handle.
    KVMainThread::post([handle, function = std::move(function)]() mutable {
        if (const std::shared_ptr<ContactDataSource> source = handle.lock())
            function(static_cast<ContactDataSourceEDS*>(source.get()));
    });
}

} // namespace

std::shared_ptr<ContactDataSourceEDS> ContactDataSourceEDS::createConnecting(ContactSearchControllerInterface* controller)
{
    auto source = create<ContactDataSourceEDS>(controller);
    // The source is marked connecting before the books start, so the later ready callback sees
    // dataSourceConnecting() and completes the connection.
    source->setDataSourceConnecting(true);
    source->startBooks();
    return source;
}

ContactDataSourceEDS::ContactDataSourceEDS(ContactSearchControllerInterface* controller)
    : ContactDataSource(kUniqueName, controller)
{
    // Priority 1, the same as the vCard-folder source.
    setSearchResultsPriority(1);
}

ContactDataSourceEDS::~ContactDataSourceEDS()
{
    // First, while the whole object exists: the service thread may still be
    // calling back.
    m_books.reset();
}

// The callbacks arrive on the service thread and move to the main thread.
void ContactDataSourceEDS::startBooks()
{
    // Repeated connect() calls before any answer therefore never open a second set of books.
    if (m_books)
        return;
    const std::weak_ptr<ContactDataSource> source = handle();
    EDSAddressBooks::Callbacks callbacks;
    callbacks.ready = [source] { onMainThread(source, [](ContactDataSourceEDS* self) { self->booksReady(); }); };
    callbacks.unavailable = [source](const QString& reason) {
        onMainThread(source, [reason](ContactDataSourceEDS* self) { self->booksUnavailable(reason); });
    };
    callbacks.changed = [this, source] {
        // Many changes in a row (an import, a sync) make one hand-over.
        if (m_changeQueued.exchange(true))
            return;
        onMainThread(source, [](ContactDataSourceEDS* self) {
            // The flag is cleared before emitting, so a change arriving during or after the emit
            // posts a new hand-over instead of being lost.
            self->m_changeQueued = false;
            Q_EMIT self->contactsChanged();
        });
    };
    m_books = std::make_unique<EDSAddressBooks>(std::move(callbacks));
    m_books->start();
}

void ContactDataSourceEDS::booksReady()
{
    // m_ready stays true. The connection is completed here only if the base is still connecting;
    // otherwise a later connect() answers from m_ready.
    m_ready = true;
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceSearchVerbose), "address books: %@",
        addressBookNames().join(QLatin1String(", ")));
    if (dataSourceConnecting())
        connectionEstablished();
}

void ContactDataSourceEDS::booksUnavailable(const QString& reason)
{
    // Only the first reason is kept, so repeated failures neither log nor emit again.
    if (!m_unavailableReason.isEmpty())
        return;
    m_unavailableReason = reason;
    KVLog::logWithFormat("The desktop's address books (Evolution Data Server) are not searched: %@", reason);
    connectionNotEstablished();
    Q_EMIT unavailable(reason);
}

void ContactDataSourceEDS::connect()
{
    // Answered later, never from inside the base's own request.
    if (m_ready)
        onMainThread(handle(), [](ContactDataSourceEDS* self) { self->connectionEstablished(); });
    else if (!m_unavailableReason.isEmpty())
        onMainThread(handle(), [](ContactDataSourceEDS* self) { self->connectionNotEstablished(); });
    else
        startBooks();
}

bool ContactDataSourceEDS::contactMatchesSearchString(const Contact& contact, const QString& searchString) const
{
    return ContactDataSourceAB::personMatchesSearchString(contact, searchString);
}

bool ContactDataSourceEDS::contactMatchesSearchStrings(const Contact& contact, const QStringList& searchStrings) const
{
    return ContactDataSourceAB::personMatchesSearchStrings(contact, searchStrings);
}

QStringList ContactDataSourceEDS::addressBookNames() const
{
    // Before startBooks runs, or once the destructor has reset the books, the list is empty.
    return m_books ? m_books->openBookNames() : QStringList();
}

ContactList ContactDataSourceEDS::contactsFromQuery(const QByteArray& query) const
{
    ContactList contacts;
    // Without books, every search returns an empty list.
    if (!m_books)
        return contacts;
    const QList<VCardRecord> records = m_books->contactsMatching(query);
    contacts.reserve(records.size());
    for (const VCardRecord& record : records)
        contacts.append(ContactDataSourceAB::contactFromRecord(record, handle()));
    return contacts;
}

ContactList ContactDataSourceEDS::contactsWithNumberSuffix(const QString& digits) const
{
    // The query applies the suffix rule of the vCard folders; the contact's
    // own check also marks the number that matched.
    const QString suffix = PhoneNumber(digits, QString()).digitsOnlyNumber();
    ContactList found;
    for (const ContactPtr& contact : contactsFromQuery(EDSQuery::phoneNumberEndingWith(suffix))) {
        // The query's candidates are rechecked, and this check also marks the number that matched.
        if (contact->findNumberWithSuffix(suffix))
            found.append(contact);
    }
    return found;
}

ContactList ContactDataSourceEDS::contactsForPersonsMatchingStrings(const QStringList& searchStrings) const
{
    const ContactList all = contactsFromQuery(EDSQuery::everyWordIn(searchStrings));
    ContactList contacts;
    // For example, 4 found with 1 lacking numbers returns 3 and traces 1 discarded.
    std::copy_if(all.begin(), all.end(), std::back_inserter(contacts),
        [](const ContactPtr& contact) { return contact->numbersCount() > 0; });
    if (contacts.size() < all.size())
        KVLog::logForTraceKey(kTraceSearchVerbose,
            "Found %lu contacts, discarded %lu of them because they do not have a phone number", qint64(all.size()),
            qint64(all.size() - contacts.size()));
    return contacts;
}

ContactList ContactDataSourceEDS::contactsFromGroupWithName(const QString& name) const
{
    // Groups here are the books' categories. stable_sort keeps the query order among contacts with
    // equal names.
    ContactList members = contactsFromQuery(EDSQuery::inCategory(name));
    std::stable_sort(members.begin(), members.end(),
        [](const ContactPtr& a, const ContactPtr& b) { return a->compareByName(*b) < 0; });
    return members;
}

ContactSearchOutcome ContactDataSourceEDS::backgroundSearchForContactsMatchingStrings(const QStringList& searchStrings)
{
    // Always reported as found. Unlike the vCard source, no debugging delay is applied.
    const ContactList contacts = contactsForPersonsMatchingStrings(searchStrings);
    KVLog::logForTraceKey(kTraceSearch, "Evolution Data Server search for '%@' returned %d contacts",
        joinedStrings(searchStrings), int(contacts.size()));
    return ContactSearchOutcome::found(contacts);
}

PhoneNumberSearch ContactDataSourceEDS::phoneNumberSearchFor(
    const QString& phoneNumber, qint64 callID, QObject* connection) const
{
    return callerNumberSearchWithoutPrefixes(phoneNumber, callID, connection);
}

ContactSearchOutcome ContactDataSourceEDS::backgroundSearchForContactsWithPhoneNumber(const PhoneNumberSearch& search)
{
    // The AB helper only traces the search and returns searchNumber, which was stripped of
    // prefixes when phoneNumberSearchFor built it.
    const QString withoutPrefixes = ContactDataSourceAB::numberWithoutPrefixes(search);
    const ContactList contacts = contactsWithNumberSuffix(withoutPrefixes);
    KVLog::logForTraceKey(kTraceSearch, "Evolution Data Server search for %@ returned %d contacts", withoutPrefixes,
        int(contacts.size()));
    return ContactSearchOutcome::found(contacts);
}
