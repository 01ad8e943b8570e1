#pragma once

// A gzip-compressed tar archive (POSIX ustar) built in memory: regular files
// only, each with its path inside the archive, mode 0600 and a time stamp.
// Enough for a support bundle that any "tar xzf" unpacks.

#include <QByteArray>
#include <QDateTime>
#include <QString>

class TarGzWriter
{
public:
    // Paths are relative, at most 100 bytes, without ".." components; false
    // for one that is not.
    bool addFile(const QString& path, const QByteArray& content, const QDateTime& modified);
    // The complete archive: the entries, two empty blocks, gzip-compressed.
    QByteArray finish() const;

private:
    QByteArray m_tar;
};
