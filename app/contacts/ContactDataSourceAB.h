#pragma once

// The contact data source of the user's address book: the vCard files of the
// address-book folders (AddressBook). Typed searches and caller look-ups are
// answered from the book's in-memory indexes on the search thread; the cards
// found become Contacts with typed numbers. It also supplies the user's own
// card, the group names and the members of a group.

#include "contacts/ContactDataSource.h"

#include <QLatin1String>

class AddressBook;
struct VCardRecord;

class ContactDataSourceAB : public ContactDataSource
{
    Q_OBJECT

public:
    static constexpr QLatin1String kUniqueName { "macOS Contacts" };

    // The one instance over AddressBook::shared(): the one the composition
    // root installed, else made on first use (main thread).
    static std::shared_ptr<ContactDataSourceAB> sharedInstance();
    static void setSharedInstance(std::shared_ptr<ContactDataSourceAB> source);
    // The shared address book when at least one of its folders can be read,
    // else nothing (the error line is written once by the book).
    static AddressBook* macOSAddressBook();

    // A source over the given book (tests); nullptr: AddressBook::shared().
    explicit ContactDataSourceAB(AddressBook* addressBook = nullptr);

    AddressBook* addressBook() const { return m_addressBook; }

    bool connectionParametersAreValid() const override { return true; }
    void connect() override { }
    void disconnect() override { }

    // Cards in which every non-empty string is contained, case-insensitively,
    // in a name part, the nickname, the maiden name, an e-mail address or the
    // organisation; only those with at least one number.
    ContactList contactsForPersonsMatchingStrings(const QStringList& searchStrings) const;
    // Every person card (also those without numbers).
    ContactList allContacts() const;
    // Cards with a number whose digits end with the digits given; each
    // contact's foundNumber() is the matching number.
    ContactList contactsWithNumberSuffix(const QString& digits) const;
    // The user's own card: "MyContactUID", else the card whose FN is the
    // user's full name; else an improvised contact without numbers.
    ContactPtr myContact() const;

    static bool supportsAddressBookCategories() { return false; }
    static QStringList addressBookCategories() { return {}; }
    // CATEGORIES values and group-card names, sorted case-insensitively.
    QStringList addressBookGroupNames() const;
    // Members of the group or category with exactly that name, sorted by name.
    ContactList contactsFromGroupWithName(const QString& name) const;

    ContactPtr contactFromAddressBookEntry(const VCardRecord& record) const;
    // The same conversion for another source of person cards (the desktop's
    // address-book service), whose contacts name that source.
    static ContactPtr contactFromRecord(const VCardRecord& record, const std::weak_ptr<ContactDataSource>& source);
    // The number type of an address-book label; a custom label as it stands.
    static QString numberTypeForLabel(const QString& label);

    bool contactMatchesSearchString(const Contact& contact, const QString& searchString) const override;
    bool contactMatchesSearchStrings(const Contact& contact, const QStringList& searchStrings) const override;
    // The number a caller is looked for by: without the dial prefixes of the
    // search's line (as it stands without a line), reduced on the main thread
    // by phoneNumberSearchFor().
    static QString numberWithoutPrefixes(const PhoneNumberSearch& search);
    // The matching rule of person cards, shared with the other address-book source.
    static bool personMatchesSearchString(const Contact& contact, const QString& searchString);
    static bool personMatchesSearchStrings(const Contact& contact, const QStringList& searchStrings);

    // The full name of the login user from the password database (GECOS),
    // else empty; and the login name.
    static QString userFullName();
    static QString userLoginName();

protected:
    ContactSearchOutcome backgroundSearchForContactsMatchingStrings(
        const QStringList& searchStrings) override;
    ContactSearchOutcome backgroundSearchForContactsWithPhoneNumber(const PhoneNumberSearch& search) override;
    PhoneNumberSearch phoneNumberSearchFor(const QString& phoneNumber, qint64 callID, QObject* connection) const override;

private:
    AddressBook* book() const;
    ContactList contactsFromRecords(const QList<VCardRecord>& records) const;

    AddressBook* m_addressBook;
};
