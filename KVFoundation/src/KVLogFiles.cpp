// Where the log file lies, what it is called, and the removal of old ones.

#include "KVFoundation/KVAtomicFile.h"
#include "KVFoundation/KVFileExtensions.h"
#include "KVFoundation/KVLog.h"
#include "KVFoundation/KVProcessInfo.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <limits>
#include <map>
#include <vector>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Owner-only read and write, used for every log file that setLogFilePath creates.
constexpr QFileDevice::Permissions kPrivateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
// Owner-only with execute, so the owner can list and enter folders that setLogFilePath creates
// along the way.
constexpr QFileDevice::Permissions kPrivateFolder
    = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// Uses lstat, so a dangling symbolic link still counts as existing and is never treated as a free
// name or path.
bool existsWithoutFollowingLinks(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// A log file of this program that a removal may touch: process name, then
// only characters of the allowed set, then ".log".
bool qualifies(const QString& name, const QString& processName, QLatin1StringView allowed)
{
    // For process name "app": "app.12.log" passes with middle ".12", "app.log" passes with an
    // empty middle, and "app-x.log" fails on '-' and 'x'. An empty process name never qualifies.
    static const QLatin1StringView suffix(".log");
    if (processName.isEmpty() || name.size() < processName.size() + suffix.size()
        || !name.startsWith(processName) || !name.endsWith(suffix))
        return false;
    // The middle is everything between the process name and the suffix, and the length check above
    // keeps it from going negative.
    const QStringView middle
        = QStringView(name).mid(processName.size(), name.size() - processName.size() - suffix.size());
    for (QChar c : middle)
        if (!QString(allowed).contains(c))
            return false;
    return true;
}

// The modification time (links resolved) in nanoseconds; none when the
// attributes cannot be read.
std::optional<qint64> modificationTime(const QString& path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    // Whole seconds are scaled to nanoseconds before the nanosecond part is added, so files
    // written within the same second still order correctly.
    return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// None for an empty, missing or unreadable folder, which makes every removal method return
// quietly. Otherwise hidden and system entries are included, sorted by name.
std::optional<QStringList> folderEntries(const QString& folder)
{
    QDir dir(folder);
    if (folder.isEmpty() || !dir.exists() || !dir.isReadable())
        return std::nullopt;
    return dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Whether a process still writes the file: it holds a lock on it for as long
// as its standard error goes there (KVLog::setOptionalLogFilePath).
bool isInUse(const QString& path)
{
    // O_NOFOLLOW keeps a symbolic link from being opened, and O_NONBLOCK keeps the open from
    // waiting.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    // A file that cannot be opened counts as not in use, so removeLogFile still tries to delete
    // it.
    if (fd < 0)
        return false;
    // Only EWOULDBLOCK means another holder. Any other flock failure counts as free, and a lock
    // this call takes is dropped again by close.
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return locked;
}

void removeLogFile(const QString& path, const char* reason)
{
    if (isInUse(path)) {
        KVLog::logAlways(true, KVLogCondition::always(), "Keeping log file %@: a running process still writes it",
            path);
        return;
    }
    KVLog::logAlways(true, KVLogCondition::always(), "Removing log file %@ due to log file %s", path, reason);
    if (!QFile::remove(path))
        KVLog::logAlways(true, KVLogCondition::always(), "Cannot remove log file \"%@\"", path);
}

// The path made absolute (relative to the log folder), standardised and with
// the symbolic links of its existing part resolved.
QString resolvedLogFilePath(const QString& path)
{
    // A relative path such as "app.log" becomes standardLogFolder() + "/app.log".
    QString absolute = QDir::isAbsolutePath(path) ? path : KVLog::standardLogFolder() + u'/' + path;
    absolute = QDir::cleanPath(absolute);
    const QFileInfo info(absolute);
    // An existing file resolves fully. A new file resolves only through its existing parent, and
    // if the parent is missing too, the cleaned path is returned unresolved.
    if (info.exists())
        return info.canonicalFilePath();
    const QFileInfo parent(info.absolutePath());
    if (parent.exists() && !parent.canonicalFilePath().isEmpty())
        return QDir::cleanPath(parent.canonicalFilePath() + u'/' + info.fileName());
    return absolute;
}

} // namespace

QString KVLog::standardLogFolder()
{
    const QString folder = KVProcessInfo::pathOfLibraryLogSubfolder();
    // Logs name callers and numbers: the folder is the user's alone.
    if (KVAtomicFile::makePrivateFolder(folder))
        return folder;
    // Falls back to /tmp when the private folder cannot be made.
    return QStringLiteral("/tmp");
}

QString KVLog::standardNewLogFileNameForLoggingToFolder(const QString& folder)
{
    const QString base = kvFormat(
        "%@.%@.%d", processName(), dateFormatterShort(QDateTime::currentDateTime()), int(::getpid()));
    const QString name = base + QStringLiteral(".log");
    // The first choice is process.date.pid.log. Only on a clash are base.1.log up to base.999.log
    // tried, in that order.
    if (folder.isEmpty() || !existsWithoutFollowingLinks(folder + u'/' + name))
        return name;
    for (unsigned long counter = 1; counter <= 999; ++counter) {
        const QString candidate = kvFormat("%@.%lu.log", base, counter);
        if (!existsWithoutFollowingLinks(folder + u'/' + candidate))
            return candidate;
    }
    // When all 999 numbered names are taken, the plain name is returned even though it exists.
    return name;
}

QString KVLog::standardLogFilePath()
{
    const QString folder = standardLogFolder();
    return folder + u'/' + standardNewLogFileNameForLoggingToFolder(folder);
}

bool KVLog::setLogFilePath(const QString& path, bool createFolder)
{
    // An empty path fails without logging.
    if (path.isEmpty())
        return false;
    const QString file = resolvedLogFilePath(path);
    const KVLogCaller caller = KV_CLASS(KVLog);
    auto fail = [&caller](const char* format, const QString& argument) {
        KVLog::logSelf(caller, true, KVLogCondition::always(), format, argument);
        return false;
    };
    // An existing path is used as it is, but only if it is a regular file that this process may
    // write.
    if (existsWithoutFollowingLinks(file)) {
        if (!KV::isRegularFileAtPath(file))
            return fail("%@ is not a regular file", file);
        if (::access(QFile::encodeName(file).constData(), W_OK) != 0)
            return fail("Cannot write log file at %@", file);
        setOptionalLogFilePath(file);
        return true;
    }
    // For a new file, the parent must already be a folder, and the file is created empty and
    // owner-only.
    const QString parent = QFileInfo(file).absolutePath();
    if (existsWithoutFollowingLinks(parent)) {
        if (!KV::isDirectoryAtPath(parent))
            return fail("%@ is not a folder", parent);
        if (!KV::createFileAtPath(file, QByteArray(), kPrivateFile))
            return fail("Cannot create log file at %@", file);
        setOptionalLogFilePath(file);
        return true;
    }
    // The parent is missing and creating folders was not asked for: fail without logging.
    if (!createFolder)
        return false;
    // The trailing true has the missing folders created as well, each owner-only.
    if (!KV::createFileAtPath(file, QByteArray(), kPrivateFile, kPrivateFolder, true))
        return fail("Cannot create log file at %@", file);
    setOptionalLogFilePath(file);
    return true;
}

void KVLog::removeLogfilesOlderThan(const QDateTime& date, const QString& folder)
{
    const std::optional<QStringList> entries = folderEntries(folder);
    if (!entries)
        return;
    // In nanoseconds like the files' times; a date millennia away saturates
    // instead of overflowing.
    const qint64 ms = date.toMSecsSinceEpoch();
    constexpr qint64 kNsPerMs = 1000000;
    // For example, ms = 1000 gives a limit of 1,000,000,000 ns. Values beyond max/1e6 or min/1e6
    // are clamped to the qint64 bounds.
    const qint64 limit = ms > std::numeric_limits<qint64>::max() / kNsPerMs ? std::numeric_limits<qint64>::max()
        : ms < std::numeric_limits<qint64>::min() / kNsPerMs               ? std::numeric_limits<qint64>::min()
                                                                           : ms * kNsPerMs;
    const QString process = processName();
    for (const QString& name : *entries) {
        // Names containing '-' are left alone here, unlike in the count and size removals.
        if (!qualifies(name, process, QLatin1StringView("0123456789.")))
            continue;
        const QString path = folder + u'/' + name;
        const std::optional<qint64> modified = modificationTime(path);
        // A file whose time cannot be read is kept.
        if (modified && *modified < limit)
            removeLogFile(path, "age");
    }
    // The desktop's "file system changed" notice has no counterpart here.
}

void KVLog::removeOldLogfilesFromFolder(const QString& folder, quint64 keepingTheNewest)
{
    const std::optional<QStringList> entries = folderEntries(folder);
    if (!entries)
        return;
    const QString process = processName();
    // Keyed by modification time: a later file with the same time replaces
    // an earlier one, which is then neither counted nor removed.
    std::map<qint64, QString> byDate;
    for (const QString& name : *entries) {
        if (!qualifies(name, process, QLatin1StringView("0123456789.-")))
            continue;
        const QString path = folder + u'/' + name;
        if (const std::optional<qint64> modified = modificationTime(path))
            byDate[*modified] = path;
    }
    // The map iterates from the oldest time to the newest. With 5 files and keepingTheNewest 3,
    // toRemove is 2, and only the two oldest go. A keep count of 0 removes all of them.
    if (byDate.size() <= keepingTheNewest)
        return;
    quint64 toRemove = byDate.size() - keepingTheNewest;
    // The current log file is not excluded here; only a lock held on it can keep it.
    for (auto it = byDate.begin(); it != byDate.end() && toRemove > 0; ++it, --toRemove)
        removeLogFile(it->second, "count");
}

void KVLog::removeLogfilesBeyondTotalSize(const QString& folder, qint64 maximumBytes)
{
    const std::optional<QStringList> entries = folderEntries(folder);
    if (!entries)
        return;
    const QString process = processName();
    const QString current = optionalLogFilePath();
    // Gathers qualifying regular files (links are not followed), adds up their sizes, and deletes
    // the oldest until the total fits.
    struct LogFile
    {
        qint64 modifiedNs;
        qint64 size;
        QString path;
    };
    std::vector<LogFile> files;
    qint64 total = 0;
    for (const QString& name : *entries) {
        if (!qualifies(name, process, QLatin1StringView("0123456789.-")))
            continue;
        const QString path = folder + u'/' + name;
        struct stat st;
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        // Example: sizes of 40, 30 and 50 MB against a 100 MB limit give a total of 120. Removing
        // the oldest, 40 MB, leaves 80, and the loop stops.
        total += qint64(st.st_size);
        // The file this process writes is never removed; it still counts.
        if (path != current)
            files.push_back({qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, qint64(st.st_size), path});
    }
    // Sorted by modification time, oldest first. Unlike the map in the count removal, files with
    // equal times are all kept in the list.
    std::sort(files.begin(), files.end(),
              [](const LogFile& a, const LogFile& b) { return a.modifiedNs < b.modifiedNs; });
    for (const LogFile& file : files) {
        if (total <= maximumBytes)
            break;
        removeLogFile(file.path, "folder size");
        total -= file.size;
    }
}

void KVLog::removeOldLogfiles(const QString& folder, const KVLogFileLimits& limits)
{
    // The order is age, then count, then total size. Each pass lists the folder anew, so a later
    // pass sees only what the earlier ones left.
    removeLogfilesOlderThan(QDateTime::currentDateTime().addSecs(-limits.days * 86400), folder);
    removeOldLogfilesFromFolder(folder, quint64(limits.count));
    // The limit in megabytes is turned into bytes: 1024 * 1024 bytes per MB.
    removeLogfilesBeyondTotalSize(folder, limits.megabytes * 1024 * 1024);
}
