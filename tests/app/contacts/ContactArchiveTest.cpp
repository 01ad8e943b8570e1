// The archived forms of contacts, numbers and lines, and the called-contacts
// file that keeps the call history between runs.

#include "contacts/CalledContactsStore.h"
#include "contacts/Contact.h"
#include "contacts/KeyedArchive.h"

#include "support/StderrCapture.h"
#include "support/TestEnvironment.h"

#include "KVFoundation/KVPropertyList.h"
#include "KVFoundation/KVStandardPaths.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Shorthand for turning UTF-8 literals into `QString`.
QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// Number i is "+49 30 i", except index 10, which repeats index 3's string. Odd indices get the
// home type and even ones the work type.
ContactPtr contactWithTwelveNumbers()
{
    QList<PhoneNumber> numbers;
    for (int i = 0; i < 12; ++i) // the same string twice, under two types, at 3 and 10
        numbers << PhoneNumber(i == 10 ? s("+49 30 3") : QStringLiteral("+49 30 %1").arg(i), i % 2 ? kNumberTypeHome : kNumberTypeWork);
    ContactPtr contact = Contact::contactWithNameOrganisation(s("Ann Example"), s("Acme"), numbers, s(""),
                                                              s("AB-1234"), ContactSourceAddressBook);
    contact->setEmailAdresses({s("ann@example.org"), s("ann@acme.example")});
    // A 4×3 image with one pixel that differs, so the round-trip comparison would catch pixel
    // changes.
    QImage photo(4, 3, QImage::Format_ARGB32);
    photo.fill(qRgba(10, 20, 30, 255));
    photo.setPixel(1, 1, qRgba(200, 100, 50, 255));
    contact->setPhoto(photo);
    contact->setIndexOfLastCalledNumber(7);
    // The nickname is set here but is expected back empty after archiving.
    contact->setNickname(s("Annie"));
    return contact;
}

// Builds a damaged archive: it encodes a minimal LDAP contact, overwrites keys with `changes`,
// then deletes the keys in `removed`.
QVariantMap archivedContact(const QVariantMap& changes, const QStringList& removed = {})
{
    QVariantMap map = Contact::contactWithNameNumber(s("Ann"), s("1"), s("u"), ContactSourceLDAP)->encode();
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        map.insert(it.key(), it.value());
    for (const QString& key : removed)
        map.remove(key);
    return map;
}

} // namespace

TEST(ContactArchiveTest, TwelveNumbersAndPhotoSurviveTheCalledContactsFile)
{
    const ContactPtr original = contactWithTwelveNumbers();
    original->setIndexOfSelectedNumber(9);
    // The typed input holds a newline, which reads back as a space.
    const ContactPtr typed = Contact::contactWithUserInput(s("0301\n234"));

    CalledContactsStore store;
    EXPECT_EQ(store.path(), QDir(KVStandardPaths::userDataFolder()).filePath(s("CalledContacts30.data")));
    ASSERT_TRUE(store.saveCalledContacts({original, typed}));

    // What the next run reads.
    const ContactList loaded = CalledContactsStore().loadCalledContacts();
    ASSERT_EQ(loaded.size(), 2);
    const ContactPtr& back = loaded.at(0);
    ASSERT_EQ(back->numbersCount(), 12u);
    for (quint64 i = 0; i < 12; ++i) {
        EXPECT_EQ(back->numberAtIndex(i)->number(), original->numberAtIndex(i)->number());
        EXPECT_EQ(back->numberAtIndex(i)->numberType(), original->numberAtIndex(i)->numberType());
    }
    EXPECT_EQ(back->selectedNumberString(), s("+49 30 9"));
    EXPECT_EQ(back->indexOfSelectedNumber(), 9u);
    EXPECT_EQ(back->indexOfLastCalledNumber(), 7u);
    EXPECT_EQ(back->name(), s("Ann Example"));
    EXPECT_EQ(back->organisation(), s("Acme"));
    EXPECT_EQ(back->uid(), s("AB-1234"));
    EXPECT_EQ(back->sourceType(), ContactSourceAddressBook);
    EXPECT_EQ(back->emailAdresses(), original->emailAdresses());
    // After loading, the client ID reads "unarchived" rather than any value from the original.
    EXPECT_EQ(back->uniqueClientID(), s("unarchived"));
    EXPECT_TRUE(back->nickname().isEmpty());
    // The decoded image may come back in another pixel format, so it is converted before
    // comparing.
    EXPECT_EQ(back->photo().convertToFormat(QImage::Format_ARGB32), original->photo());

    EXPECT_EQ(loaded.at(1)->userInput(), s("0301 234"));
    EXPECT_EQ(loaded.at(1)->descriptionOfSelectedNumber(), s("0301 234"));
    EXPECT_EQ(loaded.at(1)->sourceType(), ContactSourceUserInput);

    // The file is a property list whose contact holds the documented keys,
    // its numbers keyed by their index.
    const KVPropertyList::ReadResult raw = KVPropertyList::readFile(store.path());
    ASSERT_TRUE(raw.ok()) << raw.error.toStdString();
    // The archive's root is a list of contact maps. "ContactRemoteServices" maps index strings to
    // line maps, and each line map holds a number map.
    const QVariantMap archived = KeyedArchive::unarchiveObjectWithFile(store.path()).root.toList().at(0).toMap();
    EXPECT_EQ(archived.value(s("ContactRemoteServices")).toMap().keys().size(), 12);
    EXPECT_EQ(archived.value(s("ContactRemoteServices")).toMap().value(s("11")).toMap().value(s("RTSTelephoneNumber"))
                  .toMap().value(s("PNNumber")), s("+49 30 11"));
    EXPECT_TRUE(archived.value(s("ContactPhoto")).toByteArray().startsWith("\x89PNG"));
    EXPECT_EQ(archived.value(s("UsesKeyedCoding")), QVariant(true));
}

TEST(ContactArchiveTest, SelectionLandsOnFirstEntryWithTheSelectedString)
{
    const ContactPtr contact = contactWithTwelveNumbers();
    contact->setIndexOfSelectedNumber(10); // "+49 30 3" again, as home
    // After decoding, the selected string is searched from the front of the list, so the selection
    // at index 10 lands on index 3.
    const ContactPtr back = Contact::decode(contact->encode());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->indexOfSelectedNumber(), 3u);
    EXPECT_EQ(back->selectedNumberString(), s("+49 30 3"));

    // Keys are put in numeric order ("10" after "9"), not text order.
    QVariantMap map = contact->encode();
    EXPECT_EQ(Contact::decode(map)->numberAtIndex(10)->number(), s("+49 30 3"));
    EXPECT_EQ(Contact::decode(map)->numberAtIndex(2)->number(), s("+49 30 2"));
}

TEST(ContactArchiveTest, DecodingFillsMissingValues)
{
    struct Case
    {
        const char* name;
        QVariantMap changes;
        QStringList removed;
        QString expectedName;
        qint32 expectedSource;
    };
    // A missing name becomes a single space. A source of 0 and a missing source both become
    // Unarchived. The uid "u" is kept in all three cases.
    const QList<Case> cases{
        {"no name, source 0", {{s("ContactSource"), 0}}, {s("ContactName")}, s(" "), ContactSourceUnarchived},
        {"no source", {}, {s("ContactSource")}, s("Ann"), ContactSourceUnarchived},
        {"source kept", {}, {}, s("Ann"), ContactSourceLDAP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ContactPtr back = Contact::decode(archivedContact(c.changes, c.removed));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->name(), c.expectedName);
        EXPECT_EQ(back->sourceType(), c.expectedSource);
        EXPECT_EQ(back->uid(), s("u"));
    }
    const ContactPtr noUid = Contact::decode(archivedContact({}, {s("ContactUid")}));
    // A missing uid is replaced by a generated, non-empty one.
    EXPECT_FALSE(noUid->uid().isEmpty());

    // Input that is not a map, or a map without the keyed-coding flag, decodes to null.
    EXPECT_FALSE(Contact::decode(QVariant(s("text"))));
    EXPECT_FALSE(Contact::decode(QVariantMap{{s("ContactName"), s("no keyed flag")}}));
    // A selected index past the list still gives the first number.
    const ContactPtr far = Contact::decode(archivedContact({{s("ContactIndexOfSelectedNumber"), 99}}));
    EXPECT_EQ(far->selectedNumberString(), s("1"));
}

TEST(ContactArchiveTest, LineAndNumberForms)
{
    // A default line with no connection number, so the decoded connection number must be null.
    const RemoteTelephonyService line(s("pbx:7001"), s("org.orvane.stli"), s("0001"),
                                      PhoneNumber(s("+49301"), kNumberTypeWork), true);
    const std::optional<RemoteTelephonyService> back = RemoteTelephonyService::decode(line.encode());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->serviceID(), s("pbx:7001"));
    EXPECT_EQ(back->pluginID(), s("org.orvane.stli"));
    EXPECT_EQ(back->telephoneNumber(), line.telephoneNumber());
    EXPECT_TRUE(back->isDefault());
    EXPECT_TRUE(back->connectionNumber().isNull());

    // The sequential forms of older archives.
    const QVariantList sequentialNumber{s("030 1"), kNumberTypeMobile};
    EXPECT_EQ(PhoneNumber::decode(sequentialNumber), PhoneNumber(s("030 1"), kNumberTypeMobile));
    const std::optional<RemoteTelephonyService> sequentialLine
        = RemoteTelephonyService::decode(QVariantList{s("svc"), s("plug"), sequentialNumber, 1});
    ASSERT_TRUE(sequentialLine);
    EXPECT_EQ(sequentialLine->serviceID(), s("svc"));
    EXPECT_TRUE(sequentialLine->isDefault());
    EXPECT_EQ(sequentialLine->telephoneNumber()->numberType(), kNumberTypeMobile);

    // An empty number is encoded with both fields as empty strings rather than left out.
    const QVariantMap emptyNumber = PhoneNumber().encode().toMap();
    EXPECT_EQ(emptyNumber.value(s("PNNumber")), QVariant(s("")));
    EXPECT_EQ(emptyNumber.value(s("PNType")), QVariant(s("")));
}

TEST(ContactArchiveTest, UnreadableFileLoadsEmptyAndIsKeptAside)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(s("sub/CalledContacts30.data"));
    // The store points into a subfolder that does not exist yet.
    const CalledContactsStore store(path);
    EXPECT_TRUE(store.loadCalledContacts().isEmpty()); // no file: no complaint, nothing moved

    struct Case
    {
        const char* name;
        QByteArray content;
    };
    // Three kinds of unreadable content: bytes that are no property list, a property list that is
    // no archive, and an archive whose root is not a list.
    const QList<Case> cases{
        {"garbage", QByteArray("\x00\x01 not a property list", 22)},
        {"foreign property list", KVPropertyList::toXml(QVariantMap{{s("CallTrackerPoints"), 3}})},
        {"archive of no list", KeyedArchive::archivedDataWithRootObject(s("text"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder is created again before each write, since a failed load moves the file away.
        QDir().mkpath(dir.filePath(s("sub")));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.content);
        file.close();

        StderrCapture capture;
        // Each failed load returns empty and logs one line. It then moves the file to the
        // ".broken" name with its bytes intact, replacing the previous case's broken file.
        EXPECT_TRUE(store.loadCalledContacts().isEmpty());
        capture.restore();
        EXPECT_EQ(capture.messages().size(), 1) << capture.text().toStdString();
        EXPECT_FALSE(QFile::exists(path));
        QFile broken(path + s(".broken"));
        ASSERT_TRUE(broken.open(QIODevice::ReadOnly));
        EXPECT_EQ(broken.readAll(), c.content);
    }
    // Saving afterwards writes a new file and leaves the broken one alone.
    ASSERT_TRUE(store.saveCalledContacts({Contact::contactWithUserInput(s("1"))}));
    EXPECT_EQ(store.loadCalledContacts().size(), 1);
    EXPECT_TRUE(QFile::exists(path + s(".broken")));

    // A folder that cannot be made: false and a log line, no crash.
    const CalledContactsStore blocked(path + s("/below-a-file/CalledContacts30.data"));
    StderrCapture capture;
    EXPECT_FALSE(blocked.saveCalledContacts({}));
    capture.restore();
    EXPECT_TRUE(capture.text().contains(s("could not create directory"))) << capture.text().toStdString();
}

// The writing half of the next test, run in a process of its own.
TEST(ContactArchiveTest, WriterRun)
{
    // Only the parent test sets this variable. When it is unset, the test is skipped so normal
    // runs write nothing.
    const QString path = qEnvironmentVariable("ORVANE_TEST_CALLED_CONTACTS_FILE");
    if (path.isEmpty())
        GTEST_SKIP() << "run by FileWrittenByOneRunIsReadByTheNext";
    const ContactPtr first = contactWithTwelveNumbers();
    first->selectNextNumberToLeft(); // the last one, "+49 30 11"
    const ContactPtr second = Contact::contactWithNameNumber(s("Bob"), s("0301"), s("B"), ContactSourceUnknownCaller);
    // Saved as Bob first, then Ann; the reader expects this order back.
    ASSERT_TRUE(CalledContactsStore(path).saveCalledContacts({second, first}));
}

TEST(ContactArchiveTest, FileWrittenByOneRunIsReadByTheNext)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(s("orvane/CalledContacts30.data"));
    QProcess writer;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(s("ORVANE_TEST_CALLED_CONTACTS_FILE"), path);
    writer.setProcessEnvironment(environment);
    // Runs this same test binary, filtered to `WriterRun`, so the file is written by a separate
    // process.
    writer.start(QCoreApplication::applicationFilePath(), {s("--gtest_filter=ContactArchiveTest.WriterRun")});
    ASSERT_TRUE(writer.waitForFinished(60000));
    // A failing writer exits nonzero, and its gtest output is printed with the failure.
    ASSERT_EQ(writer.exitCode(), 0) << writer.readAllStandardOutput().toStdString();

    const ContactList loaded = CalledContactsStore(path).loadCalledContacts();
    ASSERT_EQ(loaded.size(), 2);
    // The loaded order matches the order in which the contacts were saved.
    EXPECT_EQ(loaded.at(0)->name(), s("Bob"));
    EXPECT_EQ(loaded.at(1)->name(), s("Ann Example"));
    EXPECT_EQ(loaded.at(1)->numbersCount(), 12u);
    EXPECT_EQ(loaded.at(1)->selectedNumberString(), s("+49 30 11"));
    // Index 5 of the reloaded contact still holds its own number.
    EXPECT_EQ(loaded.at(1)->numberAtIndex(5)->number(), s("+49 30 5"));
}
