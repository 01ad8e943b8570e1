/*
 * Tests UserDefaults on files in temporary folders: where the standard file lives, and how
 * registered, persistent and argument domains stack on lookup. It covers reading booleans and
 * integers from values of different types, and saving and re-reading files that other instances
 * write. Further cases handle an unparsable file and reads racing a writing thread. Change
 * notifications are observed through the default NotificationCenter, and StderrCapture collects
 * logged messages.
 */
#include "support/StderrCapture.h"
#include "support/TestEnvironment.h"

#include "KVFoundation/KVPropertyList.h"
#include "KVFoundation/NotificationCenter.h"
#include "KVFoundation/UserDefaults.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Returns the whole file, or an empty array when it cannot be opened.
QByteArray read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(UserDefaults, standardFileLiesInTheConfigFolder)
{
    // The expected path is built from the test environment's home folder, under its .config
    // folder.
    EXPECT_EQ(UserDefaults::standardDomainFilePath(),
        OrvaneTest::testHome() + QStringLiteral("/.config/orvane/org.orvane.Orvane.plist"));
}

TEST(UserDefaults, layersAndTheValueRules)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("d.plist")));
    defaults.registerDefaults({ { QStringLiteral("A"), QStringLiteral("registered") },
        { QStringLiteral("B"), QStringLiteral("registered") },
        { QStringLiteral("C"), QStringLiteral("registered") } });
    ASSERT_TRUE(defaults.setObject(QStringLiteral("user"), QStringLiteral("B")));
    ASSERT_TRUE(defaults.setObject(QStringLiteral("user"), QStringLiteral("C")));
    // Only "-C argument" forms a pair; the program name, the lone "--demo" and "tel:123" add no
    // entry, so the argument domain holds one key.
    defaults.setArgumentDomainFromArguments({ QStringLiteral("orvane"), QStringLiteral("--demo"),
        QStringLiteral("-C"), QStringLiteral("argument"), QStringLiteral("tel:123") });
    // Lookup order is argument, then persistent, then registered: A falls through to the
    // registered value, B finds the user's, and C finds the argument.
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("A")), QStringLiteral("registered"));
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("B")), QStringLiteral("user"));
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("C")), QStringLiteral("argument"));
    EXPECT_EQ(defaults.argumentDomain().size(), 1);
    // Writes go to the user's domain only.
    EXPECT_EQ(defaults.persistentDomain().value(QStringLiteral("C")).toString(), QStringLiteral("user"));
    // dictionaryRepresentation merges all layers, so it shows the argument value that the
    // persistent domain does not hold.
    EXPECT_EQ(defaults.dictionaryRepresentation().value(QStringLiteral("C")).toString(),
        QStringLiteral("argument"));

    // One stored value with the bool and integer it must read back as.
    struct Row
    {
        QVariant value;
        bool on;
        qint32 integer;
    };
    // The rows show that "yes" reads as true but "true" does not, and that a nonzero integer is
    // true. A string's leading spaces and trailing text are skipped for the integer (" 7 days"
    // gives 7), while 0.5 and an invalid value read as false and 0.
    const QList<Row> rows = { { QStringLiteral("yes"), true, 0 }, { QStringLiteral("true"), false, 0 },
        { 2, true, 2 }, { QStringLiteral(" 7 days"), true, 7 }, { 0.5, false, 0 }, { QVariant(), false, 0 } };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value.toString().toStdString());
        defaults.setObject(row.value, QStringLiteral("V"));
        EXPECT_EQ(defaults.boolForKey(QStringLiteral("V")), row.on);
        EXPECT_EQ(defaults.integerForKey(QStringLiteral("V")), row.integer);
    }
}

TEST(UserDefaults, writesAreSavedAndOtherProcessesChangesArePickedUp)
{
    QTemporaryDir dir;
    // The sub folder does not exist yet, so the first save has to create it.
    const QString path = dir.filePath(QStringLiteral("sub/d.plist"));
    UserDefaults ours(path);
    ASSERT_TRUE(ours.setObject(QVariantList { 1, QStringLiteral("two") }, QStringLiteral("List")));
    EXPECT_EQ(
        UserDefaults(path).arrayForKey(QStringLiteral("List")), (QVariantList { 1, QStringLiteral("two") }));

    int notifications = 0;
    QObject context;
    // The observer is tied to context and so is dropped when context goes out of scope at the end
    // of the test.
    NotificationCenter::defaultCenter().addObserver(&context,
        QString::fromLatin1(UserDefaults::kDidChangeNotification), nullptr,
        [&](const KVNotification&) { ++notifications; });
    // Another writer replaces the file; nothing changes until synchronize.
    {
        // This second instance writes the file and is destroyed at the closing brace, before ours
        // looks at it.
        UserDefaults other(path);
        ASSERT_TRUE(other.setObject(QStringLiteral("YES"), QStringLiteral("TraceLDAP")));
    }
    // Reset after the other instance's write, so only notifications caused by our synchronize are
    // counted.
    notifications = 0;
    EXPECT_FALSE(ours.persistentDomain().contains(QStringLiteral("TraceLDAP")));
    EXPECT_TRUE(ours.synchronize());
    EXPECT_TRUE(ours.boolForKey(QStringLiteral("TraceLDAP")));
    EXPECT_EQ(notifications, 1);
    // With the file unchanged since the last read, a second synchronize posts no further change.
    EXPECT_TRUE(ours.synchronize());
    EXPECT_EQ(notifications, 1); // nothing new

    // A write of ours after another writer's keeps the other's setting.
    {
        // Written through a temporary instance; ours has not synchronized, so its next write must
        // merge with the file rather than replace it.
        UserDefaults(path).setObject(QStringLiteral("x"), QStringLiteral("Theirs"));
    }
    ASSERT_TRUE(ours.setObject(QStringLiteral("y"), QStringLiteral("Ours")));
    const QVariantMap onDisk = KVPropertyList::readFile(path).value.toMap();
    EXPECT_EQ(onDisk.value(QStringLiteral("Theirs")).toString(), QStringLiteral("x"));
    EXPECT_EQ(onDisk.value(QStringLiteral("Ours")).toString(), QStringLiteral("y"));
}

TEST(UserDefaults, brokenFileIsIgnoredUntilAWriteThenKeptAside)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("d.plist"));
    // Content that cannot be parsed as a property list.
    const QByteArray garbage("not a property list \xff\xfe");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(garbage);
    }
    // Constructing on the broken file must log exactly one message, and that message names the
    // path.
    StderrCapture capture;
    UserDefaults defaults(path);
    capture.restore();
    EXPECT_EQ(capture.messages().size(), 1);
    EXPECT_TRUE(capture.messages().value(0).contains(path)) << capture.text().toStdString();
    EXPECT_TRUE(defaults.domainFileWasBroken());
    // While the file is broken, synchronize reports false and the persistent domain stays empty;
    // reading leaves the bytes as they were.
    EXPECT_FALSE(defaults.synchronize());
    EXPECT_TRUE(defaults.persistentDomain().isEmpty());
    EXPECT_EQ(read(path), garbage); // untouched by reading

    // The first write moves the old bytes to path + ".broken", writes a new file holding only Key,
    // and clears the broken flag.
    ASSERT_TRUE(defaults.setObject(1, QStringLiteral("Key")));
    EXPECT_EQ(read(path + QStringLiteral(".broken")), garbage);
    EXPECT_EQ(KVPropertyList::readFile(path).value.toMap(), (QVariantMap { { QStringLiteral("Key"), 1 } }));
    EXPECT_FALSE(defaults.domainFileWasBroken());
}

TEST(UserDefaults, readsWhileAnotherThreadWrites)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("d.plist")));
    defaults.setObject(0, QStringLiteral("Counter"));
    std::atomic<bool> done { false };
    std::atomic<int> bad { 0 };
    // Reads the counter and the merged dictionary in a loop while this thread writes 1 to 50; any
    // value outside 0 to 50 counts as bad.
    std::thread reader([&] {
        while (!done) {
            const qint32 value = defaults.integerForKey(QStringLiteral("Counter"));
            if (value < 0 || value > 50)
                ++bad;
            defaults.dictionaryRepresentation();
        }
    });
    for (int i = 1; i <= 50; ++i)
        defaults.setObject(i, QStringLiteral("Counter"));
    done = true;
    reader.join();
    EXPECT_EQ(bad.load(), 0);
    // After the reader stops, the last write, 50, must be what is read.
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("Counter")), 50);
}
