#include "KVFoundation/KVAtomicFile.h"

#include "KVFoundation/KVStandardPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemError(int number)
{
    return QString::fromLocal8Bit(std::strerror(number));
}

bool fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

// The file a write replaces: a symbolic link's target, so that a settings
// file kept elsewhere through a link stays a link.
QString targetOf(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isSymLink())
        return path;
    const QString target = info.symLinkTarget();
    return target.isEmpty() ? path : target;
}

bool writeAll(int fd, const QByteArray& data, int* errorNumber)
{
    const char* next = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, next, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            *errorNumber = errno;
            return false;
        }
        next += written;
        left -= written;
    }
    return true;
}

// Makes the rename itself durable; file systems that cannot sync a folder
// answer EINVAL, which is no failure of the write.
void syncFolder(const QByteArray& folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

bool KVAtomicFile::write(const QString& path, const QByteArray& data, QString* error, mode_t mode)
{
    if (path.isEmpty())
        return fail(error, QStringLiteral("cannot write a file without a name"));
    const QString target = targetOf(path);
    const QFileInfo info(target);
    const QByteArray finalName = QFile::encodeName(target);
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    QByteArray temporary = folder + "/." + QFile::encodeName(info.fileName()) + ".XXXXXX";

    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return fail(error, QStringLiteral("cannot write %1: %2").arg(target, systemError(errno)));
    // The first failure's errno is the reason reported.
    int errorNumber = 0;
    const auto check = [&errorNumber](bool done) {
        if (!done && errorNumber == 0)
            errorNumber = errno;
        return done;
    };
    // A delayed allocation failure (a full disk) may show only in fsync.
    bool ok = check(::fchmod(fd, mode) == 0) && writeAll(fd, data, &errorNumber) && check(::fsync(fd) == 0);
    ok = check(::close(fd) == 0) && ok;
    ok = ok && check(::rename(temporary.constData(), finalName.constData()) == 0);
    if (!ok) {
        ::unlink(temporary.constData());
        return fail(error, QStringLiteral("cannot write %1: %2").arg(target, systemError(errorNumber)));
    }
    syncFolder(folder);
    if (error)
        error->clear();
    return true;
}

bool KVAtomicFile::makePrivateFolder(const QString& path, QString* error)
{
    if (path.isEmpty())
        return fail(error, QStringLiteral("no folder given"));
    const QString clean = QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
    const QStringList components = clean.split(u'/', Qt::SkipEmptyParts);
    QString current;
    for (const QString& component : components) {
        current += u'/' + component;
        const QByteArray name = QFile::encodeName(current);
        struct stat st;
        if (::stat(name.constData(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                return fail(error, QStringLiteral("%1 is not a folder").arg(current));
            continue;
        }
        if (::mkdir(name.constData(), kPrivateFolderMode) != 0 && errno != EEXIST)
            return fail(error, QStringLiteral("cannot create the folder %1: %2").arg(current, systemError(errno)));
    }
    // One of Orvane's own folders made by an older version may be readable by
    // everyone. Only those are tightened: any other folder (a settings file
    // placed elsewhere, /tmp) keeps its rights.
    const QStringList ownFolders{KVStandardPaths::userConfigFolder(), KVStandardPaths::userDataFolder(),
                                 KVStandardPaths::userLogFolder(), KVStandardPaths::userCacheFolder()};
    struct stat st;
    const QByteArray leaf = QFile::encodeName(clean);
    if (ownFolders.contains(clean) && ::stat(leaf.constData(), &st) == 0 && st.st_uid == ::geteuid()
        && (st.st_mode & 077) != 0)
        ::chmod(leaf.constData(), st.st_mode & ~mode_t(077) & 07777);
    return true;
}
