// The files Orvane writes while their file system fails under them, on a real
// small tmpfs: full while the called-contacts file or the trace log is
// written, read-only while the settings are saved. Each time the old content
// is read back whole, the failure is said once, and writing works again once
// the file system does.

#include "contacts/CalledContactsStore.h"
#include "support/SmallTmpfs.h"
#include "support/StderrCapture.h"
#include "support/TestEnvironment.h"

#include "KVFoundation/KVFileLogger.h"
#include "KVFoundation/NotificationCenter.h"
#include "KVFoundation/UserDefaults.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

ContactPtr calledContact(const QString& name, const QString& number)
{
    return Contact::contactWithNameNumber(name, number, QStringLiteral("uid-") + number, ContactSourceAddressBook);
}

QStringList names(const ContactList& contacts)
{
    QStringList result;
    for (const ContactPtr& contact : contacts)
        result << contact->name();
    return result;
}

class StorageFaults : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_disk.isMounted()) << "cannot mount a tmpfs: " << m_disk.error().toStdString(); }
    SmallTmpfs m_disk { 256 };
};

} // namespace

TEST_F(StorageFaults, TheCalledContactsFileSurvivesAFullDisk)
{
    const CalledContactsStore store(m_disk.filePath(QStringLiteral("orvane/CalledContacts30.data")));
    ASSERT_TRUE(store.saveCalledContacts({ calledContact(QStringLiteral("Ada"), QStringLiteral("+49301234567")) }));
    const QByteArray before = contents(store.path());
    ASSERT_TRUE(m_disk.fill());

    ContactList many;
    for (int i = 0; i < 15; ++i)
        many << calledContact(QStringLiteral("Caller %1").arg(i), QStringLiteral("+4930%1").arg(1000000 + i));
    StderrCapture log;
    EXPECT_FALSE(store.saveCalledContacts(many));
    log.restore();
    EXPECT_EQ(contents(store.path()), before);
    EXPECT_EQ(names(store.loadCalledContacts()), QStringList { QStringLiteral("Ada") });
    EXPECT_TRUE(log.text().contains(QStringLiteral("could not write called contacts file"))) << log.text().toStdString();
    EXPECT_TRUE(log.text().contains(QStringLiteral("No space left on device"))) << log.text().toStdString();

    m_disk.makeRoom();
    ASSERT_TRUE(store.saveCalledContacts(many));
    EXPECT_EQ(store.loadCalledContacts().size(), 15);
}

// The trace log is appended to: a message that does not fit leaves the
// document as it was (still a whole document), and later messages land
// once there is room again.
TEST_F(StorageFaults, TheTraceLogStaysAWholeDocumentOnAFullDisk)
{
    const QString path = m_disk.filePath(QStringLiteral("trace.rtf"));
    KVFileLogger logger({ { QStringLiteral("GlobalLogFlag"), QStringLiteral("YES") },
        { QStringLiteral("LogFilePath"), path } });
    logger.logMessage(QStringLiteral("before the disk ran full"), QString());
    const QByteArray before = contents(path);
    ASSERT_TRUE(before.endsWith("}\\par\n}"));
    ASSERT_TRUE(m_disk.fill());

    StderrCapture log;
    for (int i = 0; i < 3; ++i)
        logger.logMessage(QString(8000, u'x'), QString());
    log.restore();
    EXPECT_EQ(contents(path), before);
    EXPECT_EQ(log.text().count(QStringLiteral("KVFileLogger: cannot write")), 1) << log.text().toStdString();

    m_disk.makeRoom();
    logger.logMessage(QStringLiteral("room again"), QString());
    const QByteArray after = contents(path);
    EXPECT_TRUE(after.startsWith(before.left(before.size() - 1)));
    EXPECT_TRUE(after.endsWith("{\\cf1 room again}\\par\n}")) << after.right(80).toStdString();
}

// A settings folder on a file system that turned read-only: the save fails
// with the reason, is announced once, the file keeps its settings, what was
// set still counts for this run, and it is saved once the folder is writable.
TEST_F(StorageFaults, SettingsInAReadOnlyFolderAreKeptAndSavedLater)
{
    const QString path = m_disk.filePath(QStringLiteral("org.orvane.Orvane.plist"));
    UserDefaults defaults(path);
    ASSERT_TRUE(defaults.setString(QStringLiteral("Office"), QStringLiteral("DefaultConnection")));
    const QByteArray before = contents(path);
    QStringList failures;
    QObject observer;
    NotificationCenter::defaultCenter().addObserver(&observer,
        QString::fromLatin1(UserDefaults::kSaveFailedNotification), nullptr,
        [&failures](const KVNotification& n) { failures << n.userInfo.value(QStringLiteral("reason")).toString(); });
    ASSERT_TRUE(m_disk.setReadOnly(true));

    StderrCapture log;
    EXPECT_FALSE(defaults.setString(QStringLiteral("Home"), QStringLiteral("DefaultConnection")));
    EXPECT_FALSE(defaults.setBool(true, QStringLiteral("ShowCallerWindow")));
    log.restore();
    EXPECT_EQ(contents(path), before);
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures.first().contains(QStringLiteral("Read-only file system"))) << failures.first().toStdString();
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("DefaultConnection")), QStringLiteral("Home"));

    ASSERT_TRUE(m_disk.setReadOnly(false));
    EXPECT_TRUE(defaults.setInteger(3, QStringLiteral("Tries")));
    UserDefaults reread(path);
    EXPECT_EQ(reread.stringForKey(QStringLiteral("DefaultConnection")), QStringLiteral("Home"));
    EXPECT_TRUE(reread.boolForKey(QStringLiteral("ShowCallerWindow")));
}
