// The contact and phone-number model and the two line/call records: number
// types, the rules for adding, selecting and matching numbers, the display
// texts, the orderings and equality.

#include "contacts/Contact.h"
#include "contacts/RemoteCallInfo.h"

#include "support/StderrCapture.h"
#include "support/TestEnvironment.h"

#include "KVFoundation/UserDefaults.h"

#include <gtest/gtest.h>

#include <QHash>

#include <algorithm>

namespace {

// Turns a UTF-8 literal into a QString, so every expected text in these tests goes through the
// same conversion as the texts under test.
QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// Collects the number strings in index order, so a test can compare a contact's whole list in one
// check.
QStringList numberStrings(const Contact& contact)
{
    QStringList out;
    for (quint64 i = 0; i < contact.numbersCount(); ++i)
        out << contact.numberAtIndex(i)->number();
    return out;
}

// Every number gets the same type (work unless given), and the uid is "uid-" plus the name. Two
// contacts built with the same name therefore share a uid, which the uid-based equality test
// relies on.
ContactPtr contactWithNumbers(const char* name, const QStringList& numbers, const QString& type = kNumberTypeWork)
{
    QList<PhoneNumber> list;
    for (const QString& number : numbers)
        list << PhoneNumber(number, type);
    return Contact::contactWithNameOrganisation(s(name), QString(), list, QString(), s("uid-") + s(name),
                                                ContactSourceAddressBook);
}

// Installs a points table for the call-likeliness operations.
class CallPoints
{
public:
    // The installed lambda captures this, so the object must outlive every call-likeliness call
    // made while it is installed. A number missing from the table scores 0, because QHash::value
    // returns a default-constructed qint32.
    explicit CallPoints(QHash<QString, qint32> points)
        : m_points(std::move(points))
    {
        Contact::setCallPointsFunction([this](const QString& number) { return m_points.value(number); });
    }
    // Clearing the function on destruction keeps later tests from calling a lambda that points at
    // a destroyed object.
    ~CallPoints() { Contact::setCallPointsFunction({}); }

private:
    // Maps a number string to its points; the lambda reads only this table.
    QHash<QString, qint32> m_points;
};

} // namespace

TEST(PhoneNumberTest, NumberTypeTableGivesNamesAndClasses)
{
    // One row per number type: the type, its English display name, whether it counts as a standard
    // type, and whether isFaxNumber reports it.
    struct Row
    {
        QLatin1String type;
        const char* english;
        bool standard;
        bool fax;
    };
    const Row rows[] = {
        {kNumberTypePhone, "phone", true, false},
        {kNumberTypeWork, "work phone", true, false},
        {kNumberTypeHome, "home phone", true, false},
        {kNumberTypeMobile, "mobile phone", true, false},
        {kNumberTypeiPhone, "iPhone", true, false},
        {kNumberTypeMain, "main phone", true, false},
        {kNumberTypeFax, "fax", false, false}, // the plain fax type is no fax number
        {kNumberTypeWorkFax, "work fax", false, true},
        {kNumberTypeHomeFax, "home fax", false, true},
        {kNumberTypePager, "pager", false, false},
        {kNumberTypeOther, "other number", false, false},
        {kNumberTypeOtherFax, "other fax", false, true},
        {kNumberTypeFromUserInput, "input", false, false},
        {kNumberTypeUnknown, "unknown", false, false},
        {QLatin1String("Assistant"), "Assistant", false, false}, // a custom label stands as it is
    };
    // Each row is checked on a number "1", since the number text plays no part in these three
    // answers.
    for (const Row& row : rows) {
        const PhoneNumber number(s("1"), row.type);
        SCOPED_TRACE(row.english);
        EXPECT_EQ(number.localizedNumberType(), s(row.english));
        EXPECT_EQ(PhoneNumber::isStandardNumberType(row.type), row.standard);
        EXPECT_EQ(number.isFaxNumber(), row.fax);
    }
}

TEST(PhoneNumberTest, DigitsOnlyAndOrdering)
{
    // Every non-digit is dropped, so "+49 (30) 123-45 6" keeps only 4930123456.
    EXPECT_EQ(PhoneNumber(s("+49 (30) 123-45 6"), kNumberTypeWork).digitsOnlyNumber(), s("4930123456"));
    // A string without any digit yields an empty result.
    EXPECT_EQ(PhoneNumber(s("*#"), kNumberTypeWork).digitsOnlyNumber(), QString());

    // Standard types first, then the type strings without regard to case.
    QList<PhoneNumber> numbers{{s("1"), s("zeta label")}, {s("2"), kNumberTypePager}, {s("3"), kNumberTypeWork},
                               {s("4"), s("Alpha label")}, {s("5"), kNumberTypeHome}};
    // sortByNumberType returns a three-way result; "< 0" turns it into the less-than that
    // std::stable_sort needs. The result puts 5 (home) and 3 (work) first, then 4, 2 and 1 in
    // type-string order.
    std::stable_sort(numbers.begin(), numbers.end(),
                     [](const PhoneNumber& a, const PhoneNumber& b) { return a.sortByNumberType(b) < 0; });
    QStringList order;
    for (const PhoneNumber& n : numbers)
        order << n.number();
    EXPECT_EQ(order, (QStringList{s("5"), s("3"), s("4"), s("2"), s("1")}));

    // The description puts two spaces around the number and wraps everything in braces; log
    // parsing or other tests may depend on this exact text.
    EXPECT_EQ(PhoneNumber(s("030 1"), kNumberTypeWork).description(), s("{ PhoneNumber  030 1  Number type work }"));
}

TEST(ContactTest, AddNumberKeepsOneEntryPerNumberAndType)
{
    struct Case
    {
        const char* name;
        QList<PhoneNumber> added;
        // Only the entries added by the case are listed; any filler entries come before them.
        QStringList types; // of the resulting entries
    };
    const QString n = s("030 1234");
    // Numbers match by exact string. An unknown type never adds a second entry for a number
    // already held under a known type, a known type replaces an unknown entry, and different known
    // types sit side by side.
    const QList<Case> cases{
        {"work then unknown keeps work", {{n, kNumberTypeWork}, {n, kNumberTypeUnknown}}, {kNumberTypeWork}},
        {"unknown then mobile becomes mobile", {{n, kNumberTypeUnknown}, {n, kNumberTypeMobile}}, {kNumberTypeMobile}},
        {"work then home keeps both", {{n, kNumberTypeWork}, {n, kNumberTypeHome}}, {kNumberTypeWork, kNumberTypeHome}},
        {"exact duplicate", {{n, kNumberTypeWork}, {n, kNumberTypeWork}}, {kNumberTypeWork}},
        {"other spelling is another number", {{n, kNumberTypeWork}, {s("0301234"), kNumberTypeWork}},
         {kNumberTypeWork, kNumberTypeWork}},
        // After two known types the unknown one is dropped, wherever it would go.
        {"work, home, then unknown", {{n, kNumberTypeWork}, {n, kNumberTypeHome}, {n, kNumberTypeUnknown}},
         {kNumberTypeWork, kNumberTypeHome}},
    };
    // The same rules on a contact that holds many numbers already (found
    // through a hash there, not by walking the list).
    for (const int filler : {0, 40})
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (filler ? " after 40 numbers" : ""));
        Contact contact(s("Ann"), QString(), QString(), s("u"), ContactSourceAddressBook);
        // The filler numbers "089 1000" to "089 1039" alternate between unknown and home. None of
        // them equals the test numbers, so the case's entries start exactly at index filler.
        for (int i = 0; i < filler; ++i)
            contact.addNumber({s("089 %1").arg(1000 + i), i % 2 ? kNumberTypeHome : kNumberTypeUnknown});
        for (const PhoneNumber& number : c.added)
            contact.addNumber(number);
        QStringList types;
        for (quint64 i = quint64(filler); i < contact.numbersCount(); ++i)
            types << contact.numberAtIndex(i)->numberType();
        EXPECT_EQ(types, c.types);
        // Every entry made by addNumber, filler included, starts unmarked as default and with a
        // null service ID.
        for (const RemoteTelephonyService& entry : contact.remoteServices()) {
            EXPECT_FALSE(entry.isDefault());
            EXPECT_TRUE(entry.serviceID().isNull());
        }
    }
}

// A card or directory entry with 100,000 numbers: the contact keeps the first
// 500 with one log line, and the duplicate checks stay cheap.
TEST(ContactTest, NumbersAreCappedWithOneLogLine)
{
    QList<PhoneNumber> numbers;
    // These are the numbers "+49 89 10000000" to "+49 89 10099999". An unknown-type duplicate of
    // the first one is appended after them, far past the cap.
    for (int i = 0; i < 100000; ++i)
        numbers.append({s("+49 89 %1").arg(10000000 + i), kNumberTypeWork});
    numbers.append({s("+49 89 10000000"), kNumberTypeUnknown});
    // Stderr is captured only around construction. restore() runs before the checks, so messages()
    // holds just what building the contact printed.
    StderrCapture capture;
    const ContactPtr contact
        = Contact::contactWithNameOrganisation(s("Many Numbers"), QString(), numbers, QString(), s("u"), ContactSourceLDAP);
    capture.restore();
    EXPECT_EQ(contact->numbersCount(), Contact::kMaximumNumbers);
    // Index 499 holds 10000000 + 499, so the first 500 numbers are kept in their input order.
    EXPECT_EQ(contact->numberAtIndex(Contact::kMaximumNumbers - 1)->number(), s("+49 89 10000499"));
    EXPECT_EQ(capture.messages(),
        QStringList{s("The contact Many Numbers has more than 500 numbers; the others are ignored")});
    // The digits of "+49 89 10000499" are 498910000499, which end in 8910000499. The number ending
    // in 99999 was the last input and lies beyond the cap.
    EXPECT_TRUE(contact->findNumberWithSuffix(s("8910000499")).has_value());
    EXPECT_FALSE(contact->findNumberWithSuffix(s("8910099999")).has_value());

    // A list set as a whole is held to the limit as well.
    QList<RemoteTelephonyService> services = contact->remoteServices();
    // Appending the list to itself gives 1000 entries; setRemoteServices cuts them back to 500.
    services.append(services);
    contact->setRemoteServices(services);
    EXPECT_EQ(contact->numbersCount(), Contact::kMaximumNumbers);
}

TEST(ContactTest, ConstructionForms)
{
    // The name keeps the newline, while userInput shows it as a space.
    const ContactPtr typed = Contact::contactWithUserInput(s("030\n1234"));
    EXPECT_EQ(typed->name(), s("030\n1234"));
    EXPECT_EQ(typed->userInput(), s("030 1234"));
    EXPECT_EQ(typed->sourceType(), ContactSourceUserInput);
    EXPECT_EQ(typed->uniqueClientID(), s("unknown"));
    EXPECT_FALSE(typed->uid().isEmpty());
    // Two contacts built from the same text get different uids, so a uid is not derived from the
    // input.
    EXPECT_NE(typed->uid(), Contact::contactWithUserInput(s("030\n1234"))->uid());
    ASSERT_EQ(typed->numbersCount(), 1u);
    EXPECT_EQ(typed->numberAtIndex(0)->numberType(), kNumberTypeFromUserInput);
    EXPECT_EQ(typed->sourceTypeDescription(), s("User Input"));
    EXPECT_EQ(typed->dataSourceIdentifier(), s("User Input"));

    // contactWithNameNumber gives an organisation that is empty but not null, and the number gets
    // the unknown type.
    const ContactPtr caller = Contact::contactWithNameNumber(s("Bob"), s("0301"), s("id"), ContactSourceUnknownCaller);
    EXPECT_EQ(caller->organisation(), s(""));
    EXPECT_FALSE(caller->organisation().isNull());
    EXPECT_EQ(caller->numberAtIndex(0)->numberType(), kNumberTypeUnknown);
    // Reading past the last number yields an empty optional rather than failing.
    EXPECT_FALSE(caller->numberAtIndex(1).has_value());

    // Raw source codes are used here. Codes outside the known range, 7 and -1, both describe as
    // "Unknown".
    EXPECT_EQ(Contact::sourceTypeDescription(2), s("macOS Contacts"));
    EXPECT_EQ(Contact::sourceTypeDescription(3), s("Local Users"));
    EXPECT_EQ(Contact::sourceTypeDescription(6), s("Unarchived"));
    EXPECT_EQ(Contact::sourceTypeDescription(7), s("Unknown"));
    EXPECT_EQ(Contact::sourceTypeDescription(-1), s("Unknown"));
}

TEST(ContactTest, SelectionMovesAndWraps)
{
    const ContactPtr contact = contactWithNumbers("Ann", {s("1"), s("2"), s("3")});
    // A new contact selects index 0.
    EXPECT_EQ(contact->selectedNumberString(), s("1"));
    // Moving left from index 0 wraps to the last index (2), and moving right from index 2 wraps
    // back to 0.
    ASSERT_TRUE(contact->selectNextNumberToLeft());
    EXPECT_EQ(contact->indexOfSelectedNumber(), 2u);
    ASSERT_TRUE(contact->selectNextNumberToRight());
    EXPECT_EQ(contact->indexOfSelectedNumber(), 0u);
    contact->selectNextNumberToRight();
    EXPECT_EQ(contact->selectedNumberString(), s("2"));
    EXPECT_EQ(contact->localizedTypeOfSelectedNumber(), s("work phone"));

    EXPECT_TRUE(contact->selectPhoneNumber(PhoneNumber(s("3"), kNumberTypeHome))); // the string counts, not the type
    EXPECT_EQ(contact->indexOfSelectedNumber(), 2u);
    // A failed select returns false and leaves the earlier selection (index 2) in place.
    EXPECT_FALSE(contact->selectPhoneNumber(PhoneNumber(s("9"), kNumberTypeWork)));
    EXPECT_EQ(contact->indexOfSelectedNumber(), 2u);

    // An index past the end falls back to the first number.
    contact->setIndexOfSelectedNumber(7);
    EXPECT_EQ(contact->selectedNumberString(), s("1"));

    // The last-called index is stored separately from the selection; selectLastCalledNumber copies
    // it across, here index 1, which is "2".
    contact->setIndexOfLastCalledNumber(1);
    contact->selectLastCalledNumber();
    EXPECT_EQ(contact->selectedNumberString(), s("2"));

    // A contact with no numbers, from source 0. Moving the selection fails, the selection texts
    // are empty, and selectDefaultNumber does not invent a number.
    Contact empty(s("E"), QString(), QString(), s("e"), 0);
    EXPECT_FALSE(empty.selectNextNumberToLeft());
    EXPECT_FALSE(empty.selectNextNumberToRight());
    EXPECT_TRUE(empty.selectedNumberString().isEmpty());
    EXPECT_TRUE(empty.localizedTypeOfSelectedNumber().isEmpty());
    empty.selectDefaultNumber();
    EXPECT_EQ(empty.numbersCount(), 0u);
}

TEST(ContactTest, SelectDefaultNumberKeepsOneMark)
{
    const ContactPtr contact = contactWithNumbers("Ann", {s("0"), s("1"), s("2"), s("3")});
    QList<RemoteTelephonyService> services = contact->remoteServices();
    // Two entries are marked as default on purpose: at index 1 and index 3.
    services[1].setIsDefault(true);
    services[3].setIsDefault(true);
    contact->setRemoteServices(services);
    // The first marked entry (index 1) wins and the later mark is cleared, so exactly one default
    // remains.
    contact->selectDefaultNumber();
    EXPECT_EQ(contact->indexOfSelectedNumber(), 1u);
    QList<bool> marks;
    for (const RemoteTelephonyService& entry : contact->remoteServices())
        marks << entry.isDefault();
    EXPECT_EQ(marks, (QList<bool>{false, true, false, false}));

    const ContactPtr unmarked = contactWithNumbers("Bob", {s("5"), s("6")});
    unmarked->selectNextNumberToRight();
    // With no mark, selectDefaultNumber goes back to index 0 even though index 1 was selected, and
    // marks that entry as default.
    unmarked->selectDefaultNumber();
    EXPECT_EQ(unmarked->indexOfSelectedNumber(), 0u);
    EXPECT_TRUE(unmarked->remoteServices().at(0).isDefault());
}

TEST(ContactTest, RemoveFaxNumbersKeepsPlainFax)
{
    // Source 2 is passed as a raw code.
    Contact contact(s("Ann"), QString(), QString(), s("u"), 2);
    contact.addNumber({s("1"), kNumberTypeWorkFax});
    contact.addNumber({s("2"), kNumberTypeFax});
    contact.addNumber({s("3"), kNumberTypeHomeFax});
    contact.addNumber({s("4"), kNumberTypeMobile});
    contact.addNumber({s("5"), kNumberTypeOtherFax});
    // The removal follows isFaxNumber from the type table. Work, home and other fax are dropped,
    // while the plain fax type (2) and mobile (4) stay.
    contact.removeFaxNumbers();
    EXPECT_EQ(numberStrings(contact), (QStringList{s("2"), s("4")}));
}

TEST(ContactTest, NumberMatching)
{
    const ContactPtr contact = contactWithNumbers("Ann", {s("+49 30 1234-56"), s("tel:+49 (40) 777")});
    // A successful search both returns the number and stores it as foundNumber.
    EXPECT_EQ(contact->findNumberWithSuffix(s("123456"))->number(), s("+49 30 1234-56"));
    EXPECT_EQ(contact->foundNumber()->number(), s("+49 30 1234-56"));
    EXPECT_FALSE(contact->findNumberWithSuffix(s("99")).has_value());
    // A failed search clears foundNumber instead of keeping the earlier hit.
    EXPECT_FALSE(contact->foundNumber().has_value());
    EXPECT_FALSE(contact->findNumberWithSuffix(QString()).has_value());

    struct Case
    {
        const char* suffix;
        bool found;
    };
    // Suffixes are compared by digits. "(40) 777" becomes 40777 and "+4940777" becomes 4940777,
    // both endings of the "tel:" number. "1234-56" becomes 123456, and the whole digit string
    // 4930123456 also matches. Suffixes without digits ("" and "-") never match, and "5" ends
    // neither digit string.
    const Case cases[] = {
        {"777", true},         {"(40) 777", true}, {"+4940777", true}, {"1234-56", true},
        {"5", false},          {"", false},        {"-", false},       {"888", false},
        {"4930123456", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.suffix);
        EXPECT_EQ(contact->containsNumberWithSuffix(s(c.suffix)), c.found);
    }
    Contact empty(s("E"), QString(), QString(), s("e"), 0);
    EXPECT_FALSE(empty.containsNumberWithSuffix(s("1")));
}

TEST(ContactTest, DescriptionsFollowOrganisationSetting)
{
    UserDefaults& defaults = UserDefaults::standard();
    // This defaults key decides whether the organisation appears in the description texts.
    const QString key = s("ContactDescriptionIncludesOrganisation");
    const ContactPtr ann = Contact::contactWithNameOrganisation(s(" Ann "), s("Acme\n"),
                                                                {PhoneNumber(s("030 1 "), kNumberTypeWork)}, QString(),
                                                                s("a"), ContactSourceAddressBook);
    const ContactPtr acme = Contact::contactWithNameOrganisation(QString(), s("Acme"),
                                                                 {PhoneNumber(s("030 1"), kNumberTypeWork)}, QString(),
                                                                 s("b"), ContactSourceAddressBook);
    const ContactPtr bare = Contact::contactWithNameNumber(QString(), s("030 1"), s("c"), ContactSourceUnknownCaller);

    // An unset key counts as on, "NO" turns the organisation off, and "YES" turns it back on.
    defaults.removeObjectForKey(key); // unset: on
    // The spaces around " Ann ", the newline after "Acme" and the trailing space of "030 1 " are
    // trimmed in every text.
    EXPECT_EQ(ann->descriptionOfSelectedNumber(), s("Ann (Acme): 030 1"));
    EXPECT_EQ(ann->descriptionOfContact(), s("Ann (Acme)"));
    defaults.setString(s("NO"), key);
    EXPECT_EQ(ann->descriptionOfSelectedNumber(), s("Ann: 030 1"));
    EXPECT_EQ(ann->descriptionOfContact(), s("Ann"));
    // A contact without a name falls back to its organisation. With neither name nor organisation,
    // only the number remains, and the contact description is empty.
    EXPECT_EQ(acme->descriptionOfSelectedNumber(), s("Acme: 030 1"));
    EXPECT_EQ(acme->descriptionOfContact(), s("Acme"));
    EXPECT_EQ(bare->descriptionOfSelectedNumber(), s("030 1"));
    EXPECT_EQ(bare->descriptionOfContact(), s(""));
    defaults.setString(s("YES"), key);
    EXPECT_EQ(ann->descriptionOfSelectedNumber(), s("Ann (Acme): 030 1"));
    // Removing the key leaves the setting unset again, as the other tests expect.
    defaults.removeObjectForKey(key);

    const ContactPtr typed = Contact::contactWithUserInput(s("Ann\n030"));
    // For a typed contact, the newline in the input shows as a space in both texts.
    EXPECT_EQ(typed->descriptionOfSelectedNumber(), s("Ann 030"));
    EXPECT_EQ(typed->descriptionOfContact(), s("Ann 030"));

    // "acme" is found in the organisation "Acme" only when the flag is true. Number text is not
    // searched, so "030" is not found.
    EXPECT_TRUE(ann->containsString(s("acme"), true));
    EXPECT_FALSE(ann->containsString(s("acme"), false));
    EXPECT_FALSE(ann->containsString(s("030"), true));

    ann->setPhoto(QImage(2, 2, QImage::Format_ARGB32));
    // The source appears as "macOS contacts" here, lower case, unlike sourceTypeDescription's
    // "macOS Contacts".
    EXPECT_TRUE(ann->description().contains(s("(with photo)")));
    EXPECT_TRUE(ann->description().contains(s("macOS contacts")));
}

TEST(ContactTest, CallLikelinessOrdersContactsAndNumbers)
{
    // A contact's score is the sum of its numbers' points: Multi gets 0 + 5 + 7 + 0 = 12, and dora
    // gets 0. The points function applies only while this object lives.
    const CallPoints points({{s("1"), 12}, {s("2"), 12}, {s("3"), 1}, {s("b"), 5}, {s("c"), 7}});
    const ContactPtr anna = contactWithNumbers("anna", {s("1")});
    const ContactPtr berta = contactWithNumbers("Berta", {s("2")});
    const ContactPtr carl = contactWithNumbers("Carl", {s("3")});
    const ContactPtr dora = contactWithNumbers("dora", {s("0")});
    const ContactPtr multi = contactWithNumbers("Multi", {s("a"), s("b"), s("c"), s("d")});

    // The input order has Berta before anna. Because anna still comes first among the three
    // contacts scoring 12, equal scores must fall back to the names without regard to case, not to
    // input order.
    ContactList list{dora, carl, berta, anna, multi};
    std::stable_sort(list.begin(), list.end(),
                     [](const ContactPtr& a, const ContactPtr& b) { return a->compareByCallLikeliness(*b) < 0; });
    QStringList names;
    for (const ContactPtr& c : list)
        names << c->name();
    EXPECT_EQ(names, (QStringList{s("anna"), s("Berta"), s("Multi"), s("Carl"), s("dora")}));
    EXPECT_EQ(multi->callLikeliness(), 12);

    // Index 2 holds "c", which has the highest points (7) among Multi's numbers.
    EXPECT_EQ(multi->indexOfMostLikelyNumber(), 2);
    multi->selectMostLikelyNumber();
    EXPECT_EQ(multi->selectedNumberString(), s("c"));
    // A single number with 0 points is still the most likely one.
    EXPECT_EQ(dora->indexOfMostLikelyNumber(), 0);
    const ContactPtr tie = contactWithNumbers("Tie", {s("0"), s("1"), s("2")});
    EXPECT_EQ(tie->indexOfMostLikelyNumber(), 1); // the earliest of equal scores
}

TEST(ContactTest, EqualityAndCopy)
{
    const ContactPtr a = contactWithNumbers("Ann", {s("1"), s("2")});
    const ContactPtr b = contactWithNumbers("Ann", {s("1"), s("2")});
    // a and b share the name, the numbers and even the uid "uid-Ann".
    EXPECT_TRUE(a->isEqualToContact(b.get()));
    b->selectNextNumberToRight();
    // The selected index takes part in isEqualToContact: moving b's selection to index 1 breaks
    // equality.
    EXPECT_FALSE(a->isEqualToContact(b.get()));
    const ContactPtr c = contactWithNumbers("Ann", {s("1")});
    EXPECT_FALSE(a->isEqualToContact(c.get()));
    const ContactPtr d = contactWithNumbers("Anne", {s("1"), s("2")});
    EXPECT_FALSE(a->isEqualToContact(d.get()));
    Contact none(s("Ann"), QString(), QString(), s("x"), 0);
    // A contact with no numbers is not equal even to itself, and null is never equal.
    EXPECT_FALSE(none.isEqualToContact(&none));
    EXPECT_FALSE(a->isEqualToContact(nullptr));

    // isEqualTo compares uids: d has "uid-Anne", while sameUid matches a despite its different
    // name.
    EXPECT_FALSE(a->isEqualTo(d.get()));
    Contact sameUid(s("Other"), QString(), QString(), a->uid(), 0);
    EXPECT_TRUE(a->isEqualTo(&sameUid));
    Contact noUid(s("Ann"), QString(), QString(), QString(), 0);
    // An empty uid never matches, not even the same object.
    EXPECT_FALSE(noUid.isEqualTo(&noUid));
    EXPECT_FALSE(a->isEqualTo(nullptr));

    a->setNickname(s("Annie"));
    a->setBirthname(s("Smith"));
    a->setEmailAdresses({s("ann@example.org")});
    a->setIndexOfLastCalledNumber(1);
    a->selectNextNumberToRight();
    // The copy drops nickname and birthname but keeps the email addresses, the selection (index 1,
    // "2") and the last-called index.
    const ContactPtr copy = a->copy();
    EXPECT_TRUE(copy->nickname().isEmpty());
    EXPECT_TRUE(copy->birthname().isEmpty());
    EXPECT_EQ(copy->emailAdresses(), a->emailAdresses());
    EXPECT_EQ(copy->selectedNumberString(), s("2"));
    EXPECT_EQ(copy->indexOfLastCalledNumber(), 1u);
    EXPECT_TRUE(copy->isEqualToContact(a.get()));
    copy->addNumber({s("3"), kNumberTypeWork});
    EXPECT_EQ(a->numbersCount(), 2u); // the copy has a list of its own
}

TEST(RemoteRecordsTest, ServiceOrderingAndCallInfo)
{
    QList<RemoteTelephonyService> services{
        {QString(), QString(), QString(), std::nullopt, false},
        {QString(), QString(), QString(), PhoneNumber(s("1"), kNumberTypePager), false},
        {QString(), QString(), QString(), PhoneNumber(s("2"), kNumberTypeMobile), false},
    };
    // The mobile number (a standard type) moves first, then the pager, and the entry without a
    // number goes last.
    std::stable_sort(services.begin(), services.end(), [](const auto& a, const auto& b) {
        return a.sortByNumberType(b) < 0;
    });
    EXPECT_EQ(services.at(0).telephoneNumber()->number(), s("2"));
    EXPECT_EQ(services.at(1).telephoneNumber()->number(), s("1"));
    EXPECT_FALSE(services.at(2).telephoneNumber().has_value());

    const RemoteTelephonyService line(s("pbx:7001"), s("org.orvane.stli"), s("0001"),
                                      PhoneNumber(s("+49301"), kNumberTypeWork), true);
    // The default flag is written as YES, and the number's own description is nested inside.
    EXPECT_EQ(line.description(), s("{ RemoteTelephonyService serviceID: pbx:7001  pluginID: org.orvane.stli  "
                                    "connection number: 0001  is default: YES  { PhoneNumber  +49301  Number type work } }"));

    // State 3 is busy. Built with a service, the call info has a null connection ID even though
    // "conn-1" was passed.
    const RemoteCallInfo both(s("ann@host"), line, s("conn-1"), 3, s("Bob"), s("0001"));
    EXPECT_TRUE(both.remoteService().has_value());
    EXPECT_TRUE(both.connectionID().isNull());
    // The factory keeps the connection ID but has no service, and canDivert is false for this
    // call. State 5 is named "unknown".
    const RemoteCallInfo own
        = RemoteCallInfo::remoteCallInfoWithUniqueClientIDConnectionID(s("unknown"), s("conn-1"), 5, QString(), s("1"));
    EXPECT_EQ(own.connectionID(), s("conn-1"));
    EXPECT_FALSE(own.remoteService().has_value());
    EXPECT_FALSE(own.canDivert());

    const QString busy = both.description();
    EXPECT_TRUE(busy.contains(s("state=busy"))) << busy.toStdString();
    EXPECT_TRUE(busy.contains(s("ucid=\"ann@host\""))) << busy.toStdString();
    EXPECT_TRUE(own.description().contains(s("state=unknown")));
    // States 0 to 4 have names, while 5, 6 and negative values all map to "unknown".
    const char* names[] = {"idle", "ringin", "ringout", "busy", "connected", "unknown", "unknown"};
    for (int state = 0; state < 7; ++state)
        EXPECT_EQ(RemoteCallInfo::nameOfCallState(state), s(names[state]));
    EXPECT_EQ(RemoteCallInfo::nameOfCallState(-1), s("unknown"));
}
