// The contact search controller with a real address book over a temporary
// folder (its searches run on their background threads) and a stand-in for
// the directory source.
#include "dial/ContactSearchController.h"
#include "contacts/AddressBook.h"
#include "support/AddressBookTestSupport.h"
#include "contacts/ContactDataSourceAB.h"
#include "dial/SearchResultsDisplayTable.h"
#include "support/StderrCapture.h"
#include "support/TestEnvironment.h"

#include "KVFoundation/NotificationCenter.h"
#include "KVFoundation/UserDefaults.h"
#include "KVTelephony/KVTelephonyConnection.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>

using namespace AddressBookTestSupport;

namespace {

// Defaults keys used by the tests; SetUp and TearDown remove all four, so each test starts with
// the defaults' own values.
const QString kLDAPEnabled = QStringLiteral("LDAPEnabled");
const QString kLDAPUserDN = QStringLiteral("LDAPUserDN");
const QString kDisableAB = QStringLiteral("DisableInboundCallAddressBookContactLookup");
const QString kDisableLDAP = QStringLiteral("DisableInboundCallLDAPContactLookup");

// A directory source that answers nothing and remembers the bind name it was
// made with.
class FakeLDAPSource : public ContactDataSource
{
public:
    // Records the bind name that is set when the controller creates it, so a later change of that
    // setting can be seen.
    explicit FakeLDAPSource(ContactSearchControllerInterface* controller)
        : ContactDataSource(QStringLiteral("LDAP"), controller)
        , m_userDN(UserDefaults::standard().stringForKey(kLDAPUserDN))
    {
        // Needs no connection and reports itself connected, so the controller can search it at
        // once.
        setDataSourceRequiresConnection(false);
        setDataSourceConnected(true);
        // Search-results priority 2, set here for this source.
        setSearchResultsPriority(2);
    }
    // Stays valid only while the bind name is unchanged. A different name makes the controller
    // replace the source when the preferences close.
    bool connectionParametersAreValid() const override
    {
        return m_userDN == UserDefaults::standard().stringForKey(kLDAPUserDN);
    }
    // Atomic because the number search runs on a background thread while the test reads the count.
    std::atomic<int> numberSearches { 0 };

protected:
    // Counts each number search and answers it as found, with no contacts.
    ContactSearchOutcome backgroundSearchForContactsWithPhoneNumber(const PhoneNumberSearch&) override
    {
        ++numberSearches;
        return ContactSearchOutcome::found({});
    }

private:
    QString m_userDN;
};

// A table whose selected row the test sets; -1 means no selection.
class SelectedRow : public SearchResultsDisplayTable
{
public:
    int row = -1;
    int selectedRow() const override { return row; }
};

class ContactSearchControllerTest : public ::testing::Test
{
protected:
    // The book holds Ann with a work and a mobile number, Andy, and Lou, who has only a subscriber
    // number without area code.
    void SetUp() override
    {
        for (const QString& key : { kLDAPEnabled, kLDAPUserDN, kDisableAB, kDisableLDAP })
            UserDefaults::standard().removeObjectForKey(key);
        ASSERT_TRUE(writeFile(m_dir.path() + QStringLiteral("/book.vcf"),
            card(QStringLiteral("ann"), QStringLiteral("Ann"), QStringLiteral("Lee"),
                { QStringLiteral("WORK:(030) 123 45 67"), QStringLiteral("CELL:0171 5550101") },
                QStringLiteral("Acme"))
                + card(QStringLiteral("andy"), QStringLiteral("Andy"), QStringLiteral("Bell"),
                    { QStringLiteral("089 1") })
                + card(QStringLiteral("local"), QStringLiteral("Lou"), QStringLiteral("Local"),
                    { QStringLiteral("1234567") })));
        m_book = std::make_unique<AddressBook>(QStringList { m_dir.path() });
        // The same source object is compared against the controller's list later.
        addressBook = ContactDataSource::create<ContactDataSourceAB>(m_book.get());
        controller = std::make_unique<ContactSearchController>();
        controller->setTheAddressBookContactDataSource(addressBook);
        // The factory records every source it makes, so tests can count searches through
        // ldapSources.
        controller->setLDAPSourceFactory([this](ContactSearchControllerInterface* owner) {
            auto source = ContactDataSource::create<FakeLDAPSource>(owner);
            ldapSources.append(source);
            return source;
        });
        controller->setSearchResultsDisplayTable(&table);
        NotificationCenter& center = NotificationCenter::defaultCenter();
        // All observers are registered under one QObject, so TearDown removes them all with a
        // single call.
        center.addObserver(&m_observer,
            ContactSearchController::kPhoneNumberSearchResultsAvailableNotification, nullptr,
            [this](const KVNotification& n) { numberResults.append(n.userInfo); });
        center.addObserver(&m_observer, ContactSearchController::kUserInputSearchResultsAvailableNotification,
            nullptr, [this](const KVNotification&) { ++typedResults; });
        center.addObserver(&m_observer, QLatin1String(ContactDataSource::kUserInputSearchEndedNotification),
            nullptr, [this](const KVNotification&) { ++typedSearchesEnded; });
    }

    // The controller is reset by hand because m_book, declared later, would otherwise be destroyed
    // before it.
    void TearDown() override
    {
        NotificationCenter::defaultCenter().removeObserver(&m_observer);
        controller.reset();
        for (const QString& key : { kLDAPEnabled, kLDAPUserDN, kDisableAB, kDisableLDAP })
            UserDefaults::standard().removeObjectForKey(key);
    }

    // A Berlin line: country code 49, area code 30, prefixes 0, 0 and 00.
    static QVariantMap germanLine()
    {
        return { { QStringLiteral("name"), QStringLiteral("Berlin office") },
            { QStringLiteral("countryCode"), QStringLiteral("49") },
            { QStringLiteral("areaCode"), QStringLiteral("30") },
            { QStringLiteral("localCallPrefix"), QStringLiteral("0") },
            { QStringLiteral("longDistanceCallPrefix"), QStringLiteral("0") },
            { QStringLiteral("internationalCallPrefix"), QStringLiteral("00") } };
    }

    static QStringList names(const ContactList& contacts)
    {
        QStringList result;
        for (const ContactPtr& contact : contacts)
            result.append(contact->name());
        return result;
    }
    // Unlike the EDS test's typed(), includes row 0, the typed text.
    QStringList resultNames() const
    {
        QStringList result;
        for (int row = 0; row < controller->currentUserInputSearchResultsCount(); ++row)
            result.append(controller->currentUserInputSearchResultAtIndex(row)->name());
        return result;
    }
    // Every such person has the same number, so only the names tell them apart when sorted.
    static ContactPtr person(const QString& name)
    {
        return Contact::contactWithNameNumber(name, QStringLiteral("030 1"), name, ContactSourceAddressBook);
    }
    // Runs the event loop for a while (for "nothing else arrives").
    static void settle(int milliseconds = 400) { QTest::qWait(milliseconds); }

    SelectedRow table;
    std::shared_ptr<ContactDataSourceAB> addressBook;
    std::unique_ptr<ContactSearchController> controller;
    QList<std::shared_ptr<FakeLDAPSource>> ldapSources;
    QList<QVariantMap> numberResults;
    int typedResults = 0;
    std::atomic<int> typedSearchesEnded { 0 };

private:
    QTemporaryDir m_dir;
    std::unique_ptr<AddressBook> m_book;
    QObject m_observer;
};

// The typed row is shown at once; the book's answer is added later as a second row with a second
// notification.
TEST_F(ContactSearchControllerTest, TypedSearchKeepsTheTypedTextFirstAndAddsLateResults)
{
    controller->setupDataSources();
    // Runs of spaces and tabs are collapsed and the words joined with "; ", giving "ann; lee".
    controller->searchForContactsWithUserInput(QStringLiteral("  ann \t  lee  "));
    EXPECT_EQ(controller->currentUserInputSearchString(), QStringLiteral("ann; lee"));
    // Right after the call, only the typed row exists.
    ASSERT_EQ(controller->numberOfRowsInTableView(), 1);
    EXPECT_EQ(controller->contactTableViewContactForRow(0)->sourceType(), ContactSourceUserInput);
    // The first notification is posted synchronously, with the typed row alone.
    EXPECT_EQ(typedResults, 1);

    ASSERT_TRUE(OrvaneTest::waitFor([&] { return controller->numberOfRowsInTableView() == 2; }));
    EXPECT_EQ(typedResults, 2);
    EXPECT_EQ(controller->contactTableViewContactForRow(1)->uid(), QStringLiteral("ann"));
    // A row inside the results has a display value; the row just past the end gives an empty one.
    EXPECT_FALSE(controller->tableViewObjectValueForRow(1).isEmpty());
    EXPECT_TRUE(controller->tableViewObjectValueForRow(2).isEmpty());
    // A negative row gives no contact.
    EXPECT_FALSE(controller->contactTableViewContactForRow(-1));

    // Nothing found: the typed text alone, and no second notification.
    typedResults = 0;
    // Counts end-of-search notifications, so the test knows when the empty search is done.
    typedSearchesEnded = 0;
    controller->searchForContactsWithUserInput(QStringLiteral("zzzz"));
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return typedSearchesEnded > 0; }));
    // A short wait after the end, so that a late second notification would be counted.
    settle(50);
    EXPECT_EQ(resultNames(), QStringList { QStringLiteral("zzzz") });
    EXPECT_EQ(typedResults, 1);

    // The same words again: answered from the cache at once.
    controller->searchForContactsWithUserInput(QStringLiteral("ANN LEE"));
    // A cached answer is shown synchronously, with no wait, and the cache ignores case.
    EXPECT_EQ(controller->numberOfRowsInTableView(), 2);
}

TEST_F(ContactSearchControllerTest, ResultsOfAnOutdatedSearchAreCachedButNotShown)
{
    controller->setupDataSources();
    // The current search is "ann", showing only the typed row.
    controller->setCurrentUserInputSearchString(QStringLiteral("ann"));
    controller->sortAndSetCurrentUserInputSearchResults(
        { Contact::contactWithUserInput(QStringLiteral("ann")) });
    // A result belonging to the older search "an".
    ContactSearchResult late;
    late.contactDataSource = addressBook.get();
    late.searchStrings = { QStringLiteral("an") };
    late.foundContacts = { person(QStringLiteral("Andy Bell")) };
    controller->addResultsFromUserInputSearch(late, true);
    // It is not shown and posts no notification, because "an" is not the current search.
    EXPECT_EQ(resultNames(), QStringList { QStringLiteral("ann") });
    EXPECT_EQ(typedResults, 0);
    // It is still cached under "an" for the address-book source.
    const auto cached = controller->contactCache().cachedContactsForUserInputSearchStrings(
        { QStringLiteral("an") }, addressBook.get());
    ASSERT_TRUE(cached);
    EXPECT_EQ(names(*cached), QStringList { QStringLiteral("Andy Bell") });

    late.searchStrings = { QStringLiteral("ANN") }; // the current search, in another case
    // The same result, now labelled with the current words in upper case, matches regardless of
    // case and is appended.
    controller->addResultsFromUserInputSearch(late, false);
    EXPECT_EQ(resultNames(), (QStringList { QStringLiteral("ann"), QStringLiteral("Andy Bell") }));
    EXPECT_EQ(typedResults, 1);
}

TEST_F(ContactSearchControllerTest, LateResultsMergeBelowTheSelectedRow)
{
    const ContactPtr typed = Contact::contactWithUserInput(QStringLiteral("x"));
    const ContactList first { typed, person(QStringLiteral("Fritz")), person(QStringLiteral("Bert")),
        person(QStringLiteral("Dora")) };
    const ContactList late { person(QStringLiteral("Emil")), person(QStringLiteral("Anton")) };

    // The typed row stays first; the other rows are sorted by name: Bert, Dora, Fritz.
    controller->sortAndSetCurrentUserInputSearchResults(first);
    EXPECT_EQ(resultNames(),
        (QStringList {
            QStringLiteral("x"), QStringLiteral("Bert"), QStringLiteral("Dora"), QStringLiteral("Fritz") }));
    // With row 2 (Dora) selected, rows up to and including the selection stay put, and the late
    // contacts are sorted in only below it.
    table.row = 2;
    controller->sortAndAddToCurrentUserInputSearchResults(late);
    EXPECT_EQ(resultNames(),
        (QStringList { QStringLiteral("x"), QStringLiteral("Bert"), QStringLiteral("Dora"),
            QStringLiteral("Anton"), QStringLiteral("Emil"), QStringLiteral("Fritz") }));

    controller->sortAndSetCurrentUserInputSearchResults(first);
    // Without a selection, all rows after the typed row are sorted together again.
    table.row = -1;
    controller->sortAndAddToCurrentUserInputSearchResults(late);
    EXPECT_EQ(resultNames(),
        (QStringList { QStringLiteral("x"), QStringLiteral("Anton"), QStringLiteral("Bert"),
            QStringLiteral("Dora"), QStringLiteral("Emil"), QStringLiteral("Fritz") }));

    // Adding nothing leaves the six rows unchanged.
    controller->sortAndAddToCurrentUserInputSearchResults({});
    EXPECT_EQ(controller->currentUserInputSearchResultsCount(), 6);
    controller->sortAndSetCurrentUserInputSearchResults({});
    EXPECT_EQ(controller->currentUserInputSearchResultsCount(), 0);
    // Added to an empty list, the contacts keep their given order, Emil before Anton.
    controller->sortAndAddToCurrentUserInputSearchResults(late); // an empty list: as sorting
    EXPECT_EQ(resultNames(), (QStringList { QStringLiteral("Emil"), QStringLiteral("Anton") }));
}

TEST_F(ContactSearchControllerTest, DeliveredNumberFindsTheCardThroughTheNotification)
{
    controller->setupDataSources();
    KVTelephonyConnection line(germanLine(), nullptr);
    // The line strips country and trunk prefixes: "+49301234567" becomes "301234567", the form
    // used for the search.
    ASSERT_EQ(line.noPrefixesNumberForNumber(QStringLiteral("+49301234567")), QStringLiteral("301234567"));

    // A notification is posted at once, before any source answers.
    controller->searchForContactsWithPhoneNumber(QStringLiteral("+49301234567"), 7, &line);
    ASSERT_EQ(numberResults.size(), 1); // nothing cached yet
    EXPECT_TRUE(numberResults.at(0).value(QStringLiteral("foundContacts")).value<ContactList>().isEmpty());
    // The book's answer arrives as a second notification.
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return numberResults.size() == 2; }));
    const QVariantMap info = numberResults.at(1);
    // The call ID is carried in the notification; read as text, 7 is "7".
    EXPECT_EQ(info.value(QStringLiteral("callID")).toString(), QStringLiteral("7"));
    EXPECT_EQ(info.value(QStringLiteral("phoneNumber")).toString(), QStringLiteral("+49301234567"));
    EXPECT_EQ(info.value(QStringLiteral("connection")).value<QObject*>(), &line);
    const ContactList found = info.value(QStringLiteral("foundContacts")).value<ContactList>();
    // Lou's card holds only the subscriber number 1234567, and it does not match.
    ASSERT_EQ(found.size(), 1); // not the card with the subscriber number alone
    EXPECT_EQ(found.at(0)->uid(), QStringLiteral("ann"));
    ASSERT_TRUE(found.at(0)->foundNumber());
    // The found number keeps the card's own notation.
    EXPECT_EQ(found.at(0)->foundNumber()->number(), QStringLiteral("(030) 123 45 67"));

    // Answered from the cache: exactly one notification.
    numberResults.clear();
    // The same number again is answered from the cache.
    controller->searchForContactsWithPhoneNumber(QStringLiteral("+49301234567"), 8, &line);
    // Waits so that any extra notification would arrive before the count is checked.
    settle();
    ASSERT_EQ(numberResults.size(), 1);
    EXPECT_EQ(numberResults.at(0).value(QStringLiteral("foundContacts")).value<ContactList>().size(), 1);

    // A background search that finds nothing adds no notification.
    numberResults.clear();
    // An unknown number gets only the immediate empty notification; the background search that
    // finds nothing posts nothing.
    controller->searchForContactsWithPhoneNumber(QStringLiteral("+4940999"), 9, &line);
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return !addressBook->activeSearchInProgress(); }));
    settle();
    EXPECT_EQ(numberResults.size(), 1);

    // An empty number posts nothing at all.
    controller->searchForContactsWithPhoneNumber(QString(), 10, &line);
    EXPECT_EQ(numberResults.size(), 1);
}

// A "number" longer than any telephone number (a broken or hostile telephone
// system) is refused with one line before any source or the cache sees it.
TEST_F(ContactSearchControllerTest, ImplausiblyLongCallerNumbersAreNotLookedUp)
{
    // With the directory enabled, the test can check that it is not asked either.
    UserDefaults::standard().setBool(true, kLDAPEnabled);
    controller->setupDataSources();
    KVTelephonyConnection line(germanLine(), nullptr);
    // A plus sign and 32 digits, 33 characters, is the longest number that is still looked up.
    const QString longest = QStringLiteral("+") + QString(32, u'4');
    struct Row
    {
        QString number;
        bool refused;
    } rows[] = {
        { longest, false },
        { longest + u'4', true },
        { QStringLiteral("+") + QString(60000, u'4'), true },
        { QStringLiteral("+49 ") + QString(61, u' ') + QStringLiteral("301"), true },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.number.left(40).toStdString());
        numberResults.clear();
        // The directory's search count before this row, for comparison afterwards.
        const int before = ldapSources.at(0)->numberSearches;
        StderrCapture log;
        controller->searchForContactsWithPhoneNumber(row.number, 11, &line);
        log.restore();
        // A refused number posts no notification at all, not even an empty one.
        EXPECT_EQ(numberResults.isEmpty(), row.refused);
        EXPECT_EQ(log.messages().filter(QStringLiteral("Not looking up the caller number")).size(), row.refused ? 1 : 0);
        // The log stays under 1000 bytes, so the long number is not copied into it in full.
        EXPECT_LT(log.bytes().size(), 1000);
        if (row.refused) {
            EXPECT_FALSE(addressBook->activeSearchInProgress());
            EXPECT_EQ(ldapSources.at(0)->numberSearches, before);
        } else {
            // An accepted number reaches the directory exactly once.
            EXPECT_TRUE(OrvaneTest::waitFor([&] { return ldapSources.at(0)->numberSearches == before + 1; }));
        }
        // Waits for the book's search to finish before the next row starts.
        ASSERT_TRUE(OrvaneTest::waitFor([&] { return !addressBook->activeSearchInProgress(); }));
    }
    // Two entries: the one plausible number, once for each of the two sources.
    EXPECT_EQ(controller->contactCache().entryCount(), 2) << "only the plausible number, in both sources";
}

TEST_F(ContactSearchControllerTest, DisabledLookupsPostOneEmptyNotificationAndSearchNothing)
{
    UserDefaults::standard().setBool(true, kLDAPEnabled);
    UserDefaults::standard().setBool(true, kDisableAB);
    UserDefaults::standard().setBool(true, kDisableLDAP);
    controller->setupDataSources();
    // The directory and the address book both exist, so any search would be counted.
    ASSERT_EQ(controller->contactDataSources().size(), 2);
    KVTelephonyConnection line(germanLine(), nullptr);
    // With both look-ups disabled, only one empty notification is posted and no source is asked.
    controller->searchForContactsWithPhoneNumber(QStringLiteral("+49301234567"), 1, &line);
    settle();
    ASSERT_EQ(numberResults.size(), 1);
    EXPECT_TRUE(numberResults.at(0).value(QStringLiteral("foundContacts")).value<ContactList>().isEmpty());
    EXPECT_FALSE(addressBook->activeSearchInProgress());
    EXPECT_EQ(ldapSources.at(0)->numberSearches, 0);

    // Only the address book disabled: the directory is still asked.
    UserDefaults::standard().setBool(false, kDisableLDAP);
    // With only the address book disabled, the directory is searched and the book is not.
    controller->searchForContactsWithPhoneNumber(QStringLiteral("+49301234567"), 2, &line);
    ASSERT_TRUE(OrvaneTest::waitFor([&] { return ldapSources.at(0)->numberSearches == 1; }));
    EXPECT_FALSE(addressBook->activeSearchInProgress());
}

TEST_F(ContactSearchControllerTest, ClosingThePreferencesManagesTheDirectorySource)
{
    controller->setupDataSources();
    // The directory setting is off by default, so no directory source exists.
    EXPECT_FALSE(controller->theSingleLDAPContactDataSource());
    NotificationCenter& center = NotificationCenter::defaultCenter();

    UserDefaults::standard().setBool(true, kLDAPEnabled);
    UserDefaults::standard().setString(QStringLiteral("cn=reader"), kLDAPUserDN);
    // Posting this notification has the same effect as userClosedPreferencesWindow.
    center.post(ContactSearchController::kPreferencesWindowClosedNotification);
    const auto first = controller->theSingleLDAPContactDataSource();
    ASSERT_TRUE(first);
    EXPECT_EQ(controller->contactDataSources().size(), 2);
    // The address book stays first in the list.
    EXPECT_EQ(controller->contactDataSources().at(0), addressBook);

    center.post(ContactSearchController::kPreferencesWindowClosedNotification); // nothing changed
    // The bind name is unchanged, so the source is still valid and is kept.
    EXPECT_EQ(controller->theSingleLDAPContactDataSource(), first);

    UserDefaults::standard().setString(QStringLiteral("cn=writer"), kLDAPUserDN);
    // A new bind name makes the old source invalid; a new one takes its place.
    center.post(ContactSearchController::kPreferencesWindowClosedNotification);
    ASSERT_TRUE(controller->theSingleLDAPContactDataSource());
    EXPECT_NE(controller->theSingleLDAPContactDataSource(), first);
    EXPECT_EQ(controller->contactDataSources().size(), 2);
    EXPECT_FALSE(controller->contactDataSources().contains(first));

    UserDefaults::standard().setBool(false, kLDAPEnabled);
    center.post(ContactSearchController::kPreferencesWindowClosedNotification);
    EXPECT_FALSE(controller->theSingleLDAPContactDataSource());
    // With the setting off, only the address book is left.
    EXPECT_EQ(controller->contactDataSources(), QList<std::shared_ptr<ContactDataSource>> { addressBook });

    // Without a directory source in the build, "LDAPEnabled" changes nothing.
    ContactSearchController plain;
    // This controller is given no directory factory, so the setting has nothing to build.
    plain.setTheAddressBookContactDataSource(addressBook);
    UserDefaults::standard().setBool(true, kLDAPEnabled);
    plain.setupDataSources();
    EXPECT_EQ(plain.contactDataSources().size(), 1);
    // Hands the shared address-book source back to the fixture's controller after plain was given
    // it.
    addressBook->setSearchController(controller.get());
}

} // namespace
