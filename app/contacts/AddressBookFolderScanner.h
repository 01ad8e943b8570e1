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

#include <QList>
#include <QString>
#include <QStringList>

struct AddressBookFileStamp
{
    QString path;
    qint64 size = -1;
    qint64 modifiedNs = -1;
    quint64 inode = 0;

    bool sameFileAs(const AddressBookFileStamp& other) const
    {
        return size == other.size && modifiedNs == other.modifiedNs && inode == other.inode;
    }
};

struct AddressBookScan
{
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

    static AddressBookScan scan(const QStringList& roots);
    // The stamp of one path now (size -1 when it is missing).
    static AddressBookFileStamp stamp(const QString& path);
};
