// An address-book folder that vanishes while Orvane runs (an unmounted share,
// a sync tool that moves it away) and comes back: while it is gone no caller
// is found in it and the error is written once; once it is back its callers
// are found again without a restart, by name and by number.
#include "contacts/AddressBook.h"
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
