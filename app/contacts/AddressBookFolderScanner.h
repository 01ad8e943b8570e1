#pragma once

// Finds the vCard files below the address-book folders: every "*.vcf" at any
// depth, hidden entries skipped, symbolic links followed once (a link back to
// a folder already walked is reported, not followed again).
//
// A folder of contacts is no place to read the whole computer from: a link
// to a folder is followed only when the folder lies inside the user's home
// or one of the configured folders, never into /proc, /sys or /dev; the walk
// stops at kMaximumDepth folders below a configured folder and after
// kMaximumFiles vCard files, and at most kMaximumWatchedFolders folders are
// watched for changes. Each limit is one problem text when it is reached.
//
// Paths are in the file system's encoding (QFile::encodeName), as the system
// calls take them.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

struct AddressBookFileStamp
{
    QByteArray path;
    qint64 size = -1;
    qint64 modifiedNs = -1;
    quint64 inode = 0;
    // The name is a symbolic link (its target may change in a folder that
    // is not watched).
    bool isLink = false;

    bool sameFileAs(const AddressBookFileStamp& other) const
    {
        return size == other.size && modifiedNs == other.modifiedNs && inode == other.inode;
    }
};

struct AddressBookScan
{
    // Without stamps (see scan()) only path and isLink are set.
    QList<AddressBookFileStamp> files;
    // Every folder walked (and every configured folder, also a missing one
    // with size -1), so that a change of an entry can be noticed by its time.
    QList<AddressBookFileStamp> folders;
    // One text for each folder that could not be read or was a loop.
    QStringList problems;
    // Whether at least one configured folder could be opened.
    bool anyFolderReadable = false;
};

class AddressBookFolderScanner
{
public:
    static constexpr int kMaximumDepth = 16;
    static constexpr qsizetype kMaximumFiles = 250000;
    static constexpr qsizetype kMaximumWatchedFolders = 1000;

    // withFileStamps: each file's size, time and inode too (one more system
    // call per file; a first reading takes them from the opened files).
    static AddressBookScan scan(const QStringList& roots, bool withFileStamps = true);
    // The stamp of one path now (size -1 when it is missing).
    static AddressBookFileStamp stamp(const QByteArray& path);
    // The stamp of an open file (size -1 when the system cannot tell).
    static AddressBookFileStamp stampOfOpenFile(const QByteArray& path, int fileDescriptor);
    // Whether a name is one of a vCard file the scan would take ("*.vcf",
    // not hidden).
    static bool isVCardName(QByteArrayView name);
};
