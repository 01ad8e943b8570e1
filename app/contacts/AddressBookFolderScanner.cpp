#include "contacts/AddressBookFolderScanner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

#include <memory>
#include <utility>

namespace {

using FolderId = std::pair<quint64, quint64>; // device, inode

AddressBookFileStamp stampOf(const QString& path, const struct stat& info)
{
    return { path, qint64(info.st_size), qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
        quint64(info.st_ino) };
}

bool isVCardName(const char* name)
{
    const size_t length = std::strlen(name);
    return length > 4 && strcasecmp(name + length - 4, ".vcf") == 0;
}

struct DirCloser
{
    void operator()(DIR* dir) const { closedir(dir); }
};

bool isInside(const QString& path, const QString& folder)
{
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
    Walker(AddressBookScan& scan, const QStringList& roots) : m_scan(scan)
    {
        m_allowed.append(QFileInfo(QDir::homePath()).canonicalFilePath());
        for (const QString& root : roots)
            m_allowed.append(QFileInfo(root).canonicalFilePath());
        m_allowed.removeAll(QString());
    }

    bool walk(const QString& folder, int depth = 0)
    {
        if (depth > AddressBookFolderScanner::kMaximumDepth) {
            reportOnce(m_depthReported,
                QStringLiteral("%1: more than %2 folders deep, the folders below are not read")
                    .arg(folder)
                    .arg(AddressBookFolderScanner::kMaximumDepth));
            return false;
        }
        if (isSystemTree(QFileInfo(folder).canonicalFilePath())) {
            m_scan.problems.append(QStringLiteral("%1: a system folder, not read").arg(folder));
            return false;
        }
        struct stat info
        {
        };
        if (::stat(QFile::encodeName(folder).constData(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            m_scan.problems.append(QStringLiteral("%1: %2").arg(
                folder, QString::fromLocal8Bit(std::strerror(errno ? errno : ENOTDIR))));
            return false;
        }
        const FolderId id { quint64(info.st_dev), quint64(info.st_ino) };
        if (m_visited.contains(id)) {
            m_scan.problems.append(
                QStringLiteral("%1: folder already read (symbolic link loop?), skipped").arg(folder));
            return false;
        }
        m_visited.insert(id);
        std::unique_ptr<DIR, DirCloser> dir(opendir(QFile::encodeName(folder).constData()));
        if (!dir) {
            m_scan.problems.append(
                QStringLiteral("%1: %2").arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
            return false;
        }
        m_scan.folders.append(stampOf(folder, info));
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
    bool mayFollowLink(const QString& path)
    {
        const QString target = QFileInfo(path).canonicalFilePath();
        for (const QString& allowed : std::as_const(m_allowed)) {
            if (isInside(target, allowed) && !isSystemTree(target))
                return true;
        }
        m_scan.problems.append(
            QStringLiteral("%1: a link to %2, outside the home and the contacts folders, not followed")
                .arg(path, target));
        return false;
    }

    void readEntries(const QString& folder, DIR* dir, int depth)
    {
        QStringList subfolders;
        while (struct dirent* entry = readdir(dir)) {
            if (entry->d_name[0] == '.')
                continue;
            const bool maybeFolder
                = entry->d_type == DT_DIR || entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN;
            const bool vcard = isVCardName(entry->d_name);
            if (!vcard && !maybeFolder)
                continue;
            const QString path = folder + QLatin1Char('/') + QFile::decodeName(entry->d_name);
            const QByteArray name = QFile::encodeName(path);
            struct stat link
            {
            };
            struct stat info
            {
            };
            if (::lstat(name.constData(), &link) != 0 || ::stat(name.constData(), &info) != 0)
                continue; // a dangling link or a file removed meanwhile
            if (S_ISDIR(info.st_mode)) {
                if (!S_ISLNK(link.st_mode) || mayFollowLink(path))
                    subfolders.append(path);
            } else if (vcard && S_ISREG(info.st_mode)) {
                if (m_scan.files.size() >= AddressBookFolderScanner::kMaximumFiles) {
                    reportOnce(m_filesReported, QStringLiteral("more than %1 vCard files, the others are not read")
                                                    .arg(AddressBookFolderScanner::kMaximumFiles));
                    continue;
                }
                m_scan.files.append(stampOf(path, info));
            }
        }
        for (const QString& subfolder : std::as_const(subfolders))
            walk(subfolder, depth + 1);
    }

    AddressBookScan& m_scan;
    QSet<FolderId> m_visited;
    QStringList m_allowed;
    bool m_depthReported = false;
    bool m_filesReported = false;
};

} // namespace

AddressBookScan AddressBookFolderScanner::scan(const QStringList& roots)
{
    AddressBookScan scan;
    Walker walker(scan, roots);
    for (const QString& root : roots) {
        const qsizetype before = scan.folders.size();
        if (walker.walk(root))
            scan.anyFolderReadable = true;
        else if (scan.folders.size() == before)
            scan.folders.append(stamp(root)); // noticed again once it appears
    }
    return scan;
}

AddressBookFileStamp AddressBookFolderScanner::stamp(const QString& path)
{
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return { path, -1, -1, 0 };
    return stampOf(path, info);
}
