/*
 * Runs contact searches for one source, one at a time. Typed strings are checked against two
 * length limits, and short ones wait on a single-shot timer before they are queued. The queue loop
 * answers requests from the controller's cache until one needs the source. That request connects
 * first if needed, then runs on a search thread the source makes lazily. The outcome returns
 * through a blocking main-thread call to finishBackgroundSearch, which routes it to a completion.
 * The completion pops the queue, delivers to the controller and runs the loop again. Two
 * shared_ptr handles from create() keep abandonment and deletion on the main thread.
 */
#include "contacts/ContactDataSource.h"

#include "contacts/ContactSearchControllerInterface.h"
#include "contacts/ContactSearchThread.h"
#include "contacts/ContactsTraceKeys.h"

#include "KVFoundation/KVLog.h"
#include "KVFoundation/KVMainThread.h"
#include "KVFoundation/NotificationCenter.h"

#include <QTimer>

#include <algorithm>

namespace {

// Used both in log lines and in the case-insensitive check for repeated delayed text, so the
// separator decides what counts as the same input; for example ("ab","c") becomes "ab; c".
QString joined(const QStringList& strings)
{
    return strings.join(QLatin1String("; "));
}

// The joined strings, made only when a trace line is written.
auto lazyJoined(const QStringList& strings)
{
    // The lambda captures the list by reference, so the result must be consumed while that list
    // still exists; every caller passes it straight into a log call.
    return kvLazy([&strings] { return joined(strings); });
}

// Step-by-step lines of this file go under the kTraceSearchVerbose trace key; malformed requests
// and a drained queue are logged under other conditions.
template<typename... Args>
void logVerbose(const ContactDataSource* source, const char* method, const char* format, Args&&... args)
{
    KVLog::logSelf(KVLogCaller::self(source, method), true, KVLogCondition::traceKey(kTraceSearchVerbose), format,
                   std::forward<Args>(args)...);
}

// Chooses singular or plural wording; the joined text is built lazily only for two or more
// strings.
void logSearchStrings(const ContactDataSource* source, const char* method, const QStringList& strings)
{
    if (strings.isEmpty())
        logVerbose(source, method, "no search string");
    else if (strings.size() == 1)
        logVerbose(source, method, "search string='%@'", strings.first());
    else
        logVerbose(source, method, "search strings='%@'", lazyJoined(strings));
}

// The condensed form of a queued request, for log lines.
QString describeRequest(const ContactSearchRequest& request)
{
    // The connection appears only as an address; nothing is read from the object.
    return kvFormat("{searchType=%@; searchStrings=(%@); callID=%lld; connection=%p}", request.searchType,
                    joined(request.searchStrings), static_cast<long long>(request.callID),
                    static_cast<const void*>(request.connection));
}

} // namespace

// --- lifetime ------------------------------------------------------------------

ContactDataSource::ContactDataSource(const QString& uniqueName, ContactSearchControllerInterface* controller)
    : m_uniqueName(uniqueName)
    , m_controller(controller)
    , m_searchRequestDelayTimer(new QTimer(this))
{
    // Single-shot with restarts: a new start() replaces the pending expiry, so a burst of short
    // keystrokes yields one delayed search.
    m_searchRequestDelayTimer->setSingleShot(true);
    // The source is the connection's context object, so the connection ends with the source, which
    // also owns the timer as its Qt child.
    QObject::connect(m_searchRequestDelayTimer, &QTimer::timeout, this,
                     [this] { searchRequestDelayPeriodHasExpired(); });
}

ContactDataSource::~ContactDataSource()
{
    m_searchRequestDelayTimer->stop();
}

ContactSearchThread& ContactDataSource::searchThread()
{
    // Created on the first search only and named after the source, so a source that never searches
    // starts no thread.
    if (!m_searchThread)
        m_searchThread = std::make_unique<ContactSearchThread>(QStringLiteral("search ") + m_uniqueName);
    return *m_searchThread;
}

// Deletion always goes through the main thread's mailbox, also on the main
// thread itself: the last owner may let go inside a call of this very source
// (a controller that drops a source while it takes a result).
void ContactDataSource::deleteOnMainThread(ContactDataSource* source)
{
    // The delete runs after the current main-thread task has returned, even when the last
    // reference was dropped on a search thread.
    KVMainThread::post([source] { delete source; });
}

// The owner handle's deleter lands here with the retained reference it carried. While a search
// thread still holds a retainedSelf() copy, the object outlives its owner.
void ContactDataSource::ownerReleased(std::shared_ptr<ContactDataSource> retained)
{
    // abandon() touches the timer, the queue and the controller, so it runs on the main thread.
    // The reference is dropped only afterwards, so deletion cannot start before abandon() ends.
    auto release = [retained = std::move(retained)]() mutable {
        retained->abandon();
        retained.reset();
    };
    // On the main thread the source is abandoned before the owner's reset returns.
    if (KVMainThread::isCurrent())
        release();
    else
        KVMainThread::post(std::move(release));
}

void ContactDataSource::abandon()
{
    // Both triggers and the queue loop check this flag, and a search that finishes afterwards
    // drops its result.
    m_abandoned = true;
    m_searchRequestDelayTimer->stop();
    m_delayedSearchStringArray.clear();
    m_searchQueue.clear();
    // With a null controller, answerFromCache misses and both completions skip delivery.
    m_controller = nullptr;
}

QString ContactDataSource::description() const
{
    // metaObject() gives the most derived class name for a subclass that declares Q_OBJECT.
    return kvFormat("%s \"%@\" <%p>", metaObject()->className(), m_uniqueName, static_cast<const void*>(this));
}

bool ContactDataSource::searchRequestDelayTimerIsActive() const
{
    return m_searchRequestDelayTimer->isActive();
}

// --- defaults for subclasses ---------------------------------------------------

bool ContactDataSource::contactMatchesSearchString(const Contact&, const QString&) const
{
    // Base rule: no contact matches; subclasses supply their own.
    return false;
}

bool ContactDataSource::contactMatchesSearchStrings(const Contact&, const QStringList&) const
{
    return false;
}

bool ContactDataSource::connectionParametersAreValid() const
{
    // Base answer false: a connected source that does not override this reconnects before every
    // search (see connectBeforeSearching).
    return false;
}

PhoneNumberSearch ContactDataSource::phoneNumberSearchFor(const QString& phoneNumber, qint64 callID,
                                                          QObject* connection) const
{
    // The number fills the first and third fields unchanged. The connection is reduced to its
    // object name here on the main thread, or to an empty string when null.
    return PhoneNumberSearch{phoneNumber, callID, phoneNumber, connection ? connection->objectName() : QString()};
}

void ContactDataSource::connect()
{
}

// Called by the queue loop when the queue drains and keepsConnectionWhenIdle() is false.
void ContactDataSource::disconnect()
{
}

QString ContactDataSource::escapedSearchStringFrom(const QString& searchString) const
{
    // Unchanged by default, so the length limits in the string trigger measure the raw input.
    return searchString;
}

ContactSearchOutcome ContactDataSource::backgroundSearchForContactsMatchingStrings(const QStringList&)
{
    // An empty found list completes as a search with zero contacts, not as an abort.
    return ContactSearchOutcome::found({});
}

ContactSearchOutcome ContactDataSource::backgroundSearchForContactsWithPhoneNumber(const PhoneNumberSearch&)
{
    return ContactSearchOutcome::found({});
}

// --- triggers ------------------------------------------------------------------

void ContactDataSource::triggerSearchForContactsMatchingStrings(const QStringList& searchStrings)
{
    if (m_abandoned)
        return;
    logSearchStrings(this, __func__, searchStrings);
    // Lengths are taken after escaping, so escaping that adds characters can move a string past a
    // limit.
    QStringList escaped;
    qsizetype longest = 0;
    for (const QString& searchString : searchStrings) {
        escaped.append(escapedSearchStringFrom(searchString));
        longest = std::max(longest, escaped.last().size());
    }
    // With the defaults (minimum 1, immediate 3), an empty list or only empty strings stops here,
    // "ab" is delayed and "abc" runs at once. Only the longest string counts, so ("a","abcd") runs
    // at once.
    if (longest < qsizetype(m_minimumSearchLength)) {
        if (searchStrings.size() == 1)
            logVerbose(this, __func__, "search string '%@' is too short for searching", searchStrings.first());
        else if (searchStrings.size() > 1)
            logVerbose(this, __func__, "search strings '%@' are too short for searching", lazyJoined(searchStrings));
        // Returning here leaves any earlier delayed search pending.
        return;
    }
    if (longest < qsizetype(m_minimumImmediateSearchLength)) {
        // Nothing is queued yet; the escaped strings wait for the timer.
        delaySearchRequestForContactsMatchingStrings(escaped);
        return;
    }
    // A long enough string first cancels any delayed shorter one, so a later expiry cannot queue
    // stale text behind it.
    delaySearchRequestForContactsMatchingStrings(std::nullopt);
    enqueueSearchRequestForContactsMatchingStrings(escaped);
    runNextRequestFromSearchQueue();
}

void ContactDataSource::triggerSearchForContactsWithPhoneNumber(const QString& phoneNumber, qint64 callID,
                                                                QObject* connection)
{
    if (m_abandoned)
        return;
    // Number searches skip the length limits and the delay; they queue behind pending requests and
    // start when the running search ends.
    logVerbose(this, __func__, "aPhoneNumber=%@", phoneNumber);
    enqueueSearchRequestForContactsWithPhoneNumber(phoneNumber, callID, connection);
    runNextRequestFromSearchQueue();
}

// --- the delay for short strings -------------------------------------------------

void ContactDataSource::delaySearchRequestForContactsMatchingStrings(const std::optional<QStringList>& searchStrings)
{
    // nullopt means cancel: the stored strings are cleared and the timer stopped.
    if (!searchStrings) {
        logVerbose(this, __func__, "removing previous delayedSearchStringArray='%@'", lazyJoined(m_delayedSearchStringArray));
        m_delayedSearchStringArray.clear();
        m_searchRequestDelayTimer->stop();
        return;
    }
    logVerbose(this, __func__, "aSearchStringArray='%@', previous delayedSearchStringArray='%@'", lazyJoined(*searchStrings),
               lazyJoined(m_delayedSearchStringArray));
    // The same text in another letter case keeps the running timer.
    if (!m_delayedSearchStringArray.isEmpty() && m_searchRequestDelayTimer->isActive()
        && QString::compare(joined(m_delayedSearchStringArray), joined(*searchStrings), Qt::CaseInsensitive) == 0)
        return;
    // A different text replaces the stored one and restarts the full delay. "ab" then "AB" within
    // the delay keeps the first timer and "ab"; "ab" then "ac" restarts it.
    m_delayedSearchStringArray = *searchStrings;
    logVerbose(this, __func__, "new delayedSearchStringArray=%@", lazyJoined(m_delayedSearchStringArray));
    m_searchRequestDelayTimer->stop();
    logVerbose(this, __func__, "start searchRequestDelayTimer (%.0f ms)", m_searchDelay * 1000);
    // Seconds become whole milliseconds: 0.25 gives 250 ms. A negative delay is clamped to 0.
    m_searchRequestDelayTimer->start(std::max(0, int(m_searchDelay * 1000)));
}

void ContactDataSource::searchRequestDelayPeriodHasExpired()
{
    // Copied first, because the cancel below clears the member.
    const QStringList delayed = m_delayedSearchStringArray;
    enqueueSearchRequestForContactsMatchingStrings(delayed);
    delaySearchRequestForContactsMatchingStrings(std::nullopt);
    runNextRequestFromSearchQueue();
}

// --- the queue -------------------------------------------------------------------

void ContactDataSource::enqueueSearchRequestForContactsMatchingStrings(const QStringList& searchStrings)
{
    // User-input requests carry call ID 0 and no connection; validateRequest requires a connection
    // only for number searches.
    m_searchQueue.append(ContactSearchRequest{QString(kUserInputSearch), searchStrings, 0, nullptr});
    logVerbose(this, __func__, "enqueued search request '%@', [searchQueue count]=%d", lazyJoined(searchStrings),
               int(m_searchQueue.size()));
}

void ContactDataSource::enqueueSearchRequestForContactsWithPhoneNumber(const QString& phoneNumber, qint64 callID,
                                                                       QObject* connection)
{
    // The number is stored as the single search string; the loop and the completions read it back
    // with first().
    m_searchQueue.append(ContactSearchRequest{QString(kPhoneNumberSearch), QStringList{phoneNumber}, callID, connection});
    logVerbose(this, __func__, "enqueued search request \"%@\", [searchQueue count]=%d",
               kvLazy([this] { return describeRequest(m_searchQueue.last()); }), int(m_searchQueue.size()));
}

// Checked in order and the first failure wins: no strings, no type, an unknown type, then a number
// search without a connection.
bool ContactDataSource::validateRequest(const ContactSearchRequest& request) const
{
    const char* problem = nullptr;
    if (request.searchStrings.isEmpty())
        problem = "enqueued search request does not contain any search strings, aborting";
    else if (request.searchType.isEmpty())
        problem = "enqueued search request does not contain a search type, aborting";
    else if (request.searchType != kUserInputSearch && request.searchType != kPhoneNumberSearch)
        problem = "enqueued search request contains an invalid search type (%@), aborting";
    else if (request.searchType == kPhoneNumberSearch && !request.connection)
        problem = "enqueued PhoneNumberSearch request does not contain a connection, aborting";
    if (!problem)
        return true;
    // The problem text is the format; the type is passed for the one message that has a
    // placeholder.
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceSearch), problem, request.searchType);
    return false;
}

void ContactDataSource::runNextRequestFromSearchQueue()
{
    // Requests answered from the cache are served in this loop; the first one
    // that needs the source starts its search and ends it.
    while (!m_abandoned) {
        // Only one search runs at a time; its completion calls this loop again.
        if (m_activeSearchInProgress) {
            logVerbose(this, __func__, "search in progress, not running new search request");
            return;
        }
        if (m_searchQueue.isEmpty()) {
            logVerbose(this, __func__, "search queue is empty, not running new search request");
            // A drained queue lets a connection-based source disconnect unless the subclass keeps
            // the connection.
            if (m_dataSourceRequiresConnection && !keepsConnectionWhenIdle()) {
                logVerbose(this, __func__, "disconnecting");
                disconnect();
            }
            return;
        }
        // A copy, since removal and cache delivery change the queue.
        const ContactSearchRequest request = m_searchQueue.first();
        // A malformed request is dropped; the ones behind it are still served.
        if (!validateRequest(request)) {
            removeTopElementFromSearchQueue();
            continue;
        }
        // A hit pops the request and delivers it, then the loop serves the next one.
        if (answerFromCache(request))
            continue;
        if (request.searchType == kUserInputSearch)
            startSearchForContactsMatchingStrings(request.searchStrings);
        else
            startSearchForContactsWithPhoneNumber(request.searchStrings.first(), request.callID, request.connection);
        // The request stays first in the queue while its search or connect is pending; the
        // completions remove it.
        return;
    }
}

bool ContactDataSource::answerFromCache(const ContactSearchRequest& request)
{
    // Without a controller there is no cache, so each request goes to the source.
    if (!m_controller)
        return false;
    const std::optional<ContactList> cached
        = m_controller->cachedContactsForSearchStrings(request.searchStrings, request.searchType, this);
    // An empty cached list is treated as a miss, and the source is searched.
    if (!cached || cached->isEmpty())
        return false;
    // Popped before delivery, so a controller that triggers another search from inside the add
    // call finds this request already gone.
    removeTopElementFromSearchQueue();
    ContactSearchResult result;
    result.contactDataSource = this;
    result.foundContacts = *cached;
    if (request.searchType == kUserInputSearch) {
        result.searchStrings = request.searchStrings;
        // Passes false here, where the completions pass true after a real search.
        m_controller->addResultsFromUserInputSearch(result, false);
    } else {
        result.phoneNumber = request.searchStrings.first();
        result.connection = request.connection;
        m_controller->addResultsFromPhoneNumberSearch(result, request.callID, false);
    }
    return true;
}

void ContactDataSource::removeTopElementFromSearchQueue()
{
    // Tolerates an empty queue.
    if (!m_searchQueue.isEmpty())
        m_searchQueue.removeFirst();
    if (m_searchQueue.isEmpty())
        KVLog::logSelf(KV_SELF, true, KVLogCondition::always(), "search queue is empty!");
    logVerbose(this, __func__, "[searchQueue count]=%d", int(m_searchQueue.size()));
}

// --- starting a search -----------------------------------------------------------

bool ContactDataSource::connectBeforeSearching()
{
    // Sources that need no connection search at once.
    if (!m_dataSourceRequiresConnection)
        return true;
    if (m_dataSourceConnected) {
        // A connection whose parameters no longer hold falls through to a reconnect.
        if (connectionParametersAreValid())
            return true;
        logVerbose(this, __func__, "data source connection parameters no longer valid");
    } else if (m_dataSourceConnecting) {
        logVerbose(this, __func__, "data source not connected but connecting");
        // A connect is already under way; its outcome either resumes the queue or clears it.
        return false;
    } else {
        logVerbose(this, __func__, "data source not connected");
    }
    // The request stays first in the queue; connectionEstablished() runs it.
    m_dataSourceConnecting = true;
    connect();
    return false;
}

void ContactDataSource::startSearchForContactsMatchingStrings(const QStringList& searchStrings)
{
    logSearchStrings(this, __func__, searchStrings);
    if (!connectBeforeSearching())
        return;
    // Posted only after the connection check has passed.
    NotificationCenter::defaultCenter().post(QLatin1String(kUserInputSearchStartedNotification), this);
    runInBackground(ContactSearchRequest{QString(kUserInputSearch), searchStrings, 0, nullptr});
}

void ContactDataSource::startSearchForContactsWithPhoneNumber(const QString& phoneNumber, qint64 callID,
                                                              QObject* connection)
{
    logVerbose(this, __func__, "aPhoneNumber=%@", phoneNumber);
    if (!connectBeforeSearching())
        return;
    runInBackground(ContactSearchRequest{QString(kPhoneNumberSearch), QStringList{phoneNumber}, callID, connection});
}

// The search runs on the source's search thread, holding a strong reference
// to the source, and is given values only (the request stays on the main thread).
// It hands the outcome to the main thread and waits until the main thread has
// taken it.
void ContactDataSource::runInBackground(const ContactSearchRequest& request)
{
    // Without a retained reference, nothing runs and m_activeSearchInProgress stays false, so the
    // request stays queued.
    std::shared_ptr<ContactDataSource> self = retainedSelf();
    if (!self) {
        KVLog::logSelf(KV_SELF, true, KVLogCondition::always(), "source is not owned, search not started");
        return;
    }
    // Set before posting, so the loop cannot start a second search while this one runs.
    m_activeSearchInProgress = true;
    // Kept so finishBackgroundSearch knows which request the outcome answers; the lambda gets only
    // copies.
    m_runningRequest = request;
    const bool userInput = request.searchType == kUserInputSearch;
    const QStringList searchStrings = request.searchStrings;
    // The connection object is read here on the main thread, before the search thread gets the
    // value.
    const PhoneNumberSearch numberSearch = userInput
        ? PhoneNumberSearch{}
        : phoneNumberSearchFor(request.searchStrings.first(), request.callID, request.connection);
    searchThread().post([self = std::move(self), userInput, searchStrings, numberSearch]() mutable {
        const ContactSearchOutcome outcome = userInput ? self->backgroundSearchForContactsMatchingStrings(searchStrings)
                                                       : self->backgroundSearchForContactsWithPhoneNumber(numberSearch);
        // Blocks the search thread until finishBackgroundSearch returns. Capturing self and
        // outcome by reference works because both outlive the call, and later jobs on this thread
        // wait.
        KVMainThread::invokeAndWait([&self, &outcome] { self->finishBackgroundSearch(outcome); });
        // The last reference may go here; the object is then deleted on the main thread.
        self.reset();
    });
}

void ContactDataSource::runOnSearchThread(std::function<void(ContactDataSource* self)> work)
{
    std::shared_ptr<ContactDataSource> self = retainedSelf();
    if (!self)
        return;
    // Uses the same thread as searches, so this work runs in order with them.
    searchThread().post([self = std::move(self), work = std::move(work)]() mutable {
        work(self.get());
        self.reset();
    });
}

void ContactDataSource::finishBackgroundSearch(const ContactSearchOutcome& outcome)
{
    // Copied and cleared before dispatch, because a completion may start the next search, which
    // sets m_runningRequest again.
    const ContactSearchRequest request = m_runningRequest;
    m_runningRequest = ContactSearchRequest();
    const bool userInput = request.searchType == kUserInputSearch;
    // After abandonment nothing is delivered and the queue is untouched; only the running flag is
    // reset.
    if (m_abandoned) {
        logVerbose(this, __func__, "the source was released, dropping the result for '%@'",
                   lazyJoined(request.searchStrings));
        m_activeSearchInProgress = false;
    } else if (outcome.aborted) {
        searchAborted();
    } else {
        ContactSearchResult result;
        result.contactDataSource = this;
        result.foundContacts = outcome.foundContacts;
        result.resultsAreComplete = outcome.resultsAreComplete;
        if (userInput) {
            result.searchStrings = request.searchStrings;
            searchForContactsMatchingStringsCompleted(result);
        } else {
            result.phoneNumber = request.searchStrings.first();
            result.connection = request.connection;
            searchForContactsWithPhoneNumberCompleted(result, request.callID);
        }
    }
    // Posted for user-input searches that were abandoned or aborted as well.
    if (userInput)
        NotificationCenter::defaultCenter().post(QLatin1String(kUserInputSearchEndedNotification), this);
}

// --- connection outcome ----------------------------------------------------------

void ContactDataSource::connectionEstablished()
{
    logVerbose(this, __func__, "(ContactDataSource)");
    // Clears the error flag and resumes the queue, whose first request connectBeforeSearching left
    // waiting.
    m_dataSourceConnected = true;
    m_dataSourceConnecting = false;
    m_connectionErrorHasBeenReported = false;
    runNextRequestFromSearchQueue();
}

void ContactDataSource::connectionNotEstablished()
{
    logVerbose(this, __func__, "(ContactDataSource)");
    m_dataSourceConnected = false;
    m_dataSourceConnecting = false;
    m_connectionErrorHasBeenReported = true;
    logVerbose(this, __func__, "removing all search queue elements");
    // Every waiting request is dropped; the delay timer is left as it is.
    m_searchQueue.clear();
}

// --- completion ------------------------------------------------------------------

void ContactDataSource::searchForContactsMatchingStringsCompleted(const ContactSearchResult& result)
{
    // The first entry is the request this search answered, as the loop leaves it there while the
    // search runs.
    removeTopElementFromSearchQueue();
    ContactSearchResult delivered = result;
    // Fax numbers are removed from each non-null contact before the controller sees the list.
    for (const ContactPtr& contact : std::as_const(delivered.foundContacts)) {
        if (contact)
            contact->removeFaxNumbers();
    }
    const int count = int(delivered.foundContacts.size());
    logVerbose(this, __func__, "data source: %@, found %d contact%@ for '%@' (search is %@complete)", this, count,
               count == 1 ? "" : "s", lazyJoined(delivered.searchStrings), delivered.resultsAreComplete ? "" : "not ");
    if (m_controller)
        m_controller->addResultsFromUserInputSearch(delivered, true);
    // Cleared after delivery, then the next request runs.
    m_activeSearchInProgress = false;
    runNextRequestFromSearchQueue();
}

void ContactDataSource::searchForContactsWithPhoneNumberCompleted(const ContactSearchResult& result, qint64 callID)
{
    logVerbose(this, __func__, "dataSource = %@", this);
    // Removes the number request this search answered, which stayed first in the queue while it
    // ran.
    removeTopElementFromSearchQueue();
    ContactSearchResult delivered = result;
    for (const ContactPtr& contact : std::as_const(delivered.foundContacts)) {
        if (contact)
            contact->removeFaxNumbers();
    }
    const int count = int(delivered.foundContacts.size());
    logVerbose(this, __func__, "data source: %@, found %d contact%@ for %@ from %@ (search is %@complete)", this, count,
               count == 1 ? "" : "s", delivered.phoneNumber, static_cast<const void*>(delivered.connection),
               delivered.resultsAreComplete ? "" : "not ");
    if (m_controller)
        m_controller->addResultsFromPhoneNumberSearch(delivered, callID, true);
    m_activeSearchInProgress = false;
    runNextRequestFromSearchQueue();
}

void ContactDataSource::searchAborted()
{
    logVerbose(this, __func__, " (ContactDataSource)");
    // Only the flag is cleared. The request stays first and the queue does not advance here; the
    // next trigger or connection outcome that runs the loop searches it again.
    m_activeSearchInProgress = false;
}
