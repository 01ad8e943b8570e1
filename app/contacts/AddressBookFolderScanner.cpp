#include "AddressBookFolderScanner.h"

#include <QFile>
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

class Walker
{
public:
    explicit Walker(AddressBookScan& scan) : m_scan(scan) { }

    bool walk(const QString& folder)
    {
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
        readEntries(folder, dir.get());
        return true;
    }

private:
    void readEntries(const QString& folder, DIR* dir)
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
            struct stat info
            {
            };
            if (::stat(QFile::encodeName(path).constData(), &info) != 0)
                continue; // a dangling link or a file removed meanwhile
            if (S_ISDIR(info.st_mode))
                subfolders.append(path);
            else if (vcard && S_ISREG(info.st_mode))
                m_scan.files.append(stampOf(path, info));
        }
        for (const QString& subfolder : std::as_const(subfolders))
            walk(subfolder);
    }

    AddressBookScan& m_scan;
    QSet<FolderId> m_visited;
};

} // namespace

AddressBookScan AddressBookFolderScanner::scan(const QStringList& roots)
{
    AddressBookScan scan;
    Walker walker(scan);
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
