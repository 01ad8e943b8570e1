#pragma once

// The base of every place in which contacts are searched (the address book,
// an LDAP directory). A source keeps a queue of search requests and runs them
// one at a time: short typed strings wait for a short delay, a source that
// needs a server connects before it searches, each search runs on the
// source's own search thread, and the result is handed to the main thread
// (KVMainThread), where it goes to the contact search controller.
//
// Ownership: sources are made with ContactDataSource::create<T>(...) and owned
// through the returned std::shared_ptr. A running search keeps its source
// alive; when the last owner lets go, the source is abandoned (its timer and
// queue are dropped, the result of a running search is discarded) and the
// object is deleted later on the main thread, once no search thread holds it.
// The controller may therefore let go of a source while it takes its result.
//
// Threads: everything runs on the main thread except the two background*
// operations, which run on a search thread and must touch only what the
// subclass guards itself (the queue, the timer, the cache and the controller
// are main-thread state). What a search is given and what it answers are
// values; the call's connection is read on the main thread
// (phoneNumberSearchFor) and never reaches the search thread.

#include "contacts/ContactSearch.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

class ContactSearchControllerInterface;
class ContactSearchThread;
class QTimer;

class ContactDataSource : public QObject
{
    Q_OBJECT

public:
    // Object = the source, no user info; posted on the main thread when a
    // user-input search is handed to its background thread.
    static constexpr const char* kUserInputSearchStartedNotification = "UserInputSearchStartedNotification";
    // Object = the source, no user info; posted on the main thread once the
    // result of a user-input search has been taken (also after an aborted one).
    static constexpr const char* kUserInputSearchEndedNotification = "UserInputSearchEndedNotification";

    // Makes a source on the main thread, owned by the returned handle.
    template<typename T, typename... Args>
    static std::shared_ptr<T> create(Args&&... args)
    {
        static_assert(std::is_base_of_v<ContactDataSource, T>);
        T* source = new T(std::forward<Args>(args)...);
        std::shared_ptr<ContactDataSource> retained(static_cast<ContactDataSource*>(source), &deleteOnMainThread);
        source->m_retained = retained;
        std::shared_ptr<T> owner(source, OwnerRelease{std::move(retained)});
        source->m_owner = std::static_pointer_cast<ContactDataSource>(owner);
        return owner;
    }

    ~ContactDataSource() override;

    const QString& uniqueName() const { return m_uniqueName; }
    ContactSearchControllerInterface* controller() const { return m_controller; }
    void setSearchController(ContactSearchControllerInterface* controller) { m_controller = controller; }
    quint32 searchResultsPriority() const { return m_searchResultsPriority; }
    // Class name, the unique name in double quotes, the address in angle brackets.
    QString description() const;
    // What contacts keep as their source (Contact::setDataSource); safe to
    // copy on any thread.
    std::weak_ptr<ContactDataSource> handle() const { return m_owner; }

    // --- called by the controller (main thread) -----------------------------
    void triggerSearchForContactsMatchingStrings(const QStringList& searchStrings);
    void triggerSearchForContactsWithPhoneNumber(const QString& phoneNumber, qint64 callID, QObject* connection);

    // --- matching rule of the source, used by the cache (main thread) -------
    virtual bool contactMatchesSearchString(const Contact& contact, const QString& searchString) const;
    virtual bool contactMatchesSearchStrings(const Contact& contact, const QStringList& searchStrings) const;

    // --- connection (main thread) -------------------------------------------
    // Whether the settings the connection was made with still hold.
    virtual bool connectionParametersAreValid() const;
    // Report the outcome of connect() with connectionEstablished() or
    // connectionNotEstablished() on the main thread.
    using QObject::connect;
    virtual void connect();
    virtual void disconnect();

    // --- state --------------------------------------------------------------
    quint32 minimumSearchLength() const { return m_minimumSearchLength; }
    quint32 minimumImmediateSearchLength() const { return m_minimumImmediateSearchLength; }
    double searchDelay() const { return m_searchDelay; }
    const QStringList& delayedSearchStringArray() const { return m_delayedSearchStringArray; }
    bool searchRequestDelayTimerIsActive() const;
    bool dataSourceRequiresConnection() const { return m_dataSourceRequiresConnection; }
    bool dataSourceConnected() const { return m_dataSourceConnected; }
    bool dataSourceConnecting() const { return m_dataSourceConnecting; }
    bool activeSearchInProgress() const { return m_activeSearchInProgress; }
    bool connectionErrorHasBeenReported() const { return m_connectionErrorHasBeenReported; }
    const QList<ContactSearchRequest>& searchQueue() const { return m_searchQueue; }
    // The owner has let go (a search was still running).
    bool isAbandoned() const { return m_abandoned; }

protected:
    ContactDataSource(const QString& uniqueName, ContactSearchControllerInterface* controller);

    void setMinimumSearchLength(quint32 length) { m_minimumSearchLength = length; }
    void setMinimumImmediateSearchLength(quint32 length) { m_minimumImmediateSearchLength = length; }
    void setSearchDelay(double seconds) { m_searchDelay = seconds; }
    void setDataSourceRequiresConnection(bool required) { m_dataSourceRequiresConnection = required; }
    void setDataSourceConnected(bool connected) { m_dataSourceConnected = connected; }
    void setDataSourceConnecting(bool connecting) { m_dataSourceConnecting = connecting; }
    void setSearchResultsPriority(quint32 priority) { m_searchResultsPriority = priority; }

    // A strong reference for work of the subclass on another thread (a
    // connect): keeps the object alive until that work lets go.
    std::shared_ptr<ContactDataSource> retainedSelf() const { return m_retained.lock(); }
    // Runs work of the source (a connect) on its search thread, after the
    // work posted there before, holding the source until it has run.
    void runOnSearchThread(std::function<void(ContactDataSource* self)> work);

    // Main thread: what the background search for a caller's number is
    // given [the number as it stands, the connection's object name].
    virtual PhoneNumberSearch phoneNumberSearchFor(const QString& phoneNumber, qint64 callID, QObject* connection) const;

    // Whether the connection stays up when the queue runs empty [no: the
    // source disconnects then].
    virtual bool keepsConnectionWhenIdle() const { return false; }

    // The string as the source's query language needs it [unchanged].
    virtual QString escapedSearchStringFrom(const QString& searchString) const;

    // Run on the search thread; answer the contacts found or
    // ContactSearchOutcome::abort() [nothing found].
    virtual ContactSearchOutcome backgroundSearchForContactsMatchingStrings(const QStringList& searchStrings);
    virtual ContactSearchOutcome backgroundSearchForContactsWithPhoneNumber(const PhoneNumberSearch& search);

    // --- internal steps (main thread) ---------------------------------------
    // Without strings: cancel the delayed search.
    void delaySearchRequestForContactsMatchingStrings(const std::optional<QStringList>& searchStrings);
    void searchRequestDelayPeriodHasExpired();
    void enqueueSearchRequestForContactsMatchingStrings(const QStringList& searchStrings);
    void enqueueSearchRequestForContactsWithPhoneNumber(const QString& phoneNumber, qint64 callID,
                                                        QObject* connection);
    void runNextRequestFromSearchQueue();
    void startSearchForContactsMatchingStrings(const QStringList& searchStrings);
    void startSearchForContactsWithPhoneNumber(const QString& phoneNumber, qint64 callID, QObject* connection);
    void removeTopElementFromSearchQueue();
    // Called by the subclass when connect() succeeded or failed.
    virtual void connectionEstablished();
    virtual void connectionNotEstablished();
    // The completions of the two kinds of search, and an aborted search
    // (which leaves its request in the queue).
    void searchForContactsMatchingStringsCompleted(const ContactSearchResult& result);
    void searchForContactsWithPhoneNumberCompleted(const ContactSearchResult& result, qint64 callID);
    virtual void searchAborted();

private:
    struct OwnerRelease
    {
        std::shared_ptr<ContactDataSource> retained;
        void operator()(ContactDataSource*) { ownerReleased(std::move(retained)); }
    };
    static void deleteOnMainThread(ContactDataSource* source);
    static void ownerReleased(std::shared_ptr<ContactDataSource> retained);
    void abandon();

    bool validateRequest(const ContactSearchRequest& request) const;
    bool answerFromCache(const ContactSearchRequest& request);
    bool connectBeforeSearching();
    void runInBackground(const ContactSearchRequest& request);
    void finishBackgroundSearch(const ContactSearchOutcome& outcome);
    ContactSearchThread& searchThread();

    QString m_uniqueName;
    ContactSearchControllerInterface* m_controller = nullptr;
    quint32 m_minimumSearchLength = 1;
    quint32 m_minimumImmediateSearchLength = 3;
    double m_searchDelay = 0.25;
    QStringList m_delayedSearchStringArray;
    QTimer* m_searchRequestDelayTimer = nullptr;
    bool m_dataSourceRequiresConnection = true;
    bool m_dataSourceConnected = false;
    bool m_dataSourceConnecting = false;
    bool m_activeSearchInProgress = false;
    bool m_connectionErrorHasBeenReported = false;
    bool m_abandoned = false;
    QList<ContactSearchRequest> m_searchQueue;
    // The request whose search runs (main thread).
    ContactSearchRequest m_runningRequest;
    quint32 m_searchResultsPriority = 0;
    std::weak_ptr<ContactDataSource> m_retained;
    std::weak_ptr<ContactDataSource> m_owner;
    // Made with the first search; joined when the source goes.
    std::unique_ptr<ContactSearchThread> m_searchThread;
};
