#pragma once

// Tells which vCard files of the address-book folders changed, by name, so
// that a change costs the reading of that file and not a walk through
// 50,000 others. The kernel (inotify) queues every write, rename and removal
// in a watched folder at the moment it happens; takeChanges() collects the
// queue without waiting, so a query made right after a sync program renamed
// a card over its old file sees the new card.
//
// Changes of folders themselves (a folder added, removed or renamed, a link
// to a folder), or a queue that overflowed, are only reported as
// foldersChanged: the caller then walks the folders again.

#include <QByteArray>
#include <QHash>
#include <QSet>

class AddressBookFolderWatch
{
public:
    struct Changes
    {
        // Paths of vCard files that were written, renamed or removed.
        QSet<QByteArray> files;
        bool foldersChanged = false;
    };

    AddressBookFolderWatch();
    ~AddressBookFolderWatch();
    AddressBookFolderWatch(const AddressBookFolderWatch&) = delete;
    AddressBookFolderWatch& operator=(const AddressBookFolderWatch&) = delete;

    // Readable when changes are waiting (for a socket notifier); -1 when the
    // system gave no watch.
    int fileDescriptor() const { return m_fd; }
    // Whether the folder is watched now (false: no watch could be set, its
    // changes must be found by its time).
    bool watch(const QByteArray& folder);
    // Stops watching every folder not in the set.
    void keepOnly(const QSet<QByteArray>& folders);
    bool isWatched(const QByteArray& folder) const { return m_watches.contains(folder); }
    // Whether changes are waiting, without taking them.
    bool hasChanges() const;
    // Everything that happened since the last call; never waits.
    Changes takeChanges();

private:
    void addEvent(Changes& changes, int watch, quint32 mask, const char* name);

    int m_fd = -1;
    QHash<int, QByteArray> m_folders;
    QHash<QByteArray, int> m_watches;
};
