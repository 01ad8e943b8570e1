#pragma once

// A real file system that is full when the test wants it: a tmpfs of a few
// KiB mounted on a temporary folder (the tests run as root), filled with a
// ballast file. Unmounted at the end.

#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>

class SmallTmpfs
{
public:
    explicit SmallTmpfs(int kibibytes = 64)
    {
        const QByteArray options = "size=" + QByteArray::number(kibibytes) + "k,mode=0755";
        if (::mount("tmpfs", QFile::encodeName(m_folder.path()).constData(), "tmpfs", 0, options.constData()) == 0)
            m_mounted = true;
        else
            m_error = QString::fromLocal8Bit(std::strerror(errno));
    }
    ~SmallTmpfs()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_folder.path()).constData(), MNT_DETACH);
    }
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;

    bool isMounted() const { return m_mounted; }
    QString error() const { return m_error; }
    QString path() const { return m_folder.path(); }
    QString filePath(const QString& name) const { return m_folder.filePath(name); }

    // Writes a ballast file until the file system refuses more; answers
    // whether it is full now.
    bool fill()
    {
        QFile ballast(filePath(QStringLiteral(".ballast")));
        if (!ballast.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
            return false;
        const QByteArray block(1024, 'b');
        while (ballast.write(block) == block.size()) { }
        const QByteArray byte(1, 'b');
        while (ballast.write(byte) == 1) { }
        return true;
    }
    void makeRoom() { QFile::remove(filePath(QStringLiteral(".ballast"))); }
    // Mounts the file system again read-only (every write fails with
    // "Read-only file system") or writable again.
    bool setReadOnly(bool readOnly)
    {
        const unsigned long flags = MS_REMOUNT | (readOnly ? MS_RDONLY : 0);
        return m_mounted
            && ::mount("tmpfs", QFile::encodeName(m_folder.path()).constData(), "tmpfs", flags, nullptr) == 0;
    }

private:
    QTemporaryDir m_folder;
    bool m_mounted = false;
    QString m_error;
};
