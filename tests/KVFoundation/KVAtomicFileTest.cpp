// Writing files so that nothing is lost, on a real file system that runs
// full (a small tmpfs), and the modes of Orvane's files and folders.

#include "support/SmallTmpfs.h"
#include "support/StderrCapture.h"
#include "support/TestEnvironment.h"

#include "KVFoundation/KVAtomicFile.h"
#include "KVFoundation/KVPropertyList.h"
#include "KVFoundation/KVStandardPaths.h"
#include "KVFoundation/NotificationCenter.h"
#include "KVFoundation/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

mode_t modeOf(const QString& path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Everything in the folder but the ballast: a temporary file left behind shows here.
QStringList visibleFiles(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    names.removeAll(QStringLiteral(".ballast"));
    return names;
}

class FullDisk : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_disk.isMounted()) << "cannot mount a tmpfs: " << m_disk.error().toStdString(); }
    SmallTmpfs m_disk;
};

} // namespace

// Small and large writes (a small one fails only when the buffered data is
// flushed): the old file keeps every byte, no temporary file stays, and the
// reason names the full disk. With room again the same write succeeds.
TEST_F(FullDisk, aFailedWriteLeavesTheOldFileAndSaysWhy)
{
    const QString path = m_disk.filePath(QStringLiteral("settings.plist"));
    const QByteArray old = "old settings, every byte of them";
    ASSERT_TRUE(KVAtomicFile::write(path, old));
    ASSERT_TRUE(m_disk.fill());
    for (const qsizetype size : { qsizetype(10), qsizetype(100 * 1024) }) {
        SCOPED_TRACE(size);
        QString error;
        EXPECT_FALSE(KVAtomicFile::write(path, QByteArray(size, 'n'), &error));
        EXPECT_EQ(contents(path), old);
        EXPECT_EQ(visibleFiles(m_disk.path()), QStringList { QStringLiteral("settings.plist") });
        EXPECT_TRUE(error.contains(QStringLiteral("No space left on device"))) << error.toStdString();
        EXPECT_TRUE(error.contains(path)) << error.toStdString();
    }
    m_disk.makeRoom();
    EXPECT_TRUE(KVAtomicFile::write(path, "new"));
    EXPECT_EQ(contents(path), QByteArray("new"));
}

// The settings store on a full disk: the write answers NO with the reason,
// the file keeps the old settings, the failure is announced once per run of
// failures (and logged once), and the next successful write clears it.
TEST_F(FullDisk, settingsThatCannotBeSavedAreReportedOnce)
{
    const QString path = m_disk.filePath(QStringLiteral("org.orvane.Orvane.plist"));
    UserDefaults defaults(path);
    ASSERT_TRUE(defaults.setString(QStringLiteral("Office"), QStringLiteral("DefaultConnection")));
    const QByteArray before = contents(path);
    QStringList failures;
    QObject observer;
    NotificationCenter::defaultCenter().addObserver(&observer,
        QString::fromLatin1(UserDefaults::kSaveFailedNotification), nullptr, [&failures](const KVNotification& n) {
            failures << n.userInfo.value(QStringLiteral("reason")).toString();
        });
    ASSERT_TRUE(m_disk.fill());

    StderrCapture capture;
    EXPECT_FALSE(defaults.setString(QStringLiteral("x"), QStringLiteral("First")));
    EXPECT_FALSE(defaults.setString(QStringLiteral("y"), QStringLiteral("Second")));
    capture.restore();
    EXPECT_EQ(contents(path), before);
    EXPECT_TRUE(defaults.lastSaveError().contains(QStringLiteral("No space left on device")));
    ASSERT_EQ(failures.size(), 1);
    EXPECT_EQ(failures.first(), defaults.lastSaveError());
    EXPECT_EQ(capture.text().count(QStringLiteral("Cannot save the settings")), 1) << capture.text().toStdString();
    // What was set still counts for this run.
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("Second")), QStringLiteral("y"));

    m_disk.makeRoom();
    EXPECT_TRUE(defaults.setString(QStringLiteral("z"), QStringLiteral("Third")));
    EXPECT_TRUE(defaults.lastSaveError().isEmpty());
    EXPECT_EQ(KVPropertyList::readFile(path).value.toMap().value(QStringLiteral("Second")), QStringLiteral("y"));
    ASSERT_TRUE(m_disk.fill());
    EXPECT_FALSE(defaults.setString(QStringLiteral("w"), QStringLiteral("Fourth")));
    EXPECT_EQ(failures.size(), 2) << "a new run of failures is announced again";
}

// New files are the user's alone; a symbolic link to the file stays a link.
TEST(KVAtomicFile, filesArePrivateAndLinksAreKept)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("real.plist"));
    ASSERT_TRUE(KVAtomicFile::write(target, "one"));
    EXPECT_EQ(modeOf(target), mode_t(0600));

    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    const QString link = dir.filePath(QStringLiteral("link.plist"));
    ASSERT_TRUE(QFile::link(target, link));
    ASSERT_TRUE(KVAtomicFile::write(link, "two"));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(contents(target), QByteArray("two"));
    EXPECT_EQ(modeOf(target), mode_t(0600)) << "rewritten files lose others' rights";

    QString error;
    EXPECT_FALSE(KVAtomicFile::write(dir.filePath(QStringLiteral("missing/x.plist")), "x", &error));
    EXPECT_TRUE(error.contains(QStringLiteral("No such file or directory"))) << error.toStdString();
}

// Orvane's folders are made 0700, and its own folders left readable by an
// older version are tightened; any other folder keeps its rights.
TEST(KVAtomicFile, privateFolders)
{
    QTemporaryDir dir;
    const QString made = dir.filePath(QStringLiteral("a/b/c"));
    ASSERT_TRUE(KVAtomicFile::makePrivateFolder(made));
    for (const QString& folder : { dir.filePath(QStringLiteral("a")), made })
        EXPECT_EQ(modeOf(folder), mode_t(0700)) << folder.toStdString();

    const QString own = KVStandardPaths::userConfigFolder();
    QDir().mkpath(own);
    ::chmod(QFile::encodeName(own).constData(), 0755);
    ASSERT_TRUE(KVAtomicFile::makePrivateFolder(own));
    EXPECT_EQ(modeOf(own), mode_t(0700));

    const QString foreign = dir.filePath(QStringLiteral("shared"));
    QDir().mkpath(foreign);
    ::chmod(QFile::encodeName(foreign).constData(), 01777);
    ASSERT_TRUE(KVAtomicFile::makePrivateFolder(foreign));
    EXPECT_EQ(modeOf(foreign), mode_t(01777));

    const QString file = dir.filePath(QStringLiteral("file"));
    ASSERT_TRUE(KVAtomicFile::write(file, "x"));
    QString error;
    EXPECT_FALSE(KVAtomicFile::makePrivateFolder(file + QStringLiteral("/below"), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("is not a folder"))) << error.toStdString();
}
