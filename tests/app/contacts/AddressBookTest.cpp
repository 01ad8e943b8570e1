// The address book over real folders: typed and number look-ups from the
// indexes, following changes, and damaged input.
#include "contacts/AddressBook.h"
#include "contacts/AddressBookFolderScanner.h"
#include "support/AddressBookTestSupport.h"
#include "contacts/ContactDataSourceAB.h"
#include "support/StderrCapture.h"
#include "support/TestEnvironment.h"

#include "KVFoundation/UserDefaults.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using namespace AddressBookTestSupport;

namespace {

// Captured stderr lines that contain the text; the tests count them to check that a message was
// written exactly once.
QStringList linesContaining(const StderrCapture& log, const QString& text)
{
    return log.messages().filter(text);
}

// Sorted, so comparisons do not depend on the order the data source returns; the VCardRecord
// overload further down keeps the order instead.
QStringList uidsOf(const ContactList& contacts)
{
    QStringList uids;
    for (const ContactPtr& contact : contacts)
        uids.append(contact->uid());
    uids.sort();
    return uids;
}

// Each test gets its own temporary contacts folder; the book and source are made lazily by
// source().
class AddressBookTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        folder = m_dir.path() + QStringLiteral("/contacts");
        // Created up front so the book has an existing folder even when a test writes its files
        // only in subfolders.
        QDir().mkpath(folder);
    }

    // The book and its source, made after the files are in place.
    ContactDataSourceAB& source()
    {
        // Made on the first call, so the files a test writes before its first query are already
        // present when the book is built; every later call reuses this book and source.
        if (!m_source) {
            m_book = std::make_unique<AddressBook>(QStringList { folder });
            m_source = ContactDataSource::create<ContactDataSourceAB>(m_book.get());
        }
        return *m_source;
    }

    QString folder;

private:
    // Declared before m_book and m_source, so it is destroyed after them: the folder is removed
    // only once the book and source are gone.
    QTemporaryDir m_dir;
    std::unique_ptr<AddressBook> m_book;
    std::shared_ptr<ContactDataSourceAB> m_source;
};

TEST_F(AddressBookTest, NumberSuffixFindsEveryNotationButNotTheSubscriberNumberAlone)
{
    // The prefix-free form of +49 30 1234567 on a German line is 301234567.
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/a.vcf"),
        card(QStringLiteral("intl"), QStringLiteral("Ina"), QStringLiteral("Intl"),
            { QStringLiteral("WORK:+49 (30) 123 45 67") })
            + card(QStringLiteral("long"), QStringLiteral("Lea"), QStringLiteral("Long"),
                { QStringLiteral("HOME:030 1234567") })
            + card(QStringLiteral("zero"), QStringLiteral("Zoe"), QStringLiteral("Zero"),
                { QStringLiteral("+49 (0)30 12345-67") })
            + card(QStringLiteral("bracket"), QStringLiteral("Bea"), QStringLiteral("Bracket"),
                { QStringLiteral("CELL:0171 1"), QStringLiteral("(030) 123 45 67") })));
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/sub/b.vcf"),
        card(QStringLiteral("local"), QStringLiteral("Lou"), QStringLiteral("Local"),
            { QStringLiteral("1234567") })
            + card(QStringLiteral("other"), QStringLiteral("Otto"), QStringLiteral("Other"),
                { QStringLiteral("+49 30 7654321") })));

    // intl, long, zero and the second number of bracket all have digits ending in 301234567;
    // "local" has only 1234567, shorter than the suffix, and "other" ends in other digits.
    const ContactList found = source().contactsWithNumberSuffix(QStringLiteral("301234567"));
    EXPECT_EQ(uidsOf(found),
        (QStringList { QStringLiteral("bracket"), QStringLiteral("intl"), QStringLiteral("long"),
            QStringLiteral("zero") }));
    // Each hit carries the number that matched, e.g. "+49 (0)30 12345-67" reduces to the digits
    // 490301234567, which end in 301234567.
    for (const ContactPtr& contact : found) {
        ASSERT_TRUE(contact->foundNumber().has_value()) << contact->uid().toStdString();
        EXPECT_TRUE(contact->foundNumber()->digitsOnlyNumber().endsWith(QLatin1String("301234567")));
    }
    // An empty suffix matches no card rather than every card.
    EXPECT_TRUE(source().contactsWithNumberSuffix(QString()).isEmpty());
    // A suffix that no card's digits end with gives an empty list.
    EXPECT_TRUE(source().contactsWithNumberSuffix(QStringLiteral("4930999")).isEmpty());
}

TEST_F(AddressBookTest, TypedSearchNeedsEveryWordInOneCard)
{
    ASSERT_TRUE(QFile::copy(OrvaneTest::dataPath(QStringLiteral("vcard/apple-export.vcf")),
        folder + QStringLiteral("/apple.vcf")));
    ASSERT_TRUE(QFile::copy(
        OrvaneTest::dataPath(QStringLiteral("vcard/no-numbers.vcf")), folder + QStringLiteral("/nonum.vcf")));
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/c.vcf"),
        card(QStringLiteral("ann-only"), QStringLiteral("Ann"), QStringLiteral("Smith"),
            { QStringLiteral("1") })
            + card(QStringLiteral("lee-only"), QStringLiteral("Bob"), QStringLiteral("Lee"),
                { QStringLiteral("2") })));
    // The uid of the person in the apple-export fixture that the cases expect.
    const QString ann = QStringLiteral("5A2D1F8E-0001-4C1B-9F00-APPLE0000001");
    struct Case
    {
        QStringList words;
        QStringList uids;
    };
    // Every word must match a field of one single card, case-insensitively and in any order.
    // Nickname, maiden name, title, e-mail and organisation count; the ORG department does not,
    // and an empty word list finds nothing.
    const Case cases[] = {
        { { QStringLiteral("ann"), QStringLiteral("lee") }, { ann } }, // "Anna Lee" has no number
        { { QStringLiteral("LEE"), QStringLiteral("ANN") }, { ann } },
        { { QStringLiteral("annie") }, { ann } }, // nickname
        { { QStringLiteral("berger"), QStringLiteral("dr.") }, { ann } }, // maiden name, title
        { { QStringLiteral("acme.example") }, { ann } }, // e-mail
        { { QStringLiteral("stadtwerke") }, { QStringLiteral("5A2D1F8E-0002-4C1B-9F00-APPLE0000002") } },
        { { QStringLiteral("smith"), QStringLiteral("lee") }, {} }, // words in two different cards
        { { QStringLiteral("sales") }, {} }, // ORG's department is not searched
        { {}, {} },
    };
    for (const Case& c : cases)
        EXPECT_EQ(uidsOf(source().contactsForPersonsMatchingStrings(c.words)), c.uids)
            << c.words.join(QLatin1Char(' ')).toStdString();

    // Cards without numbers are left out of typed results (one log line) but
    // not out of allContacts.
    StderrCapture log;
    // The word matches only a card without numbers, so the typed result is empty while allContacts
    // still holds that card.
    EXPECT_TRUE(source().contactsForPersonsMatchingStrings({ QStringLiteral("anna") }).isEmpty());
    EXPECT_TRUE(uidsOf(source().allContacts()).contains(QStringLiteral("no-numbers-1")));
}

TEST_F(AddressBookTest, CardsWrittenWhileRunningAreFoundByTheNextQuery)
{
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/first.vcf"),
        card(QStringLiteral("first"), QStringLiteral("Fay"), QStringLiteral("First"),
            { QStringLiteral("030 111") })));
    // The first query builds the book from the single file.
    EXPECT_EQ(source().allContacts().size(), 1);
    AddressBook* book = source().addressBook();
    // The spy is attached after the book exists, so it counts only signals from the changes below.
    QSignalSpy changed(book, &AddressBook::changed);

    // A new file (as vdirsyncer writes it), an edited file and a removed one.
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/new/second.vcf"),
        card(QStringLiteral("second"), QStringLiteral("Sam"), QStringLiteral("Second"),
            { QStringLiteral("030 222") })));
    // Each query sees the file written just before it, without waiting for a signal.
    EXPECT_EQ(uidsOf(source().contactsWithNumberSuffix(QStringLiteral("30222"))),
        QStringList { QStringLiteral("second") });
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/first.vcf"),
        card(QStringLiteral("first"), QStringLiteral("Fay"), QStringLiteral("Renamed"),
            { QStringLiteral("030 333") })));
    // The edit replaces the card's old number and name in the indexes, so the old number no longer
    // finds it and the new family name does.
    EXPECT_TRUE(source().contactsWithNumberSuffix(QStringLiteral("30111")).isEmpty());
    EXPECT_EQ(uidsOf(source().contactsForPersonsMatchingStrings({ QStringLiteral("renamed") })),
        QStringList { QStringLiteral("first") });
    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/new/second.vcf")));
    EXPECT_TRUE(source().contactsWithNumberSuffix(QStringLiteral("30222")).isEmpty());

    // The watcher notices a change without a query, too.
    changed.clear();
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/third.vcf"),
        card(QStringLiteral("third"), QStringLiteral("Tom"), QStringLiteral("Third"),
            { QStringLiteral("030 444") })));
    // No query runs between the write and this wait, so the signal must come from the book
    // noticing the folder change by itself.
    EXPECT_TRUE(OrvaneTest::waitFor([&] { return !changed.isEmpty(); }));
}

TEST_F(AddressBookTest, DamagedFilesAreSkippedWithOneLineEach)
{
    const QByteArray good = card(
        QStringLiteral("good"), QStringLiteral("Gus"), QStringLiteral("Good"), { QStringLiteral("030 555") });
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/good.vcf"), good));
    // The file holds a complete "good" card followed by the first 40 bytes of another, so its
    // first card survives and adds a second "good" uid.
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/truncated.vcf"), good + good.left(40)));
    // A fixed, repeatable byte pattern with no readable card in it.
    QByteArray garbage(8192, '\0');
    for (int i = 0; i < garbage.size(); ++i)
        garbage[i] = char((i * 7919 + 13) % 251);
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/garbage.vcf"), garbage));
    // The photo value cannot be decoded; the card itself, with its number 030 666, is expected to
    // be kept.
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/photo.vcf"),
        "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Pia Photo\r\nN:Photo;Pia;;;\r\nTEL:030 666\r\n"
        "PHOTO;ENCODING=b;TYPE=JPEG:%%%broken%%%\r\nUID:photo\r\nEND:VCARD\r\n"));
    {
        // One card and then enough zero fill to reach 50 MiB, beyond the reader's size cap, so the
        // whole file, card included, is skipped.
        QFile huge(folder + QStringLiteral("/huge.vcf"));
        ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
        ASSERT_TRUE(huge.write(good));
        ASSERT_TRUE(huge.resize(50 * 1024 * 1024));
    }
    // A link from the folder to itself: following it would lead back into the same tree, and the
    // test expects one line for it instead.
    ASSERT_EQ(::symlink(folder.toLocal8Bit().constData(),
                  (folder + QStringLiteral("/loop")).toLocal8Bit().constData()),
        0);

    StderrCapture log;
    // good.vcf and the intact first card of truncated.vcf give the two "good" entries, photo.vcf
    // the third; garbage.vcf and huge.vcf give none.
    EXPECT_EQ(uidsOf(source().allContacts()),
        (QStringList { QStringLiteral("good"), QStringLiteral("good"), QStringLiteral("photo") }));
    EXPECT_EQ(uidsOf(source().contactsWithNumberSuffix(QStringLiteral("30666"))),
        QStringList { QStringLiteral("photo") });
    // A second read with no file change must not write the messages again.
    source().allContacts(); // nothing changed: no second line
    // Each damaged file and the looping link are named in exactly one line, and the good file in
    // none.
    for (const char* name : { "/truncated.vcf", "/garbage.vcf", "/photo.vcf", "/huge.vcf", "/loop" })
        EXPECT_EQ(linesContaining(log, folder + QLatin1String(name)).size(), 1) << name << "\n"
                                                                                << log.text().toStdString();
    EXPECT_TRUE(linesContaining(log, folder + QStringLiteral("/good.vcf")).isEmpty());
}

// A card with 100,000 numbers (a broken export): it keeps its first 500
// numbers with one line, and a look-up of one of them finds it.
TEST_F(AddressBookTest, ACardWithTooManyNumbersKeepsItsFirstOnes)
{
    QStringList tels;
    // Numbers 10000000 to 10099999, all work numbers of one card.
    for (int i = 0; i < 100000; ++i)
        tels.append(QStringLiteral("WORK:+49 89 %1").arg(10000000 + i));
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/many.vcf"),
        card(QStringLiteral("many"), QStringLiteral("Numbers"), QStringLiteral("Many"), tels)));
    StderrCapture log;
    // i = 499 gives +49 89 10000499, digits 498910000499: the 500th number and the last one kept.
    // i = 99999 gives 10099999, past the cap.
    const ContactList first = source().contactsWithNumberSuffix(QStringLiteral("8910000499"));
    const ContactList beyond = source().contactsWithNumberSuffix(QStringLiteral("8910099999"));
    // A further read must not repeat the line about the cut numbers.
    source().allContacts();
    log.restore();
    ASSERT_EQ(first.size(), 1);
    // The kept count equals Contact::kMaximumNumbers, the 500 that the log line states.
    EXPECT_EQ(first.first()->numbersCount(), Contact::kMaximumNumbers);
    EXPECT_EQ(first.first()->foundNumber()->number(), QStringLiteral("+49 89 10000499"));
    EXPECT_TRUE(beyond.isEmpty());
    EXPECT_EQ(linesContaining(log, QStringLiteral("more than 500 numbers in card 1, only the first 500 kept")).size(), 1)
        << log.text().toStdString();
}

// Links in the contacts folder are followed only within the home and the
// contacts folders, never into the system's trees; a deep tree is read to a
// limit. Each refused link and the limit are one line, also on later reads.
TEST_F(AddressBookTest, LinksLeadOnlyToTheUsersFolders)
{
    // HOME points at a temporary folder so the home rule is tested against a folder the test
    // controls; the old value is put back at the end.
    QTemporaryDir home;
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    const auto link = [](const QString& target, const QString& name) {
        return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(name).constData()) == 0;
    };
    ASSERT_TRUE(writeFile(home.path() + QStringLiteral("/shared/colleague.vcf"),
        card(QStringLiteral("colleague"), QStringLiteral("Col"), QStringLiteral("League"), { QStringLiteral("040 1") })));
    QTemporaryDir elsewhere;
    ASSERT_TRUE(writeFile(elsewhere.path() + QStringLiteral("/stranger.vcf"),
        card(QStringLiteral("stranger"), QStringLiteral("Stra"), QStringLiteral("Nger"), { QStringLiteral("040 2") })));
    // Four links: the file-system root, /proc/self, a folder outside home, and a folder inside
    // home; only the last one is expected to be followed.
    ASSERT_TRUE(link(QStringLiteral("/"), folder + QStringLiteral("/root")));
    ASSERT_TRUE(link(QStringLiteral("/proc/self"), folder + QStringLiteral("/proc")));
    ASSERT_TRUE(link(elsewhere.path(), folder + QStringLiteral("/elsewhere")));
    ASSERT_TRUE(link(home.path() + QStringLiteral("/shared"), folder + QStringLiteral("/shared")));
    // Three folder levels more than kMaximumDepth, so buried.vcf lies below the depth that is
    // read.
    QString deep = folder + QStringLiteral("/deep");
    for (int depth = 1; depth <= AddressBookFolderScanner::kMaximumDepth + 3; ++depth)
        deep += QStringLiteral("/d%1").arg(depth);
    ASSERT_TRUE(writeFile(deep + QStringLiteral("/buried.vcf"),
        card(QStringLiteral("buried"), QStringLiteral("Bu"), QStringLiteral("Ried"), { QStringLiteral("040 3") })));

    StderrCapture log;
    // Only the card reached through the link into home is found; the stranger and buried cards are
    // not.
    EXPECT_EQ(uidsOf(source().allContacts()), QStringList { QStringLiteral("colleague") });
    QTemporaryDir more;
    // The new link is a change, so the next query reads the folders again; the refused links from
    // the first read still count once each, and the new one, outside home, once too.
    ASSERT_TRUE(link(more.path(), folder + QStringLiteral("/more"))); // a change: the folders are read again
    source().allContacts();
    log.restore();
    qputenv("HOME", oldHome);
    // Each refused link is named in exactly one "a link to" line across both reads.
    for (const char* name : { "/root", "/proc", "/elsewhere", "/more" })
        EXPECT_EQ(linesContaining(log, folder + QLatin1String(name) + QStringLiteral(": a link to")).size(), 1)
            << name << "\n" << log.text().toStdString();
    // The depth limit is reported once across both reads.
    EXPECT_EQ(linesContaining(log, QStringLiteral("folders deep, the folders below are not read")).size(), 1)
        << log.text().toStdString();
}

TEST_F(AddressBookTest, ALargeFolderIsReadBySeveralThreadsInFileOrder)
{
    // Enough files for the parallel read; one damaged file among them.
    for (int i = 0; i < 1500; ++i) {
        // Zero-padded to four digits, so the uids sort in the same order as the file names.
        const QString uid = QStringLiteral("card-%1").arg(i, 4, 10, QLatin1Char('0'));
        ASSERT_TRUE(writeFile(folder + QStringLiteral("/%1.vcf").arg(uid),
            card(uid, QStringLiteral("Name%1").arg(i), QStringLiteral("Person"),
                { QStringLiteral("+49 30 %1").arg(5550000 + i) })));
    }
    // "card-0700-broken.vcf" sorts before "card-0700.vcf" because '-' comes before '.'; it holds
    // no complete card, so the count stays 1500.
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/card-0700-broken.vcf"), "BEGIN:VCARD\r\nFN:cut"));
    StderrCapture log;
    const ContactList all = source().allContacts();
    ASSERT_EQ(all.size(), 1500);
    QStringList uids;
    for (const ContactPtr& contact : all)
        uids.append(contact->uid());
    QStringList sorted = uids;
    sorted.sort();
    // Contacts come back in file order even though several threads read them; with the padded
    // names that equals the sorted order.
    EXPECT_EQ(uids, sorted); // the order of the files
    // i = 1234 has +49 30 5551234, whose digits end in 305551234, and no other card's do.
    EXPECT_EQ(uidsOf(source().contactsWithNumberSuffix(QStringLiteral("305551234"))),
        QStringList { QStringLiteral("card-1234") });
    EXPECT_EQ(linesContaining(log, QStringLiteral("card-0700-broken.vcf")).size(), 1)
        << log.text().toStdString();
}

// Keeps the book's order, unlike the ContactList overload, so the order of the answers can be
// checked.
QStringList uidsOf(const QList<VCardRecord>& records)
{
    QStringList uids;
    for (const VCardRecord& record : records)
        uids.append(record.uid);
    return uids;
}

// Files card-0000.vcf ... with one person each, number +49 30 555nnnn.
void writeNumberedCards(const QString& folder, int count)
{
    for (int i = 0; i < count; ++i) {
        // The same padding as above, so names sort in file order; card i has number 5550000 + i.
        const QString uid = QStringLiteral("card-%1").arg(i, 4, 10, QLatin1Char('0'));
        ASSERT_TRUE(writeFile(folder + QStringLiteral("/%1.vcf").arg(uid),
            card(uid, QStringLiteral("Name%1").arg(i), QStringLiteral("Person"),
                { QStringLiteral("+49 30 %1").arg(5550000 + i) })));
    }
}

// Reading starts in the background; a query that comes meanwhile waits for
// it and is answered from the whole book (never "not found" because the book
// was still being read), and whoever waits for the reading hears of it once.
TEST_F(AddressBookTest, AQueryDuringTheBackgroundReadingIsAnsweredFromTheWholeBook)
{
    writeNumberedCards(folder, 1500);
    AddressBook book({ folder });
    int loaded = 0;
    // Counts the loaded callback's calls; the book is also its context object.
    book.whenLoaded(&book, [&] { ++loaded; });
    // Returns while the reading goes on in the background.
    book.startLoading();
    // The query waits for the reading, so the last file's card, card-1499, is found and the book
    // reports itself loaded right after.
    EXPECT_EQ(uidsOf(book.peopleWithNumberSuffix(u"305551499")), QStringList { QStringLiteral("card-1499") });
    EXPECT_TRUE(book.isLoaded());
    // The callback registered before loading runs once; waitFor gives a queued call time to
    // arrive.
    EXPECT_TRUE(OrvaneTest::waitFor([&] { return loaded == 1; }));
    // Registered after loading, this callback runs at once, so the count is 2 with no waiting.
    book.whenLoaded(&book, [&] { ++loaded; });
    EXPECT_EQ(loaded, 2) << "a book that is read calls at once";
}

// A changed, added or removed card file costs the reading of that file
// alone: the folders are not walked, only its cards change in the indexes,
// and the answers keep the order of the files. A new folder is walked.
TEST_F(AddressBookTest, AChangedFileIsReadAloneAndOnlyItsCardsChange)
{
    writeNumberedCards(folder, 300);
    AddressBook book({ folder });
    // This first people() call reads all 300 files.
    ASSERT_EQ(book.people().size(), 300);
    const auto path = [&](const char* name) { return folder + QLatin1Char('/') + QLatin1String(name); };
    // One change, one look-up, and what the refresh caused by that look-up must have done.
    struct Step
    {
        const char* label;
        std::function<bool()> change;
        const char16_t* number;
        QStringList found;
        qsizetype filesRead;
        bool walked;
    };
    // The no-change step reads no file and the old number 5550100 finds nothing; removing
    // card-0200.vcf also reads no file and drops its card.
    const Step steps[] = {
        { "a sync program renames a new version over the file",
            [&] {
                // The new version is written under a hidden temporary name and renamed over
                // card-0100.vcf; only that one file is expected to be read, with no walk.
                return writeFile(path(".card-0100.tmp"),
                           card(QStringLiteral("card-0100"), QStringLiteral("Neu"), QStringLiteral("Person"),
                               { QStringLiteral("030 9990100") }))
                    && ::rename(qPrintable(path(".card-0100.tmp")), qPrintable(path("card-0100.vcf"))) == 0;
            },
            u"309990100", { QStringLiteral("card-0100") }, 1, false },
        { "the old number of the changed card", [] { return true; }, u"305550100", {}, 0, false },
        { "a file is added",
            [&] {
                // card-0150 already has 030 5550150, so two uids match; "extra" comes first
                // because "card-0150-extra.vcf" sorts before "card-0150.vcf".
                return writeFile(path("card-0150-extra.vcf"),
                    card(QStringLiteral("extra"), QStringLiteral("Extra"), QStringLiteral("Person"),
                        { QStringLiteral("030 5550150") }));
            },
            u"305550150", { QStringLiteral("extra"), QStringLiteral("card-0150") }, 1, false },
        { "a file is removed", [&] { return QFile::remove(path("card-0200.vcf")); }, u"305550200", {}, 0, false },
        { "a folder with a card is added",
            [&] {
                // A new folder is walked; card-0299 has the same number as deep and comes first,
                // since "card-0299.vcf" sorts before "sub/deep.vcf".
                return writeFile(path("sub/deep.vcf"),
                    card(QStringLiteral("deep"), QStringLiteral("Deep"), QStringLiteral("Person"),
                        { QStringLiteral("030 5550299") }));
            },
            u"305550299", { QStringLiteral("card-0299"), QStringLiteral("deep") }, 1, true },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.label);
        ASSERT_TRUE(step.change());
        // The uids are compared in the book's order, so this checks file order as well as the
        // matches.
        EXPECT_EQ(uidsOf(book.peopleWithNumberSuffix(QStringView(step.number))), step.found);
        EXPECT_EQ(book.filesReadByLastRefresh(), step.filesRead);
        EXPECT_EQ(book.lastRefreshWalkedFolders(), step.walked);
    }
    // Every other card is still found, and the answers are in file order.
    const QStringList people = uidsOf(book.people());
    // 300 cards, minus card-0200, plus extra and deep, gives 301; card-0100 was replaced, not
    // added.
    EXPECT_EQ(people.size(), 301);
    QStringList byFile = people;
    // Maps a uid to its file path relative to the folder, so the list can be sorted by file.
    const auto file = [](const QString& uid) {
        // "extra" lives in card-0150-extra.vcf, "deep" in sub/deep.vcf.
        return uid == QLatin1String("extra") ? QStringLiteral("card-0150-extra.vcf")
            : uid == QLatin1String("deep")   ? QStringLiteral("sub/deep.vcf")
                                             : uid + QStringLiteral(".vcf");
    };
    // Sorting by file path must reproduce the book's own order.
    std::sort(byFile.begin(), byFile.end(), [&](const QString& a, const QString& b) { return file(a) < file(b); });
    EXPECT_EQ(people, byFile);
    // A card untouched by the steps is still found by its original number.
    EXPECT_EQ(uidsOf(book.peopleWithNumberSuffix(u"305550001")), QStringList { QStringLiteral("card-0001") });
}

TEST(AddressBookFoldersTest, UnreadableFoldersWriteTheErrorOnceUntilTheyCanBeReadAgain)
{
    QTemporaryDir dir;
    const QString missing = dir.path() + QStringLiteral("/not-yet");
    const QString notAFolder = dir.path() + QStringLiteral("/file.vcf");
    ASSERT_TRUE(writeFile(notAFolder, "x"));
    // One folder that does not exist yet and one path that is a file, not a folder.
    AddressBook book({ missing, notAFolder });
    auto source = ContactDataSource::create<ContactDataSourceAB>(&book);
    // Both paths appear in a single message, in the order they were given.
    const QString error
        = QStringLiteral("ERROR: The contacts folders cannot be read (%1, %2)").arg(missing, notAFolder);
    {
        StderrCapture log;
        EXPECT_FALSE(book.isAvailable());
        EXPECT_TRUE(source->allContacts().isEmpty());
        EXPECT_TRUE(source->contactsForPersonsMatchingStrings({ QStringLiteral("a") }).isEmpty());
        // With no readable folder, myContact falls back to a contact with uid "improvised me".
        EXPECT_EQ(source->myContact()->uid(), QStringLiteral("improvised me"));
        // Three queries and an availability check, yet only one error line.
        EXPECT_EQ(linesContaining(log, error).size(), 1) << log.text().toStdString();
    }
    ASSERT_TRUE(writeFile(missing + QStringLiteral("/a.vcf"),
        card(QStringLiteral("a"), QStringLiteral("Al"), QStringLiteral("A"), { QStringLiteral("1") })));
    // Once the folder exists, the next query reads it with the same book.
    EXPECT_EQ(source->allContacts().size(), 1);
    // Removing the folder again empties the book, and the error is written once more because the
    // folders could be read in between.
    ASSERT_TRUE(QDir(missing).removeRecursively());
    StderrCapture log;
    EXPECT_TRUE(source->allContacts().isEmpty());
    EXPECT_EQ(linesContaining(log, error).size(), 1);
}

TEST(AddressBookFoldersTest, ConfiguredFoldersExpandHomeAndFallBackToTheDefault)
{
    // With no setting stored, the default folder is used.
    UserDefaults::standard().removeObjectForKey(QStringLiteral("AddressBookPaths"));
    EXPECT_EQ(AddressBook::configuredFolders(), QStringList { AddressBook::defaultFolder() });
    EXPECT_TRUE(AddressBook::defaultFolder().endsWith(QLatin1String("/contacts")));
    // "~" is expanded to the home path, the blank entry is dropped, and the trailing slash is
    // removed.
    UserDefaults::standard().setObject(
        QVariantList { QStringLiteral("~/cards"), QStringLiteral(" "), QStringLiteral("/srv/book/") },
        QStringLiteral("AddressBookPaths"));
    EXPECT_EQ(AddressBook::configuredFolders(),
        (QStringList { QDir::homePath() + QStringLiteral("/cards"), QStringLiteral("/srv/book") }));
    // Removed again so later tests start from the default.
    UserDefaults::standard().removeObjectForKey(QStringLiteral("AddressBookPaths"));
}

} // namespace
