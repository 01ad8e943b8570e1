/*
 * Builds a gzip-compressed tar archive of diagnostics and writes it to a chosen path. writeTo
 * gathers a readme, the startup report, program and library versions, the persistent settings with
 * password values masked, and the tails of the current and previous log files, all under one
 * timestamped folder. It then replaces the target file atomically. Sources separates the inputs
 * from the running process: sourcesOfThisProgram fills them from the logger and the standard user
 * defaults, and other sources can be supplied instead.
 */
#include "diagnostics/DiagnosticsBundle.h"

#include "core/PasswordMasking.h"
#include "diagnostics/TarGzWriter.h"

#include "KVFoundation/KVLog.h"
#include "KVFoundation/KVLogInfo.h"
#include "KVFoundation/KVPropertyList.h"
#include "KVFoundation/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <gnu/libc-version.h>
#include <unistd.h>

namespace {

const char* kReadme
    = "Orvane diagnostics\n"
      "==================\n"
      "\n"
      "This archive was written on request, for a support engineer. Nothing has\n"
      "been sent: you decide whether and to whom you send it.\n"
      "\n"
      "startup-report.txt  program, system and hardware; the switched-on trace keys\n"
      "versions.txt        the versions of Orvane, Qt and the libraries in use\n"
      "settings.plist      your settings; every value whose key ends in \"password\"\n"
      "                    is replaced by ********. Passwords kept in the keyring\n"
      "                    are not read.\n"
      "logs/               the current log file and the one before it. They contain\n"
      "                    the telephone numbers and names of recent calls.\n";

// Reads at most the last maximum bytes; when it cuts, it drops the partial first line so the copy
// starts at a line boundary. A file that cannot be opened gives empty bytes.
QByteArray tailOfFile(const QString& path, qint64 maximum)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    if (file.size() > maximum) {
        file.seek(file.size() - maximum);
        file.readLine(); // start at a whole line
    }
    return file.readAll();
}

// Writes through a new file (readable by its owner only) that replaces the
// target when it is complete.
bool writeAtomically(const QString& path, const QByteArray& bytes, QString* error)
{
    // mkstemp replaces XXXXXX with a unique suffix and creates the file with mode 0600 in the
    // target's folder, so the rename stays on one file system.
    QByteArray temporary = QFile::encodeName(path) + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        // An interrupted write is retried; a zero or failed write ends the loop, and the short
        // count then fails the check below.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    // The data is flushed to disk before the rename makes the new file visible under the target
    // name.
    const bool ok = done == bytes.size() && ::fsync(fd) == 0;
    // errno is saved before close can overwrite it.
    const int savedErrno = errno;
    ::close(fd);
    // On any failure the temporary file is removed and the target is left untouched.
    if (!ok || ::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0) {
        *error = QString::fromLocal8Bit(std::strerror(ok ? errno : savedErrno));
        ::unlink(temporary.constData());
        return false;
    }
    return true;
}

} // namespace

DiagnosticsBundle::Sources DiagnosticsBundle::sourcesOfThisProgram()
{
    Sources sources;
    sources.logFolder = KVLog::standardLogFolder();
    // A prefix such as "name." matches log files named "name.*.log" in the folder.
    sources.logFilePrefix = KVLog::processName() + u'.';
    sources.currentLogFile = KVLog::optionalLogFilePath();
    sources.defaults = &UserDefaults::standard();
    sources.programVersion = QStringLiteral(ORVANE_VERSION);
    return sources;
}

QString DiagnosticsBundle::suggestedFileName(const QDateTime& now)
{
    return QStringLiteral("orvane-diagnostics-%1.tar.gz").arg(now.toString(QStringLiteral("yyyyMMdd-HHmmss")));
}

DiagnosticsBundle::DiagnosticsBundle(const Sources& sources) : m_sources(sources) { }

QStringList DiagnosticsBundle::logFilesNewestFirst() const
{
    // QDir::Time sorts newest first, and symbolic links are excluded.
    const QFileInfoList entries = QDir(m_sources.logFolder)
                                      .entryInfoList({ m_sources.logFilePrefix + QStringLiteral("*.log") },
                                          QDir::Files | QDir::NoSymLinks, QDir::Time);
    QStringList paths;
    for (const QFileInfo& entry : entries)
        paths << entry.absoluteFilePath();
    return paths;
}

QString DiagnosticsBundle::currentLogFile() const
{
    if (!m_sources.currentLogFile.isEmpty())
        return QFileInfo(m_sources.currentLogFile).absoluteFilePath();
    // Without a configured path, the newest matching log counts as current; the result is empty
    // when the folder holds none.
    return logFilesNewestFirst().value(0);
}

QString DiagnosticsBundle::previousLogFile() const
{
    const QString current = currentLogFile();
    // Returns the newest file that is not the current one, so the two logs in the archive never
    // repeat.
    for (const QString& path : logFilesNewestFirst())
        if (path != current)
            return path;
    return QString();
}

QByteArray DiagnosticsBundle::settings() const
{
    // Null defaults give an empty settings dictionary rather than a failure.
    const QVariantMap domain = m_sources.defaults ? m_sources.defaults->persistentDomain() : QVariantMap();
    return KVPropertyList::toXml(PasswordMasking::masked(domain));
}

QString DiagnosticsBundle::startupReport()
{
    return KVLogInfo::startupReport().join(u'\n') + u'\n';
}

QStringList DiagnosticsBundle::librariesInUse()
{
    // Each mapped file of the process: "address perms offset dev inode path".
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return {};
    QSet<QString> seen;
    QStringList libraries;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        // Lines without a path, such as anonymous mappings, have no slash and are skipped.
        const qsizetype slash = line.indexOf('/');
        if (slash < 0)
            continue;
        const QString path = QString::fromUtf8(line.mid(slash)).trimmed();
        const QString name = QFileInfo(path).fileName();
        // Keeps files named like libfoo.so or libfoo.so.6, each path only once, and sorts them
        // afterwards.
        if ((name.endsWith(QLatin1String(".so")) || name.contains(QLatin1String(".so."))) && !seen.contains(path)) {
            seen.insert(path);
            libraries << path;
        }
    }
    std::sort(libraries.begin(), libraries.end());
    return libraries;
}

QString DiagnosticsBundle::versions() const
{
    QString text = QStringLiteral("Orvane %1\nQt %2 (built with %3)\nGNU C library %4\n\nLibraries in use:\n")
                       .arg(m_sources.programVersion, QString::fromLatin1(qVersion()),
                           QStringLiteral(QT_VERSION_STR), QString::fromLatin1(gnu_get_libc_version()));
    for (const QString& library : librariesInUse())
        text += QStringLiteral("  ") + library + u'\n';
    return text;
}

bool DiagnosticsBundle::writeTo(const QString& path, QString* error) const
{
    QString ignored;
    // reason refers to the caller's string or a local one, so the code below writes errors without
    // null checks.
    QString& reason = error ? *error : ignored;
    const QDateTime now = QDateTime::currentDateTime();
    const QString folder = QStringLiteral("orvane-diagnostics-%1/").arg(now.toString(QStringLiteral("yyyyMMdd-HHmmss")));
    TarGzWriter archive;
    archive.addFile(folder + QStringLiteral("README.txt"), QByteArray(kReadme), now);
    archive.addFile(folder + QStringLiteral("startup-report.txt"), startupReport().toUtf8(), now);
    archive.addFile(folder + QStringLiteral("versions.txt"), versions().toUtf8(), now);
    archive.addFile(folder + QStringLiteral("settings.plist"), settings(), now);
    // Empty paths are skipped; log entries keep their own modification time, while the other
    // entries use now.
    for (const QString& log : { currentLogFile(), previousLogFile() }) {
        if (log.isEmpty())
            continue;
        const QFileInfo info(log);
        archive.addFile(folder + QStringLiteral("logs/") + info.fileName(), tailOfFile(log, kMaximumLogBytes),
            info.lastModified());
    }
    const QByteArray bytes = archive.finish();
    // An empty result from finish means the compression failed.
    if (bytes.isEmpty()) {
        reason = QStringLiteral("the archive could not be compressed");
        return false;
    }
    return writeAtomically(path, bytes, &reason);
}
