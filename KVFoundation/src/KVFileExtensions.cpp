/*
 * File-system helpers for POSIX paths: tilde expansion, type checks that follow symbolic links,
 * and folder and file creation that reports success as a bool and can build missing parent
 * folders.
 */
#include "KVFoundation/KVFileExtensions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace KV {

QString stringByExpandingTildeInPath(const QString& path)
{
    // Only "~" and "~/..." are expanded; "~name" and a tilde anywhere else stay as given.
    if (path == QStringLiteral("~"))
        return QDir::homePath();
    if (path.startsWith(QStringLiteral("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}

namespace {

bool statFollowingLinks(const QString& path, struct stat& st)
{
    // stat follows symbolic links, so a link to a folder counts as a folder and a dangling link
    // counts as nothing.
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &st) == 0;
}

} // namespace

bool isRegularFileAtPath(const QString& path)
{
    struct stat st;
    return statFollowingLinks(path, st) && S_ISREG(st.st_mode);
}

bool isDirectoryAtPath(const QString& path)
{
    struct stat st;
    return statFollowingLinks(path, st) && S_ISDIR(st.st_mode);
}

bool createDirectoryAtPath(
    const QString& path, bool deepCreate, std::optional<QFileDevice::Permissions> permissions)
{
    if (path.isEmpty())
        return false;
    if (deepCreate) {
        if (!recursivelyCreateDirectoriesInPath(path))
            return false;
    } else if (!QDir().mkdir(path)) {
        return false;
    }
    if (permissions)
        QFile::setPermissions(path, *permissions);
    return isDirectoryAtPath(path);
}

bool createFileAtPath(const QString& path, const QByteArray& contents,
    std::optional<QFileDevice::Permissions> fileAttributes,
    std::optional<QFileDevice::Permissions> directoryAttributes, bool deepCreate)
{
    if (path.isEmpty())
        return false;
    const QString parent = QFileInfo(path).absolutePath();
    if (deepCreate && !isDirectoryAtPath(parent)) {
        // Anything other than a folder in the parent's place fails the call; otherwise the parents
        // are made, with directoryAttributes applied to the nearest parent only.
        if (QFileInfo::exists(parent) || !createDirectoryAtPath(parent, true, directoryAttributes))
            return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // A short write returns false without setting fileAttributes, and the truncated file is left
    // in place.
    const bool written = file.write(contents) == contents.size();
    file.close();
    if (written && fileAttributes)
        file.setPermissions(*fileAttributes);
    return written;
}

bool recursivelyCreateDirectoriesInPath(const QString& path)
{
    if (path.isEmpty())
        return true;
    const QString clean = QDir::cleanPath(QDir(QDir::currentPath()).absoluteFilePath(path));
    const QStringList components = clean.split(u'/', Qt::SkipEmptyParts);
    QString current;
    for (const QString& component : components) {
        current += u'/' + component;
        QFileInfo info(current);
        // isSymLink also catches a dangling link, which exists() misses; such a link then fails
        // the folder check.
        if (info.exists() || info.isSymLink()) {
            if (!isDirectoryAtPath(current))
                return false;
            continue;
        }
        // A failed mkdir is accepted when the folder exists afterwards, for instance when another
        // process created it in the meantime.
        if (!QDir().mkdir(current) && !isDirectoryAtPath(current))
            return false;
    }
    return true;
}

} // namespace KV
