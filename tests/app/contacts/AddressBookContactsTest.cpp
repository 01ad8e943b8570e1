// Cards turned into contacts: names, labels, photos, groups and the user's own card.
#include "contacts/AddressBook.h"
#include "contacts/AddressBookReader.h"
#include "support/AddressBookTestSupport.h"
#include "contacts/ContactDataSourceAB.h"
#include "support/TestEnvironment.h"

#include "KVFoundation/UserDefaults.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace AddressBookTestSupport;

namespace {

// Copies the vCard test files, including the vdir subfolder, into a temporary directory. It then
// builds an address book and a contact source over that directory. MyContactUID is cleared before
// and after each test so that no test sees another test's choice of the user's own card.
class AddressBookContactsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString data = OrvaneTest::dataPath(QStringLiteral("vcard"));
        for (const char* name :
            { "apple-export.vcf", "google-export.vcf", "group.vcf", "organisation-only.vcf", "no-numbers.vcf",
                "vdir/vdir-card-1.vcf", "vdir/vdir-card-2.vcf" }) {
            const QString target = m_dir.path() + QLatin1Char('/') + QLatin1String(name);
            // section(…, 0, -2) drops the file name, so the parent folder exists before the copy;
            // this is needed for the vdir files.
            QDir().mkpath(target.section(QLatin1Char('/'), 0, -2));
            ASSERT_TRUE(QFile::copy(data + QLatin1Char('/') + QLatin1String(name), target)) << name;
        }
        book = std::make_unique<AddressBook>(QStringList { m_dir.path() });
        source = ContactDataSource::create<ContactDataSourceAB>(book.get());
        UserDefaults::standard().removeObjectForKey(QStringLiteral("MyContactUID"));
    }
    void TearDown() override { UserDefaults::standard().removeObjectForKey(QStringLiteral("MyContactUID")); }

    // Searches every contact of the source in turn and returns nullptr when no contact has the
    // UID.
    ContactPtr contactWithUid(const QString& uid)
    {
        for (const ContactPtr& contact : source->allContacts()) {
            if (contact->uid() == uid)
                return contact;
        }
        return nullptr;
    }

    QTemporaryDir m_dir;
    std::unique_ptr<AddressBook> book;
    std::shared_ptr<ContactDataSourceAB> source;
};

TEST_F(AddressBookContactsTest, AppleCardBecomesAContactWithTypedNumbers)
{
    const ContactPtr ann = contactWithUid(QStringLiteral("5A2D1F8E-0001-4C1B-9F00-APPLE0000001"));
    ASSERT_TRUE(ann);
    EXPECT_EQ(ann->name(), QStringLiteral("Dr. Ann Lee"));
    EXPECT_EQ(ann->organisation(), QStringLiteral("Acme Corporation"));
    EXPECT_EQ(ann->nickname(), QStringLiteral("Annie"));
    EXPECT_EQ(ann->birthname(), QStringLiteral("Berger"));
    EXPECT_EQ(ann->emailAdresses(), QStringList { QStringLiteral("ann.lee@acme.example") });
    EXPECT_EQ(ann->sourceType(), ContactSourceAddressBook);
    EXPECT_EQ(ann->dataSource().get(), source.get());
    EXPECT_FALSE(ann->photo().isNull());

    QStringList types;
    for (quint64 i = 0; i < ann->numbersCount(); ++i)
        types.append(ann->numberAtIndex(i)->numberType());
    // Numbers keep the order of the card. The custom label "Durchwahl" stays as a number type of
    // its own.
    const QStringList expected { kNumberTypeMobile, kNumberTypeWork, kNumberTypeWork, kNumberTypeOtherFax,
        QStringLiteral("Durchwahl"), kNumberTypeiPhone, kNumberTypeMain, kNumberTypeHomeFax,
        kNumberTypeWorkFax, kNumberTypePager, kNumberTypeOther };
    EXPECT_EQ(types, expected);
    // The custom label is a number type of its own and sorts after the standard ones.
    const PhoneNumber custom(QStringLiteral("1"), QStringLiteral("Durchwahl"));
    // A positive result means the custom type sorts after the work type.
    EXPECT_GT(custom.sortByNumberType(PhoneNumber(QStringLiteral("1"), kNumberTypeWork)), 0);

    const ContactPtr company = contactWithUid(QStringLiteral("5A2D1F8E-0002-4C1B-9F00-APPLE0000002"));
    ASSERT_TRUE(company);
    // A card with only an organisation gives an empty name.
    EXPECT_EQ(company->name(), QString());
    EXPECT_EQ(company->organisation(), QStringLiteral("Stadtwerke Berlin"));
    EXPECT_EQ(company->numberAtIndex(1)->numberType(), kNumberTypeHome); // _$!<EX-HomePhone2>!$_
}

TEST_F(AddressBookContactsTest, LabelTable)
{
    const std::pair<const char*, QLatin1String> cases[] = {
        { "Phone", kNumberTypePhone }, { "_$!<EX-BusinessPhone>!$_", kNumberTypeWork },
        { "_$!<EX-BusinessPhone2>!$_", kNumberTypeWork }, { "_$!<EX-HomePhone>!$_", kNumberTypeHome },
        { "_$!<EX-MobilePhone>!$_", kNumberTypeMobile }, { "_$!<EX-BusinessFax>!$_", kNumberTypeWorkFax },
        { "_$!<OtherFAX>!$_", kNumberTypeOtherFax },
        { "_$!<mobile>!$_", QLatin1String("_$!<mobile>!$_") }, // exact comparison
    };
    // Labels without an entry in the table come back unchanged as the type.
    for (const auto& [label, type] : cases)
        EXPECT_EQ(ContactDataSourceAB::numberTypeForLabel(QLatin1String(label)), type) << label;
}

TEST_F(AddressBookContactsTest, GroupsFromCategoriesAndGroupCards)
{
    // Group names come back sorted, drawn both from categories and from group cards.
    EXPECT_EQ(source->addressBookGroupNames(),
        (QStringList { QStringLiteral("Favourites"), QStringLiteral("Freunde"), QStringLiteral("Kollegen"),
            QStringLiteral("myContacts") }));
    QStringList names;
    for (const ContactPtr& contact : source->contactsFromGroupWithName(QStringLiteral("Favourites")))
        names.append(contact->name() + QLatin1Char('/') + contact->organisation());
    EXPECT_EQ(names,
        (QStringList { QStringLiteral("/Acme Hausverwaltung GmbH"), QStringLiteral("Hans-Peter Schmidt/") }));
    EXPECT_EQ(source->contactsFromGroupWithName(QStringLiteral("myContacts")).size(), 2);
    // Group lookup is case sensitive, so "favourites" finds nothing.
    EXPECT_TRUE(source->contactsFromGroupWithName(QStringLiteral("favourites")).isEmpty());
    // Group cards are no people.
    for (const ContactPtr& contact : source->allContacts())
        EXPECT_NE(contact->name(), QStringLiteral("Kollegen"));
}

TEST_F(AddressBookContactsTest, MyContactByUidElseImprovised)
{
    // setString takes the value first and the key second.
    UserDefaults::standard().setString(
        QStringLiteral("urn:uuid:vdir-card-2"), QStringLiteral("MyContactUID"));
    EXPECT_EQ(source->myContact()->name(), QStringLiteral("Sören Krüger"));

    // A UID that matches no card gives an improvised contact with no numbers and no data source.
    // Its name is the user's full name, or the login name when the full name is empty.
    UserDefaults::standard().setString(QStringLiteral("no-such-card"), QStringLiteral("MyContactUID"));
    const ContactPtr me = source->myContact();
    EXPECT_EQ(me->uid(), QStringLiteral("improvised me"));
    EXPECT_EQ(me->numbersCount(), 0u);
    EXPECT_EQ(me->sourceType(), ContactSourceAddressBook);
    EXPECT_FALSE(me->dataSource());
    const QString fullName = ContactDataSourceAB::userFullName();
    EXPECT_EQ(me->name(), fullName.isEmpty() ? ContactDataSourceAB::userLoginName() : fullName);
}

TEST_F(AddressBookContactsTest, CacheMatchingRuleFollowsTheSearchedProperties)
{
    const ContactPtr ann = contactWithUid(QStringLiteral("5A2D1F8E-0001-4C1B-9F00-APPLE0000001"));
    ASSERT_TRUE(ann);
    // Every search string must match some property, without regard to case and as part of a word,
    // e.g. "berg" matches the birth name "Berger".
    EXPECT_TRUE(source->contactMatchesSearchStrings(*ann, { QStringLiteral("ANN"), QStringLiteral("berg") }));
    EXPECT_TRUE(source->contactMatchesSearchStrings(*ann, { QStringLiteral("acme.example") }));
    EXPECT_FALSE(
        source->contactMatchesSearchStrings(*ann, { QStringLiteral("ann"), QStringLiteral("smith") }));
    // An empty list of search strings, or a null string, matches no contact.
    EXPECT_FALSE(source->contactMatchesSearchStrings(*ann, {}));
    EXPECT_FALSE(source->contactMatchesSearchString(*ann, QString()));
}

// Pictures stay in the files: a contact reads its card's bytes again, also
// for a later card of a file and a card without UID; a card that is no
// longer where the record says (the file changed meanwhile) gives no picture
// rather than another person's.
TEST_F(AddressBookContactsTest, PicturesAreReadFromTheirCardInTheFile)
{
    const QByteArray photo = "PHOTO;ENCODING=b;TYPE=PNG:iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAAD\r\n"
                             " UlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==\r\n";
    // A null uid leaves out the UID line, and withPhoto adds the PHOTO property above.
    const auto person = [&](const char* name, const char* uid, bool withPhoto) {
        return QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:") + name + "\r\nN:" + name + ";;;;\r\n"
            + (withPhoto ? photo : QByteArray()) + (uid ? QByteArray("UID:") + uid + "\r\n" : QByteArray())
            + "END:VCARD\r\n";
    };
    const QString path = m_dir.path() + QStringLiteral("/pictures.vcf");
    // The third card has no UID, so its contact's UID is the file path followed by "#3".
    ASSERT_TRUE(writeFile(path,
        person("Plain", "plain", false) + person("Pictured", "pictured", true) + person("Nameless", nullptr, true)));
    const QList<VCardRecord> people = book->people();
    std::optional<VCardRecord> pictured;
    for (const VCardRecord& record : people)
        if (record.uid == QLatin1String("pictured"))
            pictured = record;
    ASSERT_TRUE(pictured);
    // The record from the book holds no photo bytes, yet the contact still has a picture, which it
    // reads from the file.
    EXPECT_TRUE(pictured->photo.isEmpty()) << "the book keeps no picture bytes";
    EXPECT_FALSE(contactWithUid(QStringLiteral("pictured"))->photo().isNull());
    EXPECT_FALSE(contactWithUid(path + QStringLiteral("#3"))->photo().isNull());
    EXPECT_TRUE(contactWithUid(QStringLiteral("plain"))->photo().isNull());

    // Another person with a picture now stands where the card was.
    ASSERT_TRUE(writeFile(path, person("Other", "other", true) + person("Pictured", "pictured", true)));
    // After the rewrite the record no longer fits the card found where it points, so no bytes are
    // returned, although that card has a picture.
    EXPECT_TRUE(AddressBookReader::photoOfCard(*pictured).isEmpty());
}

} // namespace
