#pragma once

// The cards of the address-book folders in memory, with their indexes.
// The first refresh() reads every file (on all cores); later ones read only
// the files the folder watch names as changed, or, when a folder itself
// changed, walk the folders and read what differs from before. A changed
// file changes only its own cards in the indexes. Not thread-safe: the
// address book calls it under its lock.
//
// Cards are known by ids (small numbers, reused after a card is gone);
// answers list them in card order: by file path, then by place in the file.

#include "contacts/AddressBookCard.h"
#include "contacts/AddressBookFolderScanner.h"
#include "contacts/AddressBookIndex.h"
#include "contacts/VCardRecord.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

class AddressBookFolderWatch;

class AddressBookStore
{
public:
    // What a refresh() did.
    struct Refresh
    {
        qsizetype filesRead = 0;
        bool walkedFolders = false;
    };

    explicit AddressBookStore(const QStringList& folders = {});
    ~AddressBookStore();

    QStringList folders() const { return m_folders; }
    void setFolders(const QStringList& folders);

    // Brings the cards up to date. Answers whether anything changed. Lines
    // for files or folders that cannot be read are added to problems, each
    // only once while the file stays as it is.
    bool refresh(QStringList* problems);
    bool hasLoaded() const { return m_loaded; }
    bool anyFolderReadable() const { return m_anyFolderReadable; }
    const Refresh& lastRefresh() const { return m_lastRefresh; }
    // Readable while changes wait for refresh() (for a socket notifier);
    // -1 when the system watches no folder.
    int changeNotifier() const;

    int count() const { return m_cardCount; }
    VCardRecord record(int id) const;
    bool isGroup(int id) const { return m_slots[size_t(id)].card.isGroup(); }
    QString formattedName(int id) const { return m_slots[size_t(id)].card.formattedName(); }
    // Person cards only (group cards are never people), in card order.
    QList<int> people() const;
    QList<int> recordsWithNumberSuffix(QStringView digits) const;
    QList<int> recordsMatchingWords(const QStringList& words) const;
    // The card with the UID (the last in card order when several have it), or -1.
    int recordWithUid(const QString& uid) const;
    QStringList groupNames() const;
    QList<int> membersOfGroup(const QString& name) const;

private:
    struct Slot
    {
        AddressBookCard card;
        // The file (the key of its entry) and the card's place in it.
        const QByteArray* file = nullptr;
        quint32 position = 0;
        int nextInFile = -1;
    };
    struct FileEntry
    {
        // Size, time and inode when the file was read (no path).
        AddressBookFileStamp stamp;
        int firstSlot = -1;
    };
    void readFolders(QStringList* problems);
    bool walkFolders(QStringList* problems);
    bool updateFiles(const QSet<QByteArray>& paths, QStringList* problems);
    void noteFolderProblems(const AddressBookScan& scan, QStringList* problems);
    void watchFolders(const QList<AddressBookFileStamp>& folders);
    // Reads the files and puts them in place of the gone ones and of their
    // old versions.
    bool replaceFiles(const QList<QByteArray>& gone, const QList<AddressBookFileStamp>& toRead, QStringList* problems);
    void removeFiles(const QList<QByteArray>& paths);
    int newSlot();
    void sortInCardOrder(QList<int>& ids) const;
    bool isBefore(int a, int b) const;

    QStringList m_folders;
    std::map<QByteArray, FileEntry> m_files;
    std::vector<Slot> m_slots;
    std::vector<int> m_freeSlots;
    int m_cardCount = 0;
    std::unordered_multimap<size_t, int> m_uids;
    AddressBookIndex m_index;
    // Ids were given in card order (after a reading of all folders).
    bool m_idsInCardOrder = true;

    std::unique_ptr<AddressBookFolderWatch> m_watch;
    // Folders whose changes are found by their time (not watched, or missing).
    QList<AddressBookFileStamp> m_unwatchedFolders;
    // Files that are links: a change of the target shows in no folder.
    QSet<QByteArray> m_links;
    bool m_walkWanted = false;
    QSet<QString> m_reportedFolderProblems;
    bool m_loaded = false;
    bool m_anyFolderReadable = false;
    Refresh m_lastRefresh;
};
