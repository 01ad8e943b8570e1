/*
 * Caches picture bytes by identifier, in a hash and in one file per identifier inside a folder
 * created at construction with owner-only permissions. setData rejects empty or invalid
 * identifiers, keeps the bytes in memory even when the folder is unusable, and writes the file
 * through QSaveFile. dataForKey answers from memory first. Otherwise it reads the file without
 * following a symbolic link and keeps only non-empty results.
 */
#include "presence/BJCache.h"

#include "presence/BJHash.h"

#include "KVFoundation/KVLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

BJCache::BJCache(const QString& path) : m_path(QDir::cleanPath(path))
{
    // mkpath also succeeds when the folder already exists. Only the folder itself gets owner-only
    // permissions, not its parents.
    m_usable = QDir().mkpath(m_path);
    if (m_usable)
        QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    else
        KVLog::logSelf(KV_SELF, true, KVLogCondition::always(), "cannot create the picture cache %@", m_path);
}

bool BJCache::setData(const QByteArray& data, const QString& key)
{
    if (key.isEmpty()) {
        KVLog::logSelf(KV_SELF, true, KVLogCondition::always(), "no key!");
        return false;
    }
    if (!BJHash::isValidIdentifier(key)) {
        KVLog::logSelf(KV_SELF, true, KVLogCondition::always(), "not a picture identifier, not cached: %@",
            key.left(80));
        return false;
    }
    // Memory is updated before the usable check. A picture set while the folder is unusable is
    // still served from memory, although false is returned.
    m_dictionary.insert(key, data);
    if (!m_usable)
        return false;
    const QString file = m_path + u'/' + key;
    // QSaveFile writes through a symbolic link to its target; a link planted
    // in the folder is removed so the new file takes its place instead.
    if (QFileInfo(file).isSymLink())
        QFile::remove(file);
    QSaveFile save(file);
    // A failed open, short write or failed commit leaves any previous file as it was, since
    // QSaveFile replaces it only on commit.
    if (!save.open(QIODevice::WriteOnly) || save.write(data) != data.size() || !save.commit()) {
        KVLog::logSelf(KV_SELF, true, KVLogCondition::always(), "cannot write %@: %@", file, save.errorString());
        return false;
    }
    return true;
}

QByteArray BJCache::dataForKey(const QString& key)
{
    if (!BJHash::isValidIdentifier(key))
        return QByteArray();
    if (const auto it = m_dictionary.constFind(key); it != m_dictionary.cend())
        return *it;
    QByteArray data = readFile(key);
    // Empty results are not kept, so a missing file is looked for again on every request.
    if (!data.isEmpty())
        m_dictionary.insert(key, data);
    return data;
}

QByteArray BJCache::readFile(const QString& key) const
{
    const QByteArray path = QFile::encodeName(m_path + u'/' + key);
    // O_NOFOLLOW: a symbolic link in place of the file is not opened.
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return QByteArray();
    QByteArray data;
    struct stat status {};
    // Only regular files of at most kMaxFileBytes are read. A larger file, a directory or a fifo
    // gives empty bytes.
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size <= kMaxFileBytes) {
        QFile file;
        // With DontCloseHandle, the descriptor is left to the close below.
        if (file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
            data = file.read(status.st_size);
    }
    ::close(fd);
    return data;
}
