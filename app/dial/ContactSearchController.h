#pragma once

// The one entry point for contact searches. It owns the contact data sources
// (the address book and at most one directory source) and the search cache.
// For the dial window it runs the incremental search on what the user types
// and keeps the sorted result list the completion table shows (row 0 is
// always the typed text itself); for call handling it looks up the number of
// a caller and announces every group of contacts found with a notification.
// Main thread only; the data sources call back on the main thread.

#include "contacts/ContactCache2.h"
#include "contacts/ContactSearchControllerInterface.h"

#include <QHash>
#include <QLatin1String>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class ContactDataSource;
class ContactDataSourceAB;
class ContactDataSourceEDS;
class SearchResultsDisplayTable;

class ContactSearchController : public QObject, public ContactSearchControllerInterface
{
    Q_OBJECT

public:
    // No user info: the result list changed.
    static constexpr QLatin1String kUserInputSearchResultsAvailableNotification {
        "UserInputSearchResultsAvailableNotification"
    };
    // {"callID" (decimal text), "connection" (QObject*), "phoneNumber", "foundContacts" (ContactList)}.
    static constexpr QLatin1String kPhoneNumberSearchResultsAvailableNotification {
        "PhoneNumberSearchResultsAvailableNotification"
    };
    static constexpr QLatin1String kPreferencesWindowClosedNotification { "PreferencesWindowClosed" };

    // Makes the directory source (already connecting) for this controller;
    // the application installs it. Without one, "LDAPEnabled" is logged and
    // otherwise ignored.
    using LDAPSourceFactory
        = std::function<std::shared_ptr<ContactDataSource>(ContactSearchControllerInterface*)>;
    // Makes the source of the desktop's address books (already asking the
    // service for them); the application installs it. Without one,
    // "EDSAddressBooksEnabled" is logged and otherwise ignored.
    using EDSSourceFactory
        = std::function<std::shared_ptr<ContactDataSourceEDS>(ContactSearchControllerInterface*)>;

    explicit ContactSearchController(ContactCache2::Clock clock = {}, QObject* parent = nullptr);
    ~ContactSearchController() override;

    // --- set-up ---------------------------------------------------------------
    void setLDAPSourceFactory(LDAPSourceFactory factory) { m_ldapSourceFactory = std::move(factory); }
    void setEDSSourceFactory(EDSSourceFactory factory) { m_edsSourceFactory = std::move(factory); }
    // The address-book source setupDataSources() uses; ContactDataSourceAB::sharedInstance() unless set.
    void setTheAddressBookContactDataSource(const std::shared_ptr<ContactDataSourceAB>& source);
    void setupDataSources();
    void addContactDataSource(const std::shared_ptr<ContactDataSource>& source);
    void removeContactDataSource(const std::shared_ptr<ContactDataSource>& source);
    const QList<std::shared_ptr<ContactDataSource>>& contactDataSources() const
    {
        return m_contactDataSources;
    }
    std::shared_ptr<ContactDataSourceAB> theAddressBookContactDataSource() const
    {
        return m_addressBookSource;
    }
    std::shared_ptr<ContactDataSource> theSingleLDAPContactDataSource() const { return m_ldapSource; }
    std::shared_ptr<ContactDataSourceEDS> theEDSContactDataSource() const { return m_edsSource; }
    // The settings may have changed: keeps, replaces, adds or removes the
    // directory source, and adds or removes the desktop's address books.
    void userClosedPreferencesWindow();

    SearchResultsDisplayTable* searchResultsDisplayTable() const { return m_searchResultsDisplayTable; }
    void setSearchResultsDisplayTable(SearchResultsDisplayTable* table)
    {
        m_searchResultsDisplayTable = table;
    }
    ContactCache2& contactCache() { return m_contactCache; }

    // --- searching ------------------------------------------------------------
    // A caller number with more digits (or twice as many characters) is
    // refused with one log line before any source or the cache sees it.
    static constexpr qsizetype kMaximumNumberDigits = 32;

    void searchForContactsWithUserInput(const QString& text);
    void searchForContactsWithPhoneNumber(const QString& phoneNumber, qint64 callID, QObject* connection);
    static bool isImplausiblyLong(const QString& phoneNumber);

    std::optional<ContactList> cachedContactsForSearchStrings(
        const QStringList& searchStrings, const QString& searchType, ContactDataSource* dataSource) override;
    void addResultsFromUserInputSearch(const ContactSearchResult& result, bool addToCache) override;
    void addResultsFromPhoneNumberSearch(
        const ContactSearchResult& result, qint64 callID, bool addToCache) override;

    // --- result list ----------------------------------------------------------
    const QString& currentUserInputSearchString() const { return m_currentUserInputSearchString; }
    void setCurrentUserInputSearchString(const QString& text) { m_currentUserInputSearchString = text; }
    void sortAndSetCurrentUserInputSearchResults(const ContactList& contacts);
    void sortAndAddToCurrentUserInputSearchResults(const ContactList& contacts);
    int currentUserInputSearchResultsCount() const { return int(m_currentUserInputSearchResults.size()); }
    ContactPtr currentUserInputSearchResultAtIndex(int index) const;

    // --- the completion table's data source ----------------------------------
    int numberOfRowsInTableView() const;
    // The row's descriptionOfSelectedNumber(); empty outside the list.
    QString tableViewObjectValueForRow(int row) const;
    // The contact a cell shows and whether it is on the selected row.
    ContactPtr tableViewWillDisplayCellForRow(int row, bool* isSelectedRow) const;
    ContactPtr contactTableViewContactForRow(int row) const;

private:
    void addressBookChanged();
    void createLDAPSource();
    void removeLDAPSource();
    void updateLDAPSource();
    void createEDSSource();
    void removeEDSSource();
    // A contact found by both address-book sources (the vCard folders and the
    // desktop's books) is one person when both copies have the same UID; the
    // copy of the better source is kept: the smaller result priority, then
    // the source searched first. The key is empty for other contacts.
    static QString personKey(const Contact& contact);
    int rankOfSource(const Contact& contact) const;
    void collapseDuplicatePersons(ContactList& contacts) const;
    // The contacts of a number search that show a person not yet announced
    // for the call (or a better copy of one).
    ContactList personsNewToCall(qint64 callID, ContactList contacts);
    bool lookupDisabledFor(const ContactDataSource* source) const;
    static ContactList sortedByCallLikeliness(ContactList contacts);
    void postUserInputSearchResultsAvailable();
    void postPhoneNumberSearchResults(
        qint64 callID, QObject* connection, const QString& phoneNumber, const ContactList& contacts);

    SearchResultsDisplayTable* m_searchResultsDisplayTable = nullptr;
    QList<std::shared_ptr<ContactDataSource>> m_contactDataSources;
    std::shared_ptr<ContactDataSourceAB> m_addressBookSource;
    std::shared_ptr<ContactDataSource> m_ldapSource;
    LDAPSourceFactory m_ldapSourceFactory;
    std::shared_ptr<ContactDataSourceEDS> m_edsSource;
    EDSSourceFactory m_edsSourceFactory;
    // Per recent call: the persons announced so far and the rank of the copy.
    QList<qint64> m_announcedCalls;
    QHash<qint64, QHash<QString, int>> m_announcedPersons;
    ContactCache2 m_contactCache;
    QString m_currentUserInputSearchString;
    ContactList m_currentUserInputSearchResults;
};
