#pragma once

// The contact data source of the desktop's own address books: every enabled
// book of Evolution Data Server (EDSAddressBooks). It counts as an address
// book (source type and result priority of the vCard folders) and follows the
// same rules: a caller is found when one of a contact's numbers, reduced to
// its digits, ends with the number without dial prefixes, whatever notation
// the book stores; typed words are looked for in the names, e-mail addresses
// and organisation. The service's own queries do the searching.
//
// The source "connects" while the service's registry is asked for the books:
// searches asked for meanwhile wait in the queue. Without a registry on the
// session bus the source reports itself unavailable (one log line) and the
// controller drops it.

#include "contacts/ContactDataSource.h"

#include <QLatin1String>

#include <atomic>

class EDSAddressBooks;

class ContactDataSourceEDS : public ContactDataSource
{
    Q_OBJECT

public:
    static constexpr QLatin1String kUniqueName { "Evolution Data Server" };
    // Whether the desktop's address books are searched (built-in YES).
    static constexpr QLatin1String kEnabledDefaultsKey { "EDSAddressBooksEnabled" };

    // A source that starts asking the service for the books at once.
    static std::shared_ptr<ContactDataSourceEDS> createConnecting(ContactSearchControllerInterface* controller);

    // Made through ContactDataSource::create (createConnecting does).
    explicit ContactDataSourceEDS(ContactSearchControllerInterface* controller);
    ~ContactDataSourceEDS() override;

    bool connectionParametersAreValid() const override { return true; }
    void connect() override;
    // The books stay open between searches: they follow changes while open.
    void disconnect() override { }

    bool contactMatchesSearchString(const Contact& contact, const QString& searchString) const override;
    bool contactMatchesSearchStrings(const Contact& contact, const QStringList& searchStrings) const override;

    // Blocking searches, for the search thread (and benchmarks): contacts of
    // the open books with a number whose digits end with these, and contacts
    // that contain every word.
    ContactList contactsWithNumberSuffix(const QString& digits) const;
    ContactList contactsForPersonsMatchingStrings(const QStringList& searchStrings) const;
    // Members of a category (the groups of the desktop's books), by name.
    ContactList contactsFromGroupWithName(const QString& name) const;
    // The display names of the books open now.
    QStringList addressBookNames() const;
    bool isReady() const { return m_ready; }

Q_SIGNALS:
    // Main thread. The registry cannot be reached; the source finds nothing.
    void unavailable(const QString& reason);
    // Main thread. A book was opened or closed, or a contact changed: earlier
    // answers may be out of date.
    void contactsChanged();

protected:
    ContactSearchOutcome backgroundSearchForContactsMatchingStrings(const QStringList& searchStrings) override;
    ContactSearchOutcome backgroundSearchForContactsWithPhoneNumber(const PhoneNumberSearch& search) override;
    PhoneNumberSearch phoneNumberSearchFor(const QString& phoneNumber, qint64 callID, QObject* connection) const override;

private:
    void startBooks();
    void booksReady();
    void booksUnavailable(const QString& reason);
    ContactList contactsFromQuery(const QByteArray& query) const;

    std::unique_ptr<EDSAddressBooks> m_books;
    bool m_ready = false;
    QString m_unavailableReason;
    // A change hand-over is already on its way to the main thread.
    std::atomic<bool> m_changeQueued { false };
};
