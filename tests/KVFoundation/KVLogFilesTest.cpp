/*
 * Tests KVLog's log-file housekeeping: removal by age, by count, by total size and by the limits
 * stored in UserDefaults. It also covers the naming of new log files, the standard log folder, and
 * setting the file that standard error writes to. Each test fills its own QTemporaryDir, uses
 * touch to set modification times, runs a KVLog call and compares the sorted listing of survivors.
 * StderrCapture collects what KVLog prints so its wording can be checked. setLogFilePath and
 * setOptionalLogFilePath change process-wide state, so the tests that set a path clear it with
 * clearLogFilePath before they finish.
 */
#include "support/StderrCapture.h"
#include "support/TestEnvironment.h"

#include "KVFoundation/KVLog.h"
#include "KVFoundation/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString process()
{
    return KVLog::processName();
}

// Creates a file with a modification time some seconds in the past.
void touch(const QString& path, qint64 secondsAgo)
{
    // Opening WriteOnly truncates an existing file, and setFileTime on the open handle backdates
    // the modification time that the age, count and size rules read.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_TRUE(file.setFileTime(
        QDateTime::currentDateTime().addSecs(-secondsAgo), QFileDevice::FileModificationTime));
}

QStringList entries(const QString& folder)
{
    // Listing folders too, sorted by name, means a folder that escaped removal still shows up in
    // comparisons.
    return QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

TEST(KVLogFiles, removalByAgeTouchesOnlyFilesWithoutADateInTheirName)
{
    QTemporaryDir dir;
    const QString p = process();
    // All six are ten days old. Only the two whose middle part is empty or digits and dots (p.log,
    // p.12.3.log) are expected to go. The dated name, the other program's file, the non-numeric
    // part and the .txt stay.
    const QStringList old = { p + QStringLiteral(".log"), p + QStringLiteral(".12.3.log"),
        p + QStringLiteral(".20240101-1200.77.log"), QStringLiteral("other.log"),
        p + QStringLiteral(".abc.log"), p + QStringLiteral(".1.txt") };
    for (const QString& name : old)
        touch(dir.filePath(name), 10 * 86400);
    // .5.log qualifies by name, but it is only a minute old, so it stays.
    touch(dir.filePath(p + QStringLiteral(".5.log")), 60); // young
    // A folder that qualifies by name and age but cannot be removed as a file.
    QDir(dir.path()).mkdir(p + QStringLiteral(".9.log"));
    // utimensat leaves the access time alone (UTIME_OMIT) and sets the folder's modification time
    // ten days back. touch cannot do this because it opens the path as a file.
    const timespec times[2] = { { 0, UTIME_OMIT }, { ::time(nullptr) - 10 * 86400, 0 } };
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(dir.filePath(p + QStringLiteral(".9.log"))).constData(),
                  times, 0),
        0);

    StderrCapture capture;
    KVLog::removeLogfilesOlderThan(QDateTime::currentDateTime().addDays(-7), dir.path());
    capture.restore();

    QStringList expected = { p + QStringLiteral(".20240101-1200.77.log"), QStringLiteral("other.log"),
        p + QStringLiteral(".abc.log"), p + QStringLiteral(".1.txt"), p + QStringLiteral(".5.log"),
        p + QStringLiteral(".9.log") };
    expected.sort();
    EXPECT_EQ(entries(dir.path()), expected);
    const QStringList lines = capture.messages();
    // The removal message joins folder and name with a slash; the one for p.log is checked here.
    EXPECT_TRUE(
        lines.contains(QStringLiteral("Removing log file %1/%2.log due to log file age").arg(dir.path(), p)))
        << capture.text().toStdString();
    // The folder cannot be removed as a file; that is reported and the walk goes on.
    EXPECT_TRUE(lines.contains(QStringLiteral("Cannot remove log file \"%1/%2.9.log\"").arg(dir.path(), p)))
        << capture.text().toStdString();
    // A folder that cannot be listed is skipped without a word.
    StderrCapture quiet;
    // The folder does not exist, and the expectation is that nothing is printed.
    KVLog::removeLogfilesOlderThan(QDateTime::currentDateTime(), dir.filePath(QStringLiteral("missing")));
    quiet.restore();
    EXPECT_EQ(quiet.text(), QString());
}

TEST(KVLogFiles, removalByCountKeepsTheNewestAndCountsEqualDatesOnce)
{
    QTemporaryDir dir;
    const QString p = process();
    // Seven files, the newest being the one just created.
    for (int i = 0; i < 7; ++i)
        touch(dir.filePath(p + QStringLiteral(".2024010%1-1200.1.log").arg(i)), (7 - i) * 1000);
    // This file is the oldest of all but belongs to another program, so it is neither counted nor
    // removed.
    touch(dir.filePath(QStringLiteral("other.20240101-1200.log")), 99999);

    StderrCapture capture;
    KVLog::removeOldLogfilesFromFolder(dir.path(), 5);
    capture.restore();
    QStringList expected;
    for (int i = 2; i < 7; ++i)
        expected << p + QStringLiteral(".2024010%1-1200.1.log").arg(i);
    expected << QStringLiteral("other.20240101-1200.log");
    expected.sort();
    EXPECT_EQ(entries(dir.path()), expected);
    // Exactly the two removals are reported.
    EXPECT_EQ(capture.messages().filter(QStringLiteral("due to log file count")).size(), 2);

    // Two files with the same date count as one: the one not recorded stays.
    QTemporaryDir same;
    const QDateTime when = QDateTime::currentDateTime().addSecs(-5000);
    for (const char* name : { ".10.log", ".11.log" }) {
        QFile file(same.filePath(p + QLatin1String(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
    }
    touch(same.filePath(p + QStringLiteral(".1.log")), 10);
    touch(same.filePath(p + QStringLiteral(".2.log")), 20);
    KVLog::removeOldLogfilesFromFolder(same.path(), 2);
    // Recorded: one of the equal pair, .2 and .1 -> the oldest recorded goes, the other stays.
    const QStringList left = entries(same.path());
    // Three files remain rather than two: had each file counted separately, both of the equal pair
    // would have gone.
    EXPECT_EQ(left.size(), 3) << left.join(u' ').toStdString();
    EXPECT_TRUE(left.contains(p + QStringLiteral(".1.log")));
    EXPECT_TRUE(left.contains(p + QStringLiteral(".2.log")));
}

// The log file a running instance writes (its standard error) survives the
// housekeeping of any other start, however old it is.
TEST(KVLogFiles, aLogFileThatIsStillWrittenIsNeverRemoved)
{
    QTemporaryDir dir;
    const QString p = process();
    const QString written = dir.filePath(p + QStringLiteral(".1.log"));
    touch(written, 30 * 86400);
    touch(dir.filePath(p + QStringLiteral(".2.log")), 20 * 86400);
    touch(dir.filePath(p + QStringLiteral(".3.log")), 10);

    // The thirty-day-old .1.log becomes the file that standard error writes to.
    ASSERT_TRUE(KVLog::setLogFilePath(written, false));
    KVLog::removeLogfilesOlderThan(QDateTime::currentDateTime().addDays(-7), dir.path());
    KVLog::clearLogFilePath();
    // .2.log, twenty days old and unused, goes. .1.log stays although it is older, and .3.log is
    // young.
    EXPECT_EQ(entries(dir.path()), (QStringList { p + QStringLiteral(".1.log"), p + QStringLiteral(".3.log") }));
    QFile log(written);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // The refusal goes to standard error, which now writes into this very file.
    EXPECT_TRUE(log.readAll().contains("a running process still writes it"));

    // Once nobody writes it, it goes like any other.
    touch(written, 30 * 86400);
    KVLog::removeLogfilesOlderThan(QDateTime::currentDateTime().addDays(-7), dir.path());
    EXPECT_EQ(entries(dir.path()), QStringList { p + QStringLiteral(".3.log") });
}

TEST(KVLogFiles, configuredLimitsComeFromTheUserDefaults)
{
    QTemporaryDir dir;
    const QString p = process();
    // Ages in days: 1..8; names with a date, so only the count removes them
    // unless the name has digits and dots only.
    for (int i = 1; i <= 7; ++i)
        touch(dir.filePath(p + QStringLiteral(".2024010%1-1200.1.log").arg(i)), qint64(i) * 86400 - 60);
    touch(dir.filePath(p + QStringLiteral(".8.log")), 8 * 86400);
    UserDefaults& defaults = UserDefaults::standard();
    // An empty persistent domain leaves no limits set, so logFileLimits returns its defaults.
    defaults.setPersistentDomain({});
    KVLog::removeOldLogfiles(dir.path(), UserDefaults::standard().logFileLimits());
    // Unset: 7 days removes ".8.log", then 5 of the remaining 7 stay.
    EXPECT_EQ(entries(dir.path()).size(), 5);
    EXPECT_FALSE(entries(dir.path()).contains(p + QStringLiteral(".8.log")));

    // The count is stored as a string and the days as a number. Thirty days removes nothing, and a
    // count of 2 keeps the two newest of the five left, i = 1 and i = 2.
    defaults.setPersistentDomain({{QStringLiteral("LogFilesMaxCountToKeep"), QStringLiteral("2")},
                                  {QStringLiteral("LogFilesMaxDaysToKeep"), 30}});
    KVLog::removeOldLogfiles(dir.path(), UserDefaults::standard().logFileLimits());
    EXPECT_EQ(entries(dir.path()),
              QStringList({p + QStringLiteral(".20240101-1200.1.log"), p + QStringLiteral(".20240102-1200.1.log")}));
    // Reset so the stored limits do not reach later tests.
    defaults.setPersistentDomain({});
}

// The folder's log files are kept under a total size: the oldest go first,
// the file this process writes stays even when it alone is too large, and
// files of other programs are never counted or touched.
TEST(KVLogFiles, totalSizeLimitRemovesTheOldestAndKeepsTheCurrentFile)
{
    QTemporaryDir dir;
    const QString p = process();
    const auto write = [&dir](const QString& name, qint64 bytes, qint64 secondsAgo) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(bytes, 'x'));
        ASSERT_TRUE(file.setFileTime(
            QDateTime::currentDateTime().addSecs(-secondsAgo), QFileDevice::FileModificationTime));
    };
    constexpr qint64 kMB = 1024 * 1024;
    write(p + QStringLiteral(".20240101-1200.1.log"), 3 * kMB, 400);
    write(p + QStringLiteral(".20240102-1200.2.log"), 2 * kMB, 300);
    write(p + QStringLiteral(".20240103-1200.3.log"), 2 * kMB, 200);
    write(QStringLiteral("other.log"), 50 * kMB, 500);
    const QString current = dir.filePath(p + QStringLiteral(".20240104-1200.4.log"));
    write(QFileInfo(current).fileName(), 1 * kMB, 100);
    // Marks the newest file, at 1 MB, as this process's current log, which size removal must
    // spare.
    KVLog::setOptionalLogFilePath(current);

    StderrCapture capture;
    // This process's files total 3 + 2 + 2 + 1 = 8 MB against a 4 MB limit. Removing the 3 MB
    // oldest file and then the 2 MB next one leaves 3 MB, so there are two removals. other.log's
    // 50 MB is never counted.
    KVLog::removeLogfilesBeyondTotalSize(dir.path(), 4 * kMB);
    capture.restore();
    EXPECT_EQ(entries(dir.path()),
        QStringList({ p + QStringLiteral(".20240103-1200.3.log"), p + QStringLiteral(".20240104-1200.4.log"),
            QStringLiteral("other.log") }));
    EXPECT_EQ(capture.text().count(QStringLiteral("due to log file folder size")), 2) << capture.text().toStdString();

    // Now the current file alone is 9 MB. The 2 MB .3 file goes, and the current one stays
    // although the total still exceeds 4 MB.
    write(QFileInfo(current).fileName(), 9 * kMB, 100);
    KVLog::removeLogfilesBeyondTotalSize(dir.path(), 4 * kMB);
    KVLog::clearLogFilePath();
    EXPECT_EQ(entries(dir.path()), QStringList({ p + QStringLiteral(".20240104-1200.4.log"), QStringLiteral("other.log") }));
}

TEST(KVLogFiles, newFileNamesUseDatePidAndThenACounter)
{
    QTemporaryDir dir;
    const QString name = KVLog::standardNewLogFileNameForLoggingToFolder(dir.path());
    // Expected form: process name, eight date digits, a dash, four digits, the pid, then .log.
    const QRegularExpression pattern(
        QRegularExpression::escape(process()) + QStringLiteral(R"(\.\d{8}-\d{4}\.%1\.log$)").arg(::getpid()));
    EXPECT_TRUE(pattern.match(name).hasMatch()) << name.toStdString();
    EXPECT_EQ(KVLog::standardNewLogFileNameForLoggingToFolder(QString()), name);

    touch(dir.filePath(name), 0);
    // chopped(4) strips ".log", so the counter goes before it: a taken name.log gives name.1.log,
    // then name.2.log.
    const QString base = name.chopped(4);
    EXPECT_EQ(KVLog::standardNewLogFileNameForLoggingToFolder(dir.path()), base + QStringLiteral(".1.log"));
    touch(dir.filePath(base + QStringLiteral(".1.log")), 0);
    EXPECT_EQ(KVLog::standardNewLogFileNameForLoggingToFolder(dir.path()), base + QStringLiteral(".2.log"));

    // The standard folder lies under the test home's .local/state path.
    EXPECT_EQ(
        KVLog::standardLogFolder(), OrvaneTest::testHome() + QStringLiteral("/.local/state/orvane/logs"));
    EXPECT_TRUE(KVLog::standardLogFilePath().startsWith(KVLog::standardLogFolder() + u'/'));
}

TEST(KVLogFiles, unusableLogFolderFallsBackToTmp)
{
    QTemporaryDir dir;
    const QString blocker = dir.filePath(QStringLiteral("file"));
    touch(blocker, 0);
    const QByteArray saved = qgetenv("XDG_STATE_HOME");
    // Pointing XDG_STATE_HOME at a regular file makes the log folder impossible to create. The
    // variable is restored before asserting, so a failure cannot leave it changed.
    qputenv("XDG_STATE_HOME", blocker.toUtf8());
    const QString folder = KVLog::standardLogFolder();
    qputenv("XDG_STATE_HOME", saved);
    EXPECT_EQ(folder, QStringLiteral("/tmp"));
}

TEST(KVLogFiles, settingTheLogFileChecksThePath)
{
    QTemporaryDir dir;
    // A relative name ends up in the standard log folder, and standard error
    // appends to it.
    const QString relative = QStringLiteral("relative-test.log");
    ASSERT_TRUE(KVLog::setLogFilePath(relative, true));
    // canonicalFilePath is empty for a path that does not exist, so this comparison also confirms
    // the file was created.
    const QString inFolder = QFileInfo(KVLog::standardLogFolder() + u'/' + relative).canonicalFilePath();
    EXPECT_EQ(KVLog::optionalLogFilePath(), inFolder);
    KVLog::logWithFormat("into the file");
    KVLog::clearLogFilePath();
    QFile written(inFolder);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll().endsWith("into the file\n"));

    struct Row
    {
        const char* name;
        QString path;
        bool createFolder;
        bool result;
        QString message; // empty: no line
    };
    QDir(dir.path()).mkdir(QStringLiteral("folder"));
    touch(dir.filePath(QStringLiteral("plain")), 0);
    // Messages use canonical paths, which can differ from dir.path() when the temporary folder is
    // reached through a link.
    const QString canonical = QFileInfo(dir.path()).canonicalFilePath();
    // Each failing row must leave no log path set. A missing parent without creation and an empty
    // path are expected to fail without printing anything.
    const QList<Row> rows = {
        { "existing folder", dir.filePath(QStringLiteral("folder")), true, false,
            QStringLiteral("+[KVLog setLogFilePath] %1/folder is not a regular file").arg(canonical) },
        { "parent is a file", dir.filePath(QStringLiteral("plain/x.log")), true, false,
            QStringLiteral("+[KVLog setLogFilePath] %1/plain is not a folder").arg(canonical) },
        { "missing parent, no creation", dir.filePath(QStringLiteral("a/b/x.log")), false, false, QString() },
        { "empty path", QString(), true, false, QString() },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        StderrCapture capture;
        EXPECT_EQ(KVLog::setLogFilePath(row.path, row.createFolder), row.result);
        capture.restore();
        EXPECT_EQ(capture.messages(), row.message.isEmpty() ? QStringList() : QStringList { row.message });
        EXPECT_EQ(KVLog::optionalLogFilePath(), QString());
    }

    // Missing parents are created when allowed.
    const QString deep = dir.filePath(QStringLiteral("a/b/x.log"));
    ASSERT_TRUE(KVLog::setLogFilePath(deep, true));
    KVLog::clearLogFilePath();
    // The file itself exists once the path is set, not only its folders.
    EXPECT_TRUE(QFileInfo(deep).isFile());
}
