/*
 * Copies or moves one file or one folder tree between paths, or every matching file of one folder
 * into another, and turns result codes into localized text. Both public migrate calls go through
 * one routine. It checks both paths and prepares the destination's parent. A name clash is then
 * refused, overwritten or resolved with a free numbered name. Any old destination is removed, the
 * source is copied, and the source is deleted last unless the options keep it. Every failure is
 * reported as one of the codes in the table below, and the description methods look those codes up
 * by value to build their localization keys.
 */
#include "KVFoundation/KVFileExtensions.h"
#include "KVFoundation/KVFileMigrator.h"
#include "KVFoundation/KVLocalization.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One row per result code: the symbolic name completes the localization key and the English text
// is the fallback when no translation exists.
struct CodeText
{
    quint32 code;
    const char* name;
    const char* text;
};

// l10n-table KVFoundation key-prefix "Data migration errors "
constexpr CodeText kCodeTexts[] = {
    { kFileMigrationSuccess, "kFileMigrationSuccess", "success" },
    { kFileMigrationSourceNotSpecified, "kFileMigrationSourceNotSpecified",
        "the source path was not specified" },
    { kFileMigrationDestinationNotSpecified, "kFileMigrationDestinationNotSpecified",
        "the destination path was not specified" },
    { kFileMigrationSourceDoesNotExist, "kFileMigrationSourceDoesNotExist",
        "the source path does not exist" },
    { kFileMigrationSourceParentDoesNotExist, "kFileMigrationSourceParentDoesNotExist",
        "the folder with the source files does not exist" },
    { kFileMigrationSourceIsFolder, "kFileMigrationSourceIsFolder",
        "the source path points to a folder instead of a file" },
    { kFileMigrationSourceIsFile, "kFileMigrationSourceIsFile",
        "the source path points to a file instead of a folder" },
    { kFileMigrationSourceFileUnreadable, "kFileMigrationSourceFileUnreadable",
        "the source file cannot be read" },
    { kFileMigrationSourceFileCannotBeRemoved, "kFileMigrationSourceFileCannotBeRemoved",
        "the source file cannot be removed" },
    { kFileMigrationDestinationParentFolderDoesNotExist, "kFileMigrationDestinationParentFolderDoesNotExist",
        "the parent folder of the destination path does not exist" },
    { kFileMigrationDestinationParentFolderIsFile, "kFileMigrationDestinationParentFolderIsFile",
        "the parent folder of the destination path points to a file instead of a folder" },
    { kFileMigrationDestinationParentFolderCreationFailed,
        "kFileMigrationDestinationParentFolderCreationFailed",
        "creation of the parent folder of the destination path failed" },
    { kFileMigrationDestinationFileExists, "kFileMigrationDestinationFileExists",
        "the destination file already exists" },
    { kFileMigrationDestinationFolderExists, "kFileMigrationDestinationFolderExists",
        "the destination folder already exists" },
    { kFileMigrationDestinationIsFolder, "kFileMigrationDestinationIsFolder",
        "the destination path points to a folder instead of a file" },
    { kFileMigrationDestinationIsFile, "kFileMigrationDestinationIsFile",
        "the destination path points to a file instead of a folder" },
    { kFileMigrationDestinationFileOverwritingFailed, "kFileMigrationDestinationFileOverwritingFailed",
        "removing the existing destination file failed" },
    { kFileMigrationDestinationFileWritingFailed, "kFileMigrationDestinationFileWritingFailed",
        "writing the destination file failed" },
    { kFileMigrationDestinationFolderOverwritingFailed, "kFileMigrationDestinationFolderOverwritingFailed",
        "removing the existing destination folder failed" },
    { kFileMigrationDestinationFolderWritingFailed, "kFileMigrationDestinationFolderWritingFailed",
        "writing the destination folder failed" },
};

bool exists(const QString& path)
{
    struct stat st;
    // Uses lstat, so a symbolic link counts as present even when its target is missing; any lstat
    // failure, not only a missing entry, reads as absent.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

QString parentOf(const QString& path)
{
    // A relative path is resolved against the current working directory before its last component
    // is dropped.
    return QFileInfo(path).absolutePath();
}

// Checks and, when allowed, creates the destination's parent folder.
quint32 prepareParent(const QString& destination, bool create)
{
    const QString parent = parentOf(destination);
    // Only a missing parent may be created; an existing non-folder at that spot is reported, never
    // replaced.
    if (!exists(parent)) {
        if (!create)
            return kFileMigrationDestinationParentFolderDoesNotExist;
        return KV::recursivelyCreateDirectoriesInPath(parent)
            ? kFileMigrationSuccess
            : kFileMigrationDestinationParentFolderCreationFailed;
    }
    return KV::isDirectoryAtPath(parent) ? kFileMigrationSuccess
                                         : kFileMigrationDestinationParentFolderIsFile;
}

bool copyFolder(const QString& source, const QString& destination)
{
    // mkdir fails when the destination already exists, so the caller must clear it first; the new
    // folder takes the source folder's permission bits.
    if (!QDir().mkdir(destination))
        return false;
    QFile::setPermissions(destination, QFile::permissions(source));
    // Hidden and system entries are included so the copy matches the full listing; . and .. are
    // left out so the walk cannot loop on itself.
    const QFileInfoList entries
        = QDir(source).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        const QString target = destination + u'/' + entry.fileName();
        // Links are tested before folders, so a link to a folder is recreated as a link instead of
        // having its target copied; the first failing entry ends the copy and leaves what was
        // already written.
        if (entry.isSymLink()) {
            if (!QFile::link(entry.symLinkTarget(), target))
                return false;
        } else if (entry.isDir()) {
            if (!copyFolder(entry.filePath(), target))
                return false;
        } else if (!QFile::copy(entry.filePath(), target)) {
            return false;
        }
    }
    return true;
}

bool removeItem(const QString& path)
{
    QFileInfo info(path);
    // A link to a folder is removed as a link; only a real folder is deleted together with its
    // contents.
    if (info.isDir() && !info.isSymLink())
        return QDir(path).removeRecursively();
    return QFile::remove(path);
}

// The path of the directory entry with its parent's links resolved: two
// spellings of one entry ("dir/../x", a linked folder) give the same text.
QString canonicalEntry(const QString& path)
{
    const QFileInfo info(path);
    // Only the parent is canonicalized and the last component stays as spelled, so a link is
    // compared by its own location, not by what it points to.
    return QFileInfo(info.absolutePath()).canonicalFilePath() + u'/' + info.fileName();
}

bool isInside(const QString& path, const QString& folder)
{
    // The added '/' keeps a sibling with a longer name from matching: "/a/b/c" is inside "/a/b",
    // but "/a/bc" is not.
    return path.startsWith(folder + u'/');
}

enum class Kind { File, Folder };

quint32 migrate(Kind kind, QString source, QString destination, const KVFileMigrator::Options& o)
{
    // Empty paths are rejected before tilde expansion, and the source is tested first, so two
    // empty paths report the missing source.
    if (source.isEmpty())
        return kFileMigrationSourceNotSpecified;
    if (destination.isEmpty())
        return kFileMigrationDestinationNotSpecified;
    source = KV::stringByExpandingTildeInPath(source);
    destination = KV::stringByExpandingTildeInPath(destination);
    if (!exists(source))
        return kFileMigrationSourceDoesNotExist;
    const bool sourceIsFolder = KV::isDirectoryAtPath(source);
    if (kind == Kind::File && sourceIsFolder)
        return kFileMigrationSourceIsFolder;
    if (kind == Kind::Folder && !sourceIsFolder)
        return kFileMigrationSourceIsFile;
    // access() checks with the real user and group IDs; for a folder only read permission on the
    // folder itself is tested, not on its contents.
    if (::access(QFile::encodeName(source).constData(), R_OK) != 0)
        return kFileMigrationSourceFileUnreadable;
    // A nonzero code from the parent check ends the migration and is returned unchanged.
    if (const quint32 code = prepareParent(destination, o.createDestinationParentFolder))
        return code;
    // With overwriting allowed, an existing destination stays for now and is removed further down;
    // otherwise a clash is either an error or resolved with a numbered name, such as "notes 1.txt"
    // for "notes.txt".
    if (exists(destination) && !o.overwriteDestination) {
        if (!o.renameIfDestinationExists)
            return kind == Kind::File ? kFileMigrationDestinationFileExists
                                      : kFileMigrationDestinationFolderExists;
        const std::optional<QString> unique
            = KVFileMigrator::uniquePathForPath(destination, QStringLiteral(" "));
        // When every numbered candidate is taken, the clash is reported as if renaming were off.
        if (!unique)
            return kind == Kind::File ? kFileMigrationDestinationFileExists
                                      : kFileMigrationDestinationFolderExists;
        destination = *unique;
    }
    // Compared after any renaming, so a renamed destination can no longer equal the source.
    const QString sourceEntry = canonicalEntry(source);
    const QString destinationEntry = canonicalEntry(destination);
    // Onto itself: removing the destination would delete the source before
    // the copy. The item is where it should be; nothing to do.
    if (sourceEntry == destinationEntry)
        return kFileMigrationSuccess;
    if (kind == Kind::Folder) {
        // A folder copied into itself would copy its own copy without end;
        // overwriting a folder that holds the source would delete it.
        if (isInside(destinationEntry, sourceEntry))
            return kFileMigrationDestinationFolderWritingFailed;
        if (isInside(sourceEntry, destinationEntry))
            return kFileMigrationDestinationFolderOverwritingFailed;
    }
    // Runs after the clash handling, so a renamed destination is a fresh path and passes both type
    // tests.
    const bool destinationIsFolder = KV::isDirectoryAtPath(destination);
    if (kind == Kind::File && destinationIsFolder)
        return kFileMigrationDestinationIsFolder;
    if (kind == Kind::Folder && exists(destination) && !destinationIsFolder)
        return kFileMigrationDestinationIsFile;
    // The old destination must go before the copy because QFile::copy and mkdir both refuse to
    // write over an existing entry.
    if (exists(destination) && !removeItem(destination))
        return kind == Kind::File ? kFileMigrationDestinationFileOverwritingFailed
                                  : kFileMigrationDestinationFolderOverwritingFailed;
    if (kind == Kind::File ? !QFile::copy(source, destination) : !copyFolder(source, destination))
        return kind == Kind::File ? kFileMigrationDestinationFileWritingFailed
                                  : kFileMigrationDestinationFolderWritingFailed;
    // Without keepOriginal this is a move: the source is deleted only after a complete copy, and a
    // failed delete leaves both copies in place.
    if (o.keepOriginal)
        return kFileMigrationSuccess;
    return removeItem(source) ? kFileMigrationSuccess : kFileMigrationSourceFileCannotBeRemoved;
}

} // namespace

quint32 KVFileMigrator::migrateFileFrom(
    const QString& source, const QString& destination, const Options& options)
{
    return migrate(Kind::File, source, destination, options);
}

quint32 KVFileMigrator::migrateFolderFrom(
    const QString& source, const QString& destination, const Options& options)
{
    return migrate(Kind::Folder, source, destination, options);
}

QMap<QString, quint32> KVFileMigrator::migrateFilesWithExtension(const QString& extension,
    const QString& sourceFolder, const QString& destinationFolder, bool includeDotFiles,
    const Options& options)
{
    // Errors about the folders themselves come back as a single entry under an empty name, which
    // descriptionOfFileMigrationErrorsIn prints without a name prefix.
    if (sourceFolder.isEmpty())
        return { { QString(), kFileMigrationSourceNotSpecified } };
    if (destinationFolder.isEmpty())
        return { { QString(), kFileMigrationDestinationNotSpecified } };
    const QString source = KV::stringByExpandingTildeInPath(sourceFolder);
    const QString destination = KV::stringByExpandingTildeInPath(destinationFolder);
    // A destination that still begins with '~' after expansion is reported as a missing parent
    // folder and nothing is migrated.
    if (destination.startsWith(u'~'))
        return { { QString(), kFileMigrationDestinationParentFolderDoesNotExist } };
    QMap<QString, quint32> results;
    // Entries come sorted by name; a missing or unreadable source folder yields an empty list and
    // so an empty result map, not an error code.
    const QStringList names = QDir(source).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        const QString path = source + u'/' + name;
        // The suffix is the text after the last dot, so with extension "gz" the name "a.tar.gz"
        // matches and "a.gz.bak" does not; the test is case-sensitive and an empty extension
        // matches every name.
        if (!extension.isEmpty() && QFileInfo(name).suffix() != extension)
            continue;
        if (name.startsWith(u'.') && !includeDotFiles)
            continue;
        // Subfolders are skipped; each remaining file is migrated on its own and its code is
        // stored under its bare name.
        if (KV::isDirectoryAtPath(path))
            continue;
        results.insert(name, migrateFileFrom(path, destination + u'/' + name, options));
    }
    return results;
}

QString KVFileMigrator::descriptionOfFileMigrationRetvalType(quint32 code)
{
    const auto* end = std::end(kCodeTexts);
    const auto* it
        = std::find_if(std::begin(kCodeTexts), end, [code](const CodeText& c) { return c.code == code; });
    // Codes missing from the table get the generic default text.
    if (it == end)
        return KVLocalized("KVFoundation", "Data migration errors default", "unknown error");
    // For example, kFileMigrationSourceDoesNotExist is looked up under the key "Data migration
    // errors kFileMigrationSourceDoesNotExist".
    const QByteArray key = "Data migration errors " + QByteArray(it->name);
    return KVLocalized("KVFoundation", key.constData(), it->text);
}

QString KVFileMigrator::descriptionOfFileMigrationErrorsIn(const QMap<QString, quint32>& results)
{
    QStringList names = results.keys();
    // Sorting ignores case, so "a.txt" lists before "B.txt" even though QMap's own order puts
    // uppercase first.
    std::sort(names.begin(), names.end(),
        [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    QString text;
    // Successful entries are left out: {"a.txt": success, "b.txt": destination file exists} gives
    // "b.txt: the destination file already exists" in English, and a map of only successes gives
    // an empty string.
    for (const QString& name : std::as_const(names)) {
        const quint32 code = results.value(name);
        if (code == kFileMigrationSuccess)
            continue;
        if (!text.isEmpty())
            text += QStringLiteral(", ");
        if (!name.isEmpty())
            text += name + QStringLiteral(": ");
        text += descriptionOfFileMigrationRetvalType(code);
    }
    return text;
}

std::optional<QString> KVFileMigrator::uniquePathForPath(
    const QString& path, const QString& intermediate, qint64 maxAttempts)
{
    // A free path is returned unchanged; otherwise the numbers 1 to maxAttempts are placed before
    // the extension, so "/x/report.pdf" with intermediate " " tries "/x/report 1.pdf", then
    // "/x/report 2.pdf".
    if (!exists(path))
        return path;
    const QFileInfo info(path);
    const QString extension = info.suffix();
    const QString stem = extension.isEmpty() ? path : path.left(path.size() - extension.size() - 1);
    for (qint64 n = 1; n <= maxAttempts; ++n) {
        const QString candidate = stem + intermediate + QString::number(n) + u'.' + extension;
        if (!exists(candidate))
            return candidate;
    }
    // No free name was found within the allowed attempts; the caller decides what to report.
    return std::nullopt;
}
