// An address-book folder that vanishes while Orvane runs (an unmounted share,
// a sync tool that moves it away) and comes back: while it is gone no caller
// is found in it and the error is written once; once it is back its callers
// are found again without a restart, by name and by number.
#include "contacts/AddressBook.h"
#include "contacts/AddressBookReader.h"
#include "contacts/AddressBookStore.h"
#include "contacts/ContactDataSourceAB.h"
#include "support/AddressBookTestSupport.h"
#include "support/StderrCapture.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace AddressBookTestSupport;

TEST(AddressBookFolderFault, AFolderThatVanishesAndComesBackIsFollowed)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("contacts"));
    const QString away = dir.filePath(QStringLiteral("contacts.moved-away"));
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/ada.vcf"),
        card(QStringLiteral("ada"), QStringLiteral("Ada"), QStringLiteral("Lovelace"), { QStringLiteral("work:+49 30 1234567") })));
    AddressBook book({ folder });
    auto source = ContactDataSource::create<ContactDataSourceAB>(&book);
    ASSERT_EQ(source->contactsWithNumberSuffix(QStringLiteral("301234567")).size(), 1);

    StderrCapture log;
    ASSERT_TRUE(QDir().rename(folder, away));
    EXPECT_TRUE(OrvaneTest::waitFor([&] { return source->contactsWithNumberSuffix(QStringLiteral("301234567")).isEmpty(); }));
    EXPECT_TRUE(source->allContacts().isEmpty());
    EXPECT_FALSE(book.isAvailable());

    // Back, with a card more than before.
    ASSERT_TRUE(writeFile(away + QStringLiteral("/bob.vcf"),
        card(QStringLiteral("bob"), QStringLiteral("Bob"), QStringLiteral("Builder"), { QStringLiteral("+49 89 7654321") })));
    ASSERT_TRUE(QDir().rename(away, folder));
    EXPECT_TRUE(OrvaneTest::waitFor([&] { return source->allContacts().size() == 2; }));
    EXPECT_TRUE(book.isAvailable());
    EXPECT_EQ(source->contactsWithNumberSuffix(QStringLiteral("301234567")).size(), 1);
    EXPECT_EQ(source->contactsWithNumberSuffix(QStringLiteral("897654321")).size(), 1);
    EXPECT_EQ(source->contactsForPersonsMatchingStrings({ QStringLiteral("lovelace") }).size(), 1);
    log.restore();
    EXPECT_EQ(log.messages().filter(QStringLiteral("cannot be read")).size(), 1) << log.text().toStdString();
}

// A vCard file of exactly the size cap is read; one byte more and it is
// skipped with one line that says why, and the other files are read.
TEST(AddressBookFolderFault, AFileBeyondTheSizeCapIsSkippedAndSaidSo)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("contacts"));
    // A card and one line of filler after it up to the size: only the card
    // is parsed.
    const auto cardOfSize = [](const QString& uid, const QString& number, qint64 size) {
        const QByteArray text = card(uid, uid, QStringLiteral("Example"), { number });
        return text + QByteArray(size - text.size() - 1, 'x') + '\n';
    };
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/at-cap.vcf"),
        cardOfSize(QStringLiteral("atcap"), QStringLiteral("+49 30 111"), AddressBookReader::kMaxFileSize)));
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/over-cap.vcf"),
        cardOfSize(QStringLiteral("overcap"), QStringLiteral("+49 30 222"), AddressBookReader::kMaxFileSize + 1)));
    StderrCapture log;
    AddressBook book({ folder });
    auto source = ContactDataSource::create<ContactDataSourceAB>(&book);
    EXPECT_EQ(source->contactsWithNumberSuffix(QStringLiteral("30111")).size(), 1);
    EXPECT_TRUE(source->contactsWithNumberSuffix(QStringLiteral("30222")).isEmpty());
    log.restore();
    EXPECT_EQ(log.messages().filter(QStringLiteral("over-cap.vcf: larger than 32 MB, skipped")).size(), 1)
        << log.text().toStdString();
    EXPECT_TRUE(log.messages().filter(QStringLiteral("at-cap.vcf")).isEmpty()) << log.text().toStdString();
}
