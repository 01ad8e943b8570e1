/*
 * Walks the configured folders recursively with POSIX calls and fills one AddressBookScan with
 * stamps of vCard files, stamps of walked folders and problem texts. scan() builds a single Walker
 * for all roots, so its set of visited folders and its once-only limit reports span every root.
 * walk() checks depth, system trees, the folder's stat and whether it was visited, then records
 * the folder and hands it to readEntries(). readEntries() sorts out files and subfolders and walks
 * the subfolders only after the listing ends. A stamp joins size, modification time in nanoseconds
 * and inode, so a replaced file differs even when its size and time match.
 */
#include "contacts/AddressBookFolderScanner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <memory>
#include <utility>

namespace {

using FolderId = std::pair<quint64, quint64>; // device, inode

AddressBookFileStamp stampOf(const QByteArray& path, const struct stat& info)
{
    // The time is flattened to nanoseconds: 5 s and 250 ns become 5000000250.
    return { path, qint64(info.st_size), qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
        quint64(info.st_ino) };
}

QString shown(const QByteArray& path)
{
    return QFile::decodeName(path);
}

struct DirCloser
{
    void operator()(DIR* dir) const { closedir(dir); }
};

bool isInside(const QString& path, const QString& folder)
{
    // The added '/' keeps "/home/ab" from counting as inside "/home/a". A folder that already ends
    // in '/', such as "/", is used as it is, and an empty folder contains nothing.
    return !folder.isEmpty() && (path == folder || path.startsWith(folder.endsWith(u'/') ? folder : folder + u'/'));
}

// The kernel's own trees: reading them as contacts makes no sense and can hang.
bool isSystemTree(const QString& canonical)
{
    for (const char* tree : { "/proc", "/sys", "/dev" }) {
        if (isInside(canonical, QString::fromLatin1(tree)))
            return true;
    }
    return false;
}

class Walker
{
public:
    Walker(AddressBookScan& scan, const QStringList& roots, bool withFileStamps)
        : m_scan(scan), m_withFileStamps(withFileStamps)
    {
        // The home folder is always an allowed link target besides the roots. Paths that do not
        // exist canonicalise to empty strings, which the last line drops.
        m_allowed.append(QFileInfo(QDir::homePath()).canonicalFilePath());
        for (const QString& root : roots)
            m_allowed.append(QFileInfo(root).canonicalFilePath());
        m_allowed.removeAll(QString());
    }

    bool walk(const QByteArray& folder, int depth = 0)
    {
        // A root is depth 0, so with a limit of 16 a folder at depth 17 is refused. Only the first
        // such folder gets a problem text.
        if (depth > AddressBookFolderScanner::kMaximumDepth) {
            reportOnce(m_depthReported,
                QStringLiteral("%1: more than %2 folders deep, the folders below are not read")
                    .arg(shown(folder))
                    .arg(AddressBookFolderScanner::kMaximumDepth));
            return false;
        }
        // The canonical path resolves links, so a folder that leads into /proc is caught whatever
        // name it is reached by.
        if (isSystemTree(QFileInfo(shown(folder)).canonicalFilePath())) {
            m_scan.problems.append(QStringLiteral("%1: a system folder, not read").arg(shown(folder)));
            return false;
        }
        struct stat info
        {
        };
        if (::stat(folder.constData(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            m_scan.problems.append(QStringLiteral("%1: %2").arg(
                shown(folder), QString::fromLocal8Bit(std::strerror(errno ? errno : ENOTDIR))));
            return false;
        }
        // Device and inode identify a folder under any name, so a link loop or two roots naming
        // one folder are read once.
        const FolderId id { quint64(info.st_dev), quint64(info.st_ino) };
        if (m_visited.contains(id)) {
            m_scan.problems.append(
                QStringLiteral("%1: folder already read (symbolic link loop?), skipped").arg(shown(folder)));
            return false;
        }
        // The id is marked before the entries are read, so a link back to an ancestor finds it
        // already visited.
        m_visited.insert(id);
        std::unique_ptr<DIR, DirCloser> dir(opendir(folder.constData()));
        if (!dir) {
            m_scan.problems.append(
                QStringLiteral("%1: %2").arg(shown(folder), QString::fromLocal8Bit(std::strerror(errno))));
            return false;
        }
        m_scan.folders.append(stampOf(folder, info));
        // Folders past the limit are still recorded. The == test makes the text appear once, when
        // the 1001st folder is added.
        if (m_scan.folders.size() == AddressBookFolderScanner::kMaximumWatchedFolders + 1)
            m_scan.problems.append(QStringLiteral("more than %1 folders, only the first %1 are watched for changes")
                                       .arg(AddressBookFolderScanner::kMaximumWatchedFolders));
        readEntries(folder, dir.get(), depth);
        return true;
    }

private:
    void reportOnce(bool& reported, const QString& problem)
    {
        if (!reported)
            m_scan.problems.append(problem);
        reported = true;
    }

    // A link to a folder is followed only into the home or a configured folder.
    bool mayFollowLink(const QByteArray& path)
    {
        // Each link that is refused adds its own problem text, unlike the limits.
        const QString target = QFileInfo(shown(path)).canonicalFilePath();
        for (const QString& allowed : std::as_const(m_allowed)) {
            if (isInside(target, allowed) && !isSystemTree(target))
                return true;
        }
        m_scan.problems.append(
            QStringLiteral("%1: a link to %2, outside the home and the contacts folders, not followed")
                .arg(shown(path), target));
        return false;
    }

    void addFile(AddressBookFileStamp file)
    {
        // Files past the limit are dropped silently after the first report.
        if (m_scan.files.size() >= AddressBookFolderScanner::kMaximumFiles) {
            reportOnce(m_filesReported, QStringLiteral("more than %1 vCard files, the others are not read")
                                            .arg(AddressBookFolderScanner::kMaximumFiles));
            return;
        }
        m_scan.files.append(std::move(file));
    }

    // A plain file is taken by its directory entry; what else the entry is
    // (a link, a folder, unknown to the file system) takes a look at it.
    void readEntries(const QByteArray& folder, DIR* dir, int depth)
    {
        QList<QByteArray> subfolders;
        const int folderFd = dirfd(dir);
        while (struct dirent* entry = readdir(dir)) {
            // This also skips "." and "..", which would otherwise be walked as subfolders.
            if (entry->d_name[0] == '.')
                continue;
            const bool vcard = AddressBookFolderScanner::isVCardName(entry->d_name);
            const QByteArray path = folder + '/' + entry->d_name;
            struct stat info
            {
            };
            // A regular entry is trusted from readdir without a stat unless stamps are wanted. If
            // its fstatat fails, the file is left out.
            if (entry->d_type == DT_REG) {
                if (!vcard)
                    continue;
                if (!m_withFileStamps) {
                    addFile({ path });
                    continue;
                }
                if (::fstatat(folderFd, entry->d_name, &info, 0) == 0)
                    addFile(stampOf(path, info));
                continue;
            }
            // Sockets, pipes and devices are never read. Links and entries of unknown type need
            // the stats below.
            if (entry->d_type != DT_DIR && entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN)
                continue;
            struct stat link
            {
            };
            // The first stat, which does not follow links, tells whether the entry is a link; the
            // second, which follows it, tells what the entry leads to.
            if (::fstatat(folderFd, entry->d_name, &link, AT_SYMLINK_NOFOLLOW) != 0
                || ::fstatat(folderFd, entry->d_name, &info, 0) != 0)
                continue; // a dangling link or an entry removed meanwhile
            if (S_ISDIR(info.st_mode)) {
                // A real subfolder is always walked; a linked one only when its target is allowed.
                if (!S_ISLNK(link.st_mode) || mayFollowLink(path))
                    subfolders.append(path);
            } else if (vcard && S_ISREG(info.st_mode)) {
                // A linked or unknown-type vCard file is stamped even when withFileStamps is
                // false.
                AddressBookFileStamp file = stampOf(path, info);
                file.isLink = S_ISLNK(link.st_mode);
                addFile(std::move(file));
            }
        }
        // A folder's own files are added before those of its subfolders.
        for (const QByteArray& subfolder : std::as_const(subfolders))
            walk(subfolder, depth + 1);
    }

    AddressBookScan& m_scan;
    bool m_withFileStamps;
    QSet<FolderId> m_visited;
    QStringList m_allowed;
    bool m_depthReported = false;
    bool m_filesReported = false;
};

} // namespace

AddressBookScan AddressBookFolderScanner::scan(const QStringList& roots, bool withFileStamps)
{
    AddressBookScan scan;
    Walker walker(scan, roots, withFileStamps);
    for (const QString& root : roots) {
        const QByteArray path = QFile::encodeName(root);
        // If walk() failed before recording the root, the root's stamp is added anyway (size -1
        // when it is missing), so that its later appearance can be noticed by comparing stamps.
        const qsizetype before = scan.folders.size();
        if (walker.walk(path))
            scan.anyFolderReadable = true;
        else if (scan.folders.size() == before)
            scan.folders.append(stamp(path)); // noticed again once it appears
    }
    return scan;
}

AddressBookFileStamp AddressBookFolderScanner::stamp(const QByteArray& path)
{
    struct stat info
    {
    };
    if (::stat(path.constData(), &info) != 0)
        return { path, -1, -1, 0 };
    return stampOf(path, info);
}

AddressBookFileStamp AddressBookFolderScanner::stampOfOpenFile(const QByteArray& path, int fileDescriptor)
{
    struct stat info
    {
    };
    if (::fstat(fileDescriptor, &info) != 0)
        return { path, -1, -1, 0 };
    return stampOf(path, info);
}

bool AddressBookFolderScanner::isVCardName(QByteArrayView name)
{
    // Requiring more than four bytes rejects a bare ".vcf". The comparison ignores case, so
    // "Anna.VCF" counts.
    return name.size() > 4 && !name.startsWith('.')
        && name.last(4).compare(QByteArrayView(".vcf"), Qt::CaseInsensitive) == 0;
}
