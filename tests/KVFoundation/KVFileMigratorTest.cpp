/*
 * Exercises KVFileMigrator's file, folder and by-extension migrations, its error descriptions and
 * its unique-path helper. Each test builds a scratch tree inside the fixture's own QTemporaryDir.
 * The helpers write and read files by absolute path, and options() packs four flags into
 * KVFileMigrator::Options in the order keep, createParent, overwrite, rename. A migration returns
 * a quint32 code, with 0 for success and the kFileMigration constants for failures. Tests check
 * both that code and the files left on disk, and later calls in a test rely on files that earlier
 * calls created, renamed or moved.
 */
#include "support/TestEnvironment.h"

#include "KVFoundation/KVFileMigrator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Missing parent folders are created first, so callers can name nested paths directly. ASSERT_TRUE
// in a void helper returns only from the helper, so a failed open skips the write but the calling
// test goes on.
void write(const QString& path, const QByteArray& contents)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(contents);
}

QByteArray read(const QString& path)
{
    QFile file(path);
    // An unreadable or absent file yields the text "<missing>", so a comparison fails visibly
    // instead of matching empty contents.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

KVFileMigrator::Options options(bool keep, bool createParent, bool overwrite, bool rename)
{
    // The aggregate order must match the Options fields: keep, createParent, overwrite, rename.
    // For example, options(false, false, true, false) means a move that may overwrite.
    return KVFileMigrator::Options { keep, createParent, overwrite, rename };
}

class KVFileMigratorTest : public ::testing::Test
{
protected:
    // Paths resolve inside the temporary folder, which is removed with the fixture, so each test
    // starts from an empty tree.
    QString path(const char* relative) const { return m_dir.filePath(QString::fromLatin1(relative)); }
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(KVFileMigratorTest, fileChecksGiveTheirCodes)
{
    write(path("src/report.txt"), "new");
    write(path("dst/report.txt"), "old");
    write(path("dst/file"), "x");
    // A folder with a file-like name gives the "destination is a folder" row something to hit.
    QDir().mkpath(path("dst/folder.txt"));
    struct Row
    {
        const char* name;
        QString from;
        QString to;
        KVFileMigrator::Options options;
        quint32 code;
    };
    // No failing row is expected to change the tree, which the checks after the loop confirm.
    // "parent is a file" still fails with createParent set because dst/file is a regular file. The
    // last row allows overwriting, so its code comes from the destination being a folder rather
    // than from the destination merely existing.
    const QList<Row> rows = {
        { "no source", QString(), path("dst/a"), options(true, false, false, false),
            kFileMigrationSourceNotSpecified },
        { "no destination", path("src/report.txt"), QString(), options(true, false, false, false),
            kFileMigrationDestinationNotSpecified },
        { "missing source", path("src/none"), path("dst/a"), options(true, false, false, false),
            kFileMigrationSourceDoesNotExist },
        { "source is a folder", path("src"), path("dst/a"), options(true, false, false, false),
            kFileMigrationSourceIsFolder },
        { "missing parent", path("src/report.txt"), path("new/sub/report.txt"),
            options(true, false, false, false), kFileMigrationDestinationParentFolderDoesNotExist },
        { "parent is a file", path("src/report.txt"), path("dst/file/report.txt"),
            options(true, true, false, false), kFileMigrationDestinationParentFolderIsFile },
        { "destination exists", path("src/report.txt"), path("dst/report.txt"),
            options(true, false, false, false), kFileMigrationDestinationFileExists },
        { "destination is a folder", path("src/report.txt"), path("dst/folder.txt"),
            options(true, false, true, false), kFileMigrationDestinationIsFolder },
    };
    for (const Row& row : rows) {
        // SCOPED_TRACE tags any failure in this iteration with the row's name.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(KVFileMigrator::migrateFileFrom(row.from, row.to, row.options), row.code);
    }
    // Nothing was copied anywhere by the failures.
    EXPECT_FALSE(QFileInfo::exists(path("new")));
    // If dst/report.txt still holds "old", the "destination exists" row left the existing file
    // untouched.
    EXPECT_EQ(read(path("dst/report.txt")), "old");
}

TEST_F(KVFileMigratorTest, existingDestinationIsRenamedOverwrittenOrKept)
{
    write(path("src/report.txt"), "new");
    write(path("dst/report.txt"), "old");
    // Keep plus rename: an existing destination is left alone, and the copy gets a numbered name
    // instead.
    const auto rename = options(true, false, false, true);
    EXPECT_EQ(KVFileMigrator::migrateFileFrom(path("src/report.txt"), path("dst/report.txt"), rename), 0u);
    // The first free name puts " 1" before the extension (report.txt becomes "report 1.txt"). The
    // second run finds that name taken and gets "report 2.txt".
    EXPECT_EQ(read(path("dst/report 1.txt")), "new");
    EXPECT_EQ(KVFileMigrator::migrateFileFrom(path("src/report.txt"), path("dst/report.txt"), rename), 0u);
    EXPECT_EQ(read(path("dst/report 2.txt")), "new");
    EXPECT_EQ(read(path("dst/report.txt")), "old");

    // Overwriting and moving: the original goes, missing parents are created.
    EXPECT_EQ(KVFileMigrator::migrateFileFrom(
                  path("src/report.txt"), path("dst/report.txt"), options(false, false, true, false)),
        0u);
    // With keep false the source is removed after the copy, so the next migration has to start
    // from dst/report.txt.
    EXPECT_EQ(read(path("dst/report.txt")), "new");
    EXPECT_FALSE(QFileInfo::exists(path("src/report.txt")));
    // createParent lets the migrator create deep/er before copying.
    EXPECT_EQ(KVFileMigrator::migrateFileFrom(
                  path("dst/report.txt"), path("deep/er/report.txt"), options(true, true, false, false)),
        0u);
    EXPECT_EQ(read(path("deep/er/report.txt")), "new");
}

TEST_F(KVFileMigratorTest, folders)
{
    write(path("bundle/Contents/Info.plist"), "info");
    write(path("bundle/Contents/.hidden"), "h");
    write(path("target"), "a file");
    // The target is a plain file, so the folder migration refuses it even with overwrite set.
    EXPECT_EQ(
        KVFileMigrator::migrateFolderFrom(path("bundle"), path("target"), options(true, false, true, false)),
        quint32(kFileMigrationDestinationIsFile));
    // Without overwrite, the test expects FolderExists for this same file target, so the existence
    // check reports before the type check.
    EXPECT_EQ(
        KVFileMigrator::migrateFolderFrom(path("bundle"), path("target"), options(true, false, false, false)),
        quint32(kFileMigrationDestinationFolderExists));
    EXPECT_EQ(
        KVFileMigrator::migrateFolderFrom(path("target"), path("x"), options(true, false, false, false)),
        quint32(kFileMigrationSourceIsFile));

    // An older copy is replaced as a whole; the original stays.
    write(path("plugins/bundle/stale"), "old");
    // Overwrite replaces the whole existing folder, so the stale file inside it disappears, while
    // keep leaves bundle where it was. The .hidden file checks that dot-files are copied too.
    EXPECT_EQ(KVFileMigrator::migrateFolderFrom(
                  path("bundle"), path("plugins/bundle"), options(true, true, true, false)),
        0u);
    EXPECT_EQ(read(path("plugins/bundle/Contents/Info.plist")), "info");
    EXPECT_EQ(read(path("plugins/bundle/Contents/.hidden")), "h");
    EXPECT_FALSE(QFileInfo::exists(path("plugins/bundle/stale")));
    EXPECT_TRUE(QFileInfo::exists(path("bundle/Contents/Info.plist")));
}

// However the destination is spelled, migrating an item onto itself or a
// folder into or over itself keeps what is there.
TEST_F(KVFileMigratorTest, migratingOntoItselfKeepsTheItem)
{
    write(path("src/report.txt"), "report");
    write(path("bundle/Contents/Info.plist"), "info");
    // On Unix QFile::link makes a symbolic link, giving a second spelling of src for the
    // linked-folder row.
    ASSERT_TRUE(QFile::link(path("src"), path("linked")));
    const KVFileMigrator::Options overwrite = options(true, false, true, false);
    const KVFileMigrator::Options move = options(false, false, true, false);
    // Every row runs against the same tree, so after each one both originals must still hold their
    // contents. A same-path file without overwrite still reports FileExists. A folder copied into
    // its own subfolder fails while writing, and a folder over its parent fails while overwriting.
    const struct
    {
        const char* name;
        bool folder;
        QString from;
        QString to;
        KVFileMigrator::Options options;
        quint32 code;
    } rows[] = {
        { "file, same path", false, path("src/report.txt"), path("src/report.txt"), overwrite, 0 },
        { "file, moved onto itself", false, path("src/report.txt"), path("src/report.txt"), move, 0 },
        { "file, other spelling", false, path("src/report.txt"), path("src/../src/report.txt"), move, 0 },
        { "file, through a linked folder", false, path("src/report.txt"), path("linked/report.txt"), move, 0 },
        { "file, kept without overwriting", false, path("src/report.txt"), path("src/report.txt"),
            options(true, false, false, false), kFileMigrationDestinationFileExists },
        { "folder onto itself", true, path("bundle"), path("bundle"), move, 0 },
        { "folder into itself", true, path("bundle"), path("bundle/Contents/copy"), overwrite,
            kFileMigrationDestinationFolderWritingFailed },
        { "folder over its parent", true, path("bundle/Contents"), path("bundle"), overwrite,
            kFileMigrationDestinationFolderOverwritingFailed },
    };
    for (const auto& row : rows) {
        const quint32 code = row.folder ? KVFileMigrator::migrateFolderFrom(row.from, row.to, row.options)
                                        : KVFileMigrator::migrateFileFrom(row.from, row.to, row.options);
        EXPECT_EQ(code, row.code) << row.name;
        EXPECT_EQ(read(path("src/report.txt")), "report") << row.name;
        EXPECT_EQ(read(path("bundle/Contents/Info.plist")), "info") << row.name;
    }
    // The failed folder-into-itself row must leave no partial copy behind.
    EXPECT_FALSE(QFileInfo::exists(path("bundle/Contents/copy")));
}

TEST_F(KVFileMigratorTest, filesByExtension)
{
    write(path("src/a.plist"), "a");
    write(path("src/B.plist"), "b");
    write(path("src/.c.plist"), "c");
    write(path("src/d.txt"), "d");
    // This folder has a matching name, but only files are expected in the results.
    QDir().mkpath(path("src/sub.plist"));
    write(path("dst/B.plist"), "old");
    // With the fourth argument false, only a.plist and B.plist appear: .c.plist, the sub.plist
    // folder and d.txt are left out. Results map each file name to its code.
    const auto results = KVFileMigrator::migrateFilesWithExtension(
        QStringLiteral("plist"), path("src"), path("dst"), false, options(true, false, false, false));
    const QMap<QString, quint32> expected = { { QStringLiteral("a.plist"), 0u },
        { QStringLiteral("B.plist"), quint32(kFileMigrationDestinationFileExists) } };
    EXPECT_EQ(results, expected);
    // Only entries with a non-zero code are described, each as "name: message".
    EXPECT_EQ(KVFileMigrator::descriptionOfFileMigrationErrorsIn(results),
        QStringLiteral("B.plist: the destination file already exists"));
    // An empty extension matches every file, and with the fourth argument true .c.plist is
    // included. createParent is set because dst2 does not exist. QMap keys come back sorted by
    // UTF-16 code unit, so '.' sorts before 'B', and 'B' before 'a' and 'd'.
    EXPECT_EQ(KVFileMigrator::migrateFilesWithExtension(
                  QString(), path("src"), path("dst2"), true, options(true, true, false, false))
                  .keys(),
        QStringList({ QStringLiteral(".c.plist"), QStringLiteral("B.plist"), QStringLiteral("a.plist"),
            QStringLiteral("d.txt") }));
    // With no source folder, default Options yield a single entry under the empty name.
    EXPECT_EQ(KVFileMigrator::migrateFilesWithExtension(QString(), QString(), path("dst"), true, {}),
        (QMap<QString, quint32> { { QString(), quint32(kFileMigrationSourceNotSpecified) } }));
}

TEST(KVFileMigrator, descriptions)
{
    // Entries with code 0 are skipped, and code 35 gets the write-failure text.
    EXPECT_EQ(KVFileMigrator::descriptionOfFileMigrationErrorsIn(
                  { { QStringLiteral("a.plist"), 0u }, { QStringLiteral("b.plist"), 35u } }),
        QStringLiteral("b.plist: writing the destination file failed"));
    // Descriptions are joined with ", " in key order, so the empty name comes first and its text
    // has no "name: " prefix. An unrecognised code such as 99 reads "unknown error".
    EXPECT_EQ(KVFileMigrator::descriptionOfFileMigrationErrorsIn(
                  { { QStringLiteral("b"), 30u }, { QStringLiteral("A"), 99u }, { QString(), 2u } }),
        QStringLiteral("the destination path was not specified, A: unknown error, "
                       "b: the destination file already exists"));
    // With no failures the result is an empty string.
    EXPECT_EQ(KVFileMigrator::descriptionOfFileMigrationErrorsIn({ { QStringLiteral("a"), 0u } }), QString());
}

TEST_F(KVFileMigratorTest, uniquePaths)
{
    write(path("notes"), "x");
    write(path("notes-1."), "x");
    // A free path comes back unchanged, even with a limit of 0.
    EXPECT_EQ(KVFileMigrator::uniquePathForPath(path("free.txt"), QStringLiteral(" "), 0), path("free.txt"));
    // notes and notes-1. both exist, so the next candidate, notes-2., is returned. For a name
    // without an extension, a bare dot follows the number.
    EXPECT_EQ(KVFileMigrator::uniquePathForPath(path("notes"), QStringLiteral("-")), path("notes-2."));
    // A limit of 1 allows only notes-1., which is taken, so no path is found. A limit of 0 on a
    // taken path also gives nullopt.
    EXPECT_EQ(KVFileMigrator::uniquePathForPath(path("notes"), QStringLiteral("-"), 1), std::nullopt);
    EXPECT_EQ(KVFileMigrator::uniquePathForPath(path("notes"), QStringLiteral("-"), 0), std::nullopt);
}
