/*
 * TestContactSource is a ContactDataSource whose two background search hooks both go through one
 * search(). That method records the search label, notes the thread, can block until the test
 * releases it, and then returns either an abort or one contact named after the search. Its state
 * is guarded by one mutex and condition variable, because the base runs searches on another thread
 * while the test calls setHold, release and abortNext. RecordingController turns every result the
 * sources deliver into a Delivery, noting the thread it arrived on. It answers cache look-ups from
 * a table keyed by source, type and joined strings.
 */
#pragma once

// An in-process contact data source whose background search the test
// controls, and a controller that records what the sources deliver.

#include "contacts/ContactDataSource.h"
#include "contacts/ContactSearchControllerInterface.h"

#include "KVFoundation/KVMainThread.h"

#include <QHash>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

class TestContactSource : public ContactDataSource
{
public:
    // The connected flag starts as the opposite of requiresConnection, so a source that needs a
    // connection begins disconnected.
    TestContactSource(const QString& name, ContactSearchControllerInterface* controller, bool requiresConnection)
        : ContactDataSource(name, controller)
    {
        setDataSourceRequiresConnection(requiresConnection);
        setDataSourceConnected(!requiresConnection);
    }
    // destroyed is an optional counter owned by the test; it lets a test observe that the source
    // was deleted.
    ~TestContactSource() override
    {
        if (destroyed)
            ++*destroyed;
    }

    // With hold set, each background search waits for release().
    void setHold(bool hold)
    {
        std::lock_guard guard(m_lock);
        // notify_all wakes any search blocked in search(); clearing hold lets every waiting search
        // go on at once.
        m_hold = hold;
        m_condition.notify_all();
    }
    void release(int count = 1)
    {
        std::lock_guard guard(m_lock);
        // Releases accumulate, so release(2) before two held searches lets both through; each held
        // search uses up one.
        m_releases += count;
        m_condition.notify_all();
    }
    void abortNext()
    {
        std::lock_guard guard(m_lock);
        // The flag applies to the next search that passes the wait, of either kind, and is cleared
        // once used.
        m_abortNext = true;
    }
    // The strings of every background search that began, in order.
    QStringList searchesBegun() const
    {
        std::lock_guard guard(m_lock);
        return m_begun;
    }
    // Whether every background search ran off the main thread.
    bool searchesRanOffMainThread() const
    {
        std::lock_guard guard(m_lock);
        return m_offMainThread;
    }

    // These only count calls; no connection is made, so the test decides the outcome with
    // connectionEstablished or connectionNotEstablished.
    void connect() override { ++connectCalls; }
    void disconnect() override { ++disconnectCalls; }
    bool connectionParametersAreValid() const override { return true; }
    // Published for the tests.
    using ContactDataSource::connectionEstablished;
    using ContactDataSource::connectionNotEstablished;
    using ContactDataSource::setSearchDelay;

    int connectCalls = 0;
    int disconnectCalls = 0;
    std::atomic<int>* destroyed = nullptr;

protected:
    // The strings are joined with '+' into one label, e.g. {"ann", "lee"} becomes "ann+lee", which
    // the contact's name and the recorded delivery both carry.
    ContactSearchOutcome backgroundSearchForContactsMatchingStrings(const QStringList& strings) override
    {
        return search(strings.join(QLatin1Char('+')));
    }
    ContactSearchOutcome backgroundSearchForContactsWithPhoneNumber(const PhoneNumberSearch& request) override
    {
        return search(request.phoneNumber);
    }

private:
    // One contact named after the search, with a fax number the base removes.
    ContactSearchOutcome search(const QString& what)
    {
        std::unique_lock guard(m_lock);
        m_begun << what;
        // The flag only ever goes from true to false, so one search on the main thread makes it
        // false for good.
        m_offMainThread = m_offMainThread && !KVMainThread::isCurrent();
        // With hold off the wait passes at once; with hold on it needs an unused release.
        m_condition.wait(guard, [this] { return !m_hold || m_releases > 0; });
        // A release is used up only while hold is on; searches that pass with hold off leave the
        // count alone.
        if (m_hold)
            --m_releases;
        if (m_abortNext) {
            m_abortNext = false;
            return ContactSearchOutcome::abort();
        }
        // The second number is a work fax, "99"; tests can use foundNumbers to check that the base
        // removes it.
        ContactPtr contact = Contact::contactWithNameOrganisation(
            QLatin1String("found ") + what, QString(),
            {PhoneNumber(what, kNumberTypeWork), PhoneNumber(QStringLiteral("99"), kNumberTypeWorkFax)}, QString(),
            what, ContactSourceLDAP, handle());
        // Completeness depends on the label length: under 20 characters counts as complete, so
        // "ann" is complete and a 20-character label is reported incomplete.
        return ContactSearchOutcome::found({contact}, what.size() < 20);
    }

    mutable std::mutex m_lock;
    std::condition_variable m_condition;
    bool m_hold = false;
    int m_releases = 0;
    bool m_abortNext = false;
    bool m_offMainThread = true;
    QStringList m_begun;
};

// Records deliveries; answers cache look-ups from a table.
class RecordingController : public ContactSearchControllerInterface
{
public:
    struct Delivery
    {
        QString source;
        QString type;
        QString what; // the strings joined with "+", or the number
        qint64 callID = 0;
        bool addToCache = false;
        bool complete = true;
        QStringList foundNames;
        int foundNumbers = 0;
        bool onMainThread = false;
    };

    std::optional<ContactList> cachedContactsForSearchStrings(const QStringList& strings, const QString& type,
                                                              ContactDataSource* source) override
    {
        ++lookups;
        // The key is the source's unique name, the search type and the '+'-joined strings,
        // separated by '/', and it must match the keys a test puts in cached.
        const QString key = source->uniqueName() + QLatin1Char('/') + type + QLatin1Char('/')
            + strings.join(QLatin1Char('+'));
        if (cached.contains(key))
            return cached.value(key);
        return std::nullopt;
    }
    void addResultsFromUserInputSearch(const ContactSearchResult& result, bool addToCache) override
    {
        record(result, QString(kUserInputSearch), result.searchStrings.join(QLatin1Char('+')), 0, addToCache);
    }
    void addResultsFromPhoneNumberSearch(const ContactSearchResult& result, qint64 callID, bool addToCache) override
    {
        record(result, QString(kPhoneNumberSearch), result.phoneNumber, callID, addToCache);
    }

    QList<Delivery> deliveries;
    QHash<QString, ContactList> cached;
    int lookups = 0;
    std::function<void(const Delivery&)> onDelivery;

private:
    void record(const ContactSearchResult& result, const QString& type, const QString& what, qint64 callID,
                bool addToCache)
    {
        // onMainThread is sampled when the delivery arrives, so a test can check that results come
        // back on the main thread.
        Delivery d{result.contactDataSource->uniqueName(), type, what, callID, addToCache, result.resultsAreComplete,
                   {}, 0, KVMainThread::isCurrent()};
        for (const ContactPtr& c : result.foundContacts) {
            d.foundNames << c->name();
            d.foundNumbers += int(c->numbersCount());
        }
        deliveries << d;
        // The callback runs after the delivery is appended, so it already sees it in deliveries.
        if (onDelivery)
            onDelivery(d);
    }
};
