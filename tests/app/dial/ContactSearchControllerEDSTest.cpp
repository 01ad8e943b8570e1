// The contact search controller with the desktop's address books: a real
// evolution-source-registry and evolution-addressbook-factory of the test's
// own on a private session bus (tests/services/eds.sh), filled through the
// service's client library, next to a vCard folder.

#include "contacts/AddressBook.h"
#include "support/AddressBookTestSupport.h"
#include "contacts/ContactDataSourceAB.h"
#include "contacts/ContactDataSourceEDS.h"
#include "dial/ContactSearchController.h"
#include "dial/SearchResultsDisplayTable.h"
#include "support/TestEnvironment.h"
#include "support/TestService.h"

#include "KVFoundation/NotificationCenter.h"
#include "KVFoundation/UserDefaults.h"
#include "KVTelephony/KVTelephonyConnection.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace AddressBookTestSupport;
using namespace std::chrono_literals;

namespace {

// Defaults key that switches off caller look-ups in the address book. SetUp and TearDown both
// remove it, so each test starts with look-ups on; the first test sets it at its end to check that
// the desktop books obey it too.
const QString kDisableAB = QStringLiteral("DisableInboundCallAddressBookContactLookup");
// SetUp sets this key to true before setupDataSources, so the controller builds the desktop-book
// source; theSettingAddsAndRemovesTheDesktopBooks turns it off and on again.
const QString kEDSEnabled = ContactDataSourceEDS::kEnabledDefaultsKey;

// A results table that never reports a selected row (-1), so late results are sorted in among all
// rows rather than only below a selection.
class NoSelection : public SearchResultsDisplayTable
{
public:
    int selectedRow() const override { return -1; }
};

class ContactSearchControllerEDSTest : public ::testing::Test
{
protected:
    // Runs once for the whole suite: it starts the service, points the process at its bus, creates
    // the Colleagues book and fills it. Every test then shares that book and its cards.
    static void SetUpTestSuite()
    {
        // Created with new and freed in TearDownTestSuite; the services stay up across all tests
        // of the suite.
        s_eds = new TestService(QStringLiteral("eds.sh"));
        ASSERT_TRUE(s_eds->start()) << s_eds->errorText().toStdString();
        // GDBus keeps the first session bus it connects to: set before any use.
        qputenv("DBUS_SESSION_BUS_ADDRESS", s_eds->value("DBUS_SESSION_BUS_ADDRESS").toUtf8());
        // The "book" command prints the new book's identifier on standard output. A failed run
        // gives no value, value_or turns that into an empty string, and the next assertion catches
        // it.
        s_colleagues = s_eds->run({ QStringLiteral("book"), QStringLiteral("Colleagues") }).value_or(QString()).trimmed();
        ASSERT_FALSE(s_colleagues.isEmpty()) << s_eds->errorText().toStdString();
        // Loads the cards of the data file into the new book; the expected names and numbers in
        // the tests below come from these cards.
        ASSERT_TRUE(s_eds->run({ QStringLiteral("add"), s_colleagues, OrvaneTest::dataPath(QStringLiteral("eds/colleagues.vcf")) }))
            << s_eds->errorText().toStdString();
    }
    // Deleting the service object ends the services started in SetUpTestSuite.
    static void TearDownTestSuite()
    {
        delete s_eds;
        s_eds = nullptr;
    }

    // Each test gets a fresh vCard folder and controller, and its defaults are reset to lookups on
    // and desktop books enabled.
    void SetUp() override
    {
        UserDefaults::standard().removeObjectForKey(kDisableAB);
        UserDefaults::standard().setBool(true, kEDSEnabled);
        // The folder holds two cards. "eds-nina" has the same UID as a desktop-book card, for the
        // duplicate test. "folder-only" is a person who exists only in the folder.
        ASSERT_TRUE(writeFile(m_folder.path() + QStringLiteral("/nina.vcf"),
            card(QStringLiteral("eds-nina"), QStringLiteral("Nina"), QStringLiteral("National"),
                { QStringLiteral("WORK:030 1234501") }, QStringLiteral("Acme Tools"))
                + card(QStringLiteral("folder-only"), QStringLiteral("Fiona"), QStringLiteral("Folder"),
                    { QStringLiteral("+49 30 1234509") })));
        // The folder address book must exist before its source is handed to the controller,
        // because the source keeps a raw pointer to it.
        m_book = std::make_unique<AddressBook>(QStringList { m_folder.path() });
        m_controller.setTheAddressBookContactDataSource(ContactDataSource::create<ContactDataSourceAB>(m_book.get()));
        // The controller calls this factory itself, from setupDataSources and again when the
        // preferences close with the setting on.
        m_controller.setEDSSourceFactory(
            [](ContactSearchControllerInterface* controller) { return ContactDataSourceEDS::createConnecting(controller); });
        m_controller.setSearchResultsDisplayTable(&m_table);
        // Records every phone-number result posted during the test; lookUp picks out its own call
        // by callID.
        m_observer = NotificationCenter::defaultCenter().addObserver(
            ContactSearchController::kPhoneNumberSearchResultsAvailableNotification, nullptr,
            [this](const KVNotification& notification) { m_numberResults.append(notification.userInfo); });
        // Builds the source list: the folder source first, then the desktop-book source from the
        // factory (index 1, as the last test checks).
        m_controller.setupDataSources();
        m_eds = m_controller.theEDSContactDataSource();
        ASSERT_TRUE(m_eds);
        // The desktop books are opened asynchronously; tests only search after the source reports
        // it is ready, waiting at most 15 seconds.
        ASSERT_TRUE(OrvaneTest::waitFor([&] { return m_eds->isReady(); }, 15s));
    }
    // The defaults keys are removed rather than set to false, so nothing carries over into later
    // suites.
    void TearDown() override
    {
        NotificationCenter::defaultCenter().removeObserver(m_observer);
        for (const QString& key : { kDisableAB, kEDSEnabled })
            UserDefaults::standard().removeObjectForKey(key);
    }

    // A missing source counts as idle. A real one is idle only when no search runs, nothing is
    // queued and no delayed request is pending, since any of these could still post results later.
    static bool idle(const ContactDataSource* source)
    {
        return !source || (!source->activeSearchInProgress() && source->searchQueue().isEmpty()
            && !source->searchRequestDelayTimerIsActive());
    }
    // True only when every source of the controller is idle, so all answers for the last request
    // have been posted.
    bool sourcesIdle() const
    {
        for (const auto& source : m_controller.contactDataSources()) {
            if (!idle(source.get()))
                return false;
        }
        return true;
    }

    // The contacts announced for a new call from the number, once every source has answered.
    ContactList lookUp(const QString& number)
    {
        // Each look-up gets a new call ID. A late notification from an earlier call can arrive
        // after the clear below, and the ID filter keeps it out.
        const qint64 callID = ++m_callID;
        m_numberResults.clear();
        m_controller.searchForContactsWithPhoneNumber(number, callID, &m_line);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions that
        // return void.
        EXPECT_TRUE(OrvaneTest::waitFor([&] { return sourcesIdle(); }, 15s));
        ContactList found;
        // One call can produce several notifications, such as an immediate cached answer and one
        // per source. The contacts of all notifications for this call are concatenated.
        for (const QVariantMap& result : std::as_const(m_numberResults)) {
            if (result.value(QStringLiteral("callID")).toLongLong() == callID)
                found.append(result.value(QStringLiteral("foundContacts")).value<ContactList>());
        }
        return found;
    }
    QStringList namesFor(const QString& number) { return names(lookUp(number)); }

    // The result rows after row 0 (the typed text itself), once the sources answered.
    ContactList typed(const QString& text)
    {
        // Starts the typed search; the rows are read only after every source has gone idle.
        m_controller.searchForContactsWithUserInput(text);
        EXPECT_TRUE(OrvaneTest::waitFor([&] { return sourcesIdle(); }, 15s));
        ContactList rows;
        // Starts at row 1 because row 0 is always the typed text itself.
        for (int row = 1; row < m_controller.currentUserInputSearchResultsCount(); ++row)
            rows.append(m_controller.currentUserInputSearchResultAtIndex(row));
        return rows;
    }

    // Keeps the order of the results, so comparisons against it are order-sensitive.
    static QStringList names(const ContactList& contacts)
    {
        QStringList result;
        for (const ContactPtr& contact : contacts)
            result.append(contact->name());
        return result;
    }
    // Sorted, so comparisons ignore the order in which the sources answered.
    static QStringList uids(const ContactList& contacts)
    {
        QStringList result;
        for (const ContactPtr& contact : contacts)
            result.append(contact->uid());
        result.sort();
        return result;
    }
    // Splits the name at its first space: "Carl Change" gives given name "Carl" and family name
    // "Change", and section(' ', 1) keeps everything after that first space.
    static QByteArray vCard(const QString& uid, const QString& name, const QString& number)
    {
        return card(uid, name.section(QLatin1Char(' '), 0, 0), name.section(QLatin1Char(' '), 1), { number });
    }
    // eds.sh COMMAND ... with a vCard on standard input written to a file.
    static bool eds(const QStringList& arguments) { return s_eds->run(arguments).has_value(); }
    // Writes the card one level above the vCard folder, so the folder source never reads it as a
    // contact of its own, and then runs the command with that file.
    bool edsWithCard(const QString& command, const QString& book, const QByteArray& cardText)
    {
        const QString path = m_folder.path() + QStringLiteral("/../eds-") + command + QStringLiteral(".vcf");
        return writeFile(path, cardText) && eds({ command, book, path });
    }

    // Shared by all tests; set up and torn down once per suite.
    static TestService* s_eds;
    // Identifier of the Colleagues book, as printed by the "book" command.
    static QString s_colleagues;

    // Declared before the controller, so the folder, book and table are destroyed after the
    // controller that points at them.
    QTemporaryDir m_folder;
    std::unique_ptr<AddressBook> m_book;
    NoSelection m_table;
    ContactSearchController m_controller;
    // Kept by the test, so it can check later that the controller dropped this very source.
    std::shared_ptr<ContactDataSourceEDS> m_eds;
    // Handle for removing the observer in TearDown.
    NotificationCenter::ObserverId m_observer {};
    QList<QVariantMap> m_numberResults;
    // Incremented by every lookUp; the first call gets ID 1.
    qint64 m_callID = 0;
    // A Berlin line: a caller is looked for by area code and number, a foreign
    // one by country code and number.
    KVTelephonyConnection m_line { QVariantMap {
                                       { QStringLiteral("name"), QStringLiteral("Office") },
                                       { QStringLiteral("countryCode"), QStringLiteral("49") },
                                       { QStringLiteral("areaCode"), QStringLiteral("30") },
                                       { QStringLiteral("localCallPrefix"), QStringLiteral("0") },
                                       { QStringLiteral("longDistanceCallPrefix"), QStringLiteral("0") },
                                       { QStringLiteral("internationalCallPrefix"), QStringLiteral("00") },
                                   },
        nullptr };
};

// Out-of-class definition of the static service pointer, null until SetUpTestSuite runs.
TestService* ContactSearchControllerEDSTest::s_eds = nullptr;
QString ContactSearchControllerEDSTest::s_colleagues;

// Each caller is looked up on the Berlin line. The desktop book stores the numbers in many
// notations, and the match has to ignore those differences.
TEST_F(ContactSearchControllerEDSTest, aCallerIsFoundWhateverNotationTheDesktopBookStores)
{
    // A null name means the caller must match no contact at all.
    struct Case
    {
        const char* caller;
        const char* name;
        const char* foundNumber;
    };
    // The found number is the stored text, not the caller's number; for example, "+49301234503" is
    // found as "+49 (0)30 123-45-03".
    const Case cases[] = {
        { "+49301234502", "Ingo International", "+49 30 1234502" },
        { "+49301234503", "Zora Zero", "+49 (0)30 123-45-03" },
        { "+49301234504", "Dora Double", "0049 30 12345 04" },
        { "+49301234505", "Bruno Bracket", "(030) 1234505" },
        { "+442079460958", "Uma Abroad", "+44 20 7946 0958" },
        // Text after the number; the number with one more digit is another one.
        { "+49301234507", "Tim Trailing", "030 1234507 (Büro)" },
        // Only the subscriber number is stored: not the same number.
        { "+49301234506", nullptr, nullptr },
        { "+49309999999", nullptr, nullptr },
    };
    // SCOPED_TRACE labels any failure with the caller number that caused it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caller);
        const ContactList found = lookUp(QString::fromUtf8(c.caller));
        if (!c.name) {
            EXPECT_TRUE(found.isEmpty()) << names(found).join(u',').toStdString();
            continue;
        }
        // Exactly one contact per caller; a second match would show up here as an extra name.
        ASSERT_EQ(names(found), QStringList { QString::fromUtf8(c.name) });
        // These people exist only in the desktop book, so the answer must come from the
        // desktop-book source.
        EXPECT_EQ(found.first()->dataSourceIdentifier(), ContactDataSourceEDS::kUniqueName);
        // Contacts from the desktop books report the same source type as the folder's contacts.
        EXPECT_EQ(found.first()->sourceType(), ContactSourceAddressBook);
        ASSERT_TRUE(found.first()->foundNumber());
        // The found number is the entry as stored in the book, in its own notation.
        EXPECT_EQ(found.first()->foundNumber()->number(), QString::fromUtf8(c.foundNumber));
    }

    // The switch that turns off caller look-ups in the address book covers
    // the desktop's books too.
    UserDefaults::standard().setBool(true, kDisableAB);
    // With the switch on, a caller that was found above now gives an empty result.
    EXPECT_TRUE(lookUp(QStringLiteral("+49301234502")).isEmpty());
}

// Each typed text must give exactly the listed UIDs, compared as sorted lists.
TEST_F(ContactSearchControllerEDSTest, typedWordsAreLookedForInNamesMailAndOrganisationAsPlainText)
{
    struct Case
    {
        const char* text;
        QStringList uids;
    };
    // Empty lists cover a person without a number, words that match two different people, and
    // query syntax or a bare asterisk that must not match everyone.
    const Case cases[] = {
        { "zora", { QStringLiteral("eds-zora") } },
        { "lara labels", { QStringLiteral("eds-lara") } },
        // Organisation only: the company card. Nora has no number.
        { "quux", { QStringLiteral("eds-quux") } },
        { "acme", { QStringLiteral("eds-nina") } },
        { "nora", {} },
        { "ingo zora", {} },
        // Query syntax in typed text is text.
        { "\") (exists \"uid", {} },
        { "*", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The per-case trace shows which typed text failed.
        EXPECT_EQ(uids(typed(QString::fromUtf8(c.text))), c.uids);
    }
}

TEST_F(ContactSearchControllerEDSTest, aContactCarriesItsLabelledNumbersItsPictureAndItsGroups)
{
    // Must give exactly one contact, whose full name carries the title.
    const ContactList lara = typed(QStringLiteral("lara"));
    ASSERT_EQ(lara.size(), 1);
    EXPECT_EQ(lara.first()->name(), QStringLiteral("Dr. Lara Labels"));
    QStringList types;
    // Collects the type of every number, in order, to compare against the expected labels.
    for (quint64 i = 0; i < lara.first()->numbersCount(); ++i)
        types.append(lara.first()->numberAtIndex(i)->numberType());
    // The work fax is left out of search results.
    EXPECT_EQ(types,
        (QStringList { kNumberTypeMobile, kNumberTypeWork, kNumberTypeMobile, kNumberTypeMain, QStringLiteral("Boat") }));

    // The service keeps the picture in a file of its own; the contact has it.
    const ContactList nina = m_eds->contactsForPersonsMatchingStrings({ QStringLiteral("nina") });
    // Searched straight on the desktop-book source, so the picture and organisation come from the
    // desktop book and not from the folder copy of Nina.
    ASSERT_EQ(nina.size(), 1);
    // The picture is loaded from the service's file; its size (8 by 6) shows it was decoded.
    EXPECT_EQ(nina.first()->photo().size(), QSize(8, 6));
    EXPECT_EQ(nina.first()->organisation(), QStringLiteral("Acme Tools"));

    // The group members of "Team", in this order.
    EXPECT_EQ(names(m_eds->contactsFromGroupWithName(QStringLiteral("Team"))),
        (QStringList { QStringLiteral("Nina National"), QStringLiteral("Zora Zero") }));
    // Group names must match in full: the prefix "Tea" finds no one.
    EXPECT_TRUE(m_eds->contactsFromGroupWithName(QStringLiteral("Tea")).isEmpty());
}

// Each step changes the desktop books through the service and then polls until the caller's
// look-up shows the change.
TEST_F(ContactSearchControllerEDSTest, booksAndContactsChangedWhileRunningAreFollowed)
{
    const QString number = QStringLiteral("+49405550001");
    // Every poll runs a full lookUp with a new call ID, for up to 20 seconds, until the names
    // equal the expected list.
    const auto becomes = [&](const QStringList& expected) {
        return OrvaneTest::waitFor([&] { return namesFor(number) == expected; }, 20s);
    };
    // A book made now is opened.
    const QString book = s_eds->run({ QStringLiteral("book"), QStringLiteral("Changes") }).value_or(QString()).trimmed();
    // An empty identifier means the service did not create the book.
    ASSERT_FALSE(book.isEmpty());
    // A card in the book created during the test; its 040 number matches the caller +49405550001
    // on the Berlin line.
    ASSERT_TRUE(edsWithCard(QStringLiteral("add"), book, vCard(QStringLiteral("carl"), QStringLiteral("Carl Change"), QStringLiteral("040 5550001"))));
    // On failure, the message shows the names the last look-up returned.
    EXPECT_TRUE(becomes({ QStringLiteral("Carl Change") })) << namesFor(number).join(u',').toStdString();

    // A changed contact is found as it is now, although the old answer was cached.
    ASSERT_TRUE(edsWithCard(QStringLiteral("modify"), book, vCard(QStringLiteral("carl"), QStringLiteral("Carla Change"), QStringLiteral("040 5550001"))));
    // Same UID, new name: the look-up must show the new name, not a cached old answer.
    EXPECT_TRUE(becomes({ QStringLiteral("Carla Change") })) << namesFor(number).join(u',').toStdString();

    // Disabled in the service: nothing; enabled again: found again; removed: gone.
    ASSERT_TRUE(eds({ QStringLiteral("enable"), book, QStringLiteral("no") }));
    // A disabled book gives no result, and its name leaves the source's list of books.
    EXPECT_TRUE(becomes({})) << namesFor(number).join(u',').toStdString();
    EXPECT_FALSE(m_eds->addressBookNames().contains(QStringLiteral("Changes")));
    // Enabling the book again brings the contact back.
    ASSERT_TRUE(eds({ QStringLiteral("enable"), book, QStringLiteral("yes") }));
    EXPECT_TRUE(becomes({ QStringLiteral("Carla Change") }));
    // A deleted book's contacts disappear from the results.
    ASSERT_TRUE(eds({ QStringLiteral("delete"), book }));
    EXPECT_TRUE(becomes({}));
    // The other books are untouched.
    EXPECT_EQ(namesFor(QStringLiteral("+49301234502")), QStringList { QStringLiteral("Ingo International") });
}

// The same UID is in the folder and in a desktop book; the person must appear only once.
TEST_F(ContactSearchControllerEDSTest, aPersonInAVCardFolderAndInADesktopBookIsShownOnce)
{
    // Nina is in both (same UID); the vCard folder is searched first and wins.
    const ContactList rows = typed(QStringLiteral("nina"));
    // One row only: the desktop copy of Nina was merged away.
    ASSERT_EQ(names(rows), QStringList { QStringLiteral("Nina National") });
    // The folder source is searched first, so its copy is the one kept.
    EXPECT_EQ(rows.first()->dataSourceIdentifier(), QLatin1String(ContactDataSourceAB::kUniqueName));

    // The same holds for caller look-ups: one contact, from the folder.
    const ContactList found = lookUp(QStringLiteral("+49301234501"));
    ASSERT_EQ(names(found), QStringList { QStringLiteral("Nina National") });
    EXPECT_EQ(found.first()->dataSourceIdentifier(), QLatin1String(ContactDataSourceAB::kUniqueName));
    // Both sources answered; the second copy was not announced again.
    int announcements = 0;
    // Counts the notifications that carried contacts; empty ones, such as a source that found only
    // the duplicate, are not counted.
    for (const QVariantMap& result : std::as_const(m_numberResults))
        announcements += result.value(QStringLiteral("foundContacts")).value<ContactList>().isEmpty() ? 0 : 1;
    // Only one notification named Nina, so the second source's copy was never announced.
    EXPECT_EQ(announcements, 1);

    // People in only one of them are all listed.
    EXPECT_EQ(uids(typed(QStringLiteral("na"))),
        (QStringList { QStringLiteral("eds-ingo"), QStringLiteral("eds-nina"), QStringLiteral("folder-only") }));
}

// Turning the setting off and closing the preferences removes the desktop-book source; turning it
// on again creates a new one.
TEST_F(ContactSearchControllerEDSTest, theSettingAddsAndRemovesTheDesktopBooks)
{
    UserDefaults::standard().setBool(false, kEDSEnabled);
    // Closing the preferences makes the controller read the setting again.
    m_controller.userClosedPreferencesWindow();
    EXPECT_FALSE(m_controller.theEDSContactDataSource());
    EXPECT_FALSE(m_controller.contactDataSources().contains(m_eds));
    // Without the desktop-book source, a caller who exists only there is not found.
    EXPECT_TRUE(lookUp(QStringLiteral("+49301234502")).isEmpty());

    UserDefaults::standard().setBool(true, kEDSEnabled);
    m_controller.userClosedPreferencesWindow();
    // A new source was created by the factory.
    ASSERT_TRUE(m_controller.theEDSContactDataSource());
    // Searched after the vCard folders.
    EXPECT_EQ(m_controller.contactDataSources().indexOf(m_controller.theEDSContactDataSource()), 1);
    // The new source answers without waiting in the test, because lookUp polls until every source
    // is idle.
    EXPECT_EQ(namesFor(QStringLiteral("+49301234502")), QStringList { QStringLiteral("Ingo International") });
}

} // namespace
