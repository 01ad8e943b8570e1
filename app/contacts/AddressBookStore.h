#pragma once

// The cards of the address-book folders in memory, with their indexes.
// refresh() re-reads only the files that changed since the last call. Not
// thread-safe: the address book calls it under its lock.

#include "contacts/AddressBookFolderScanner.h"
#include "contacts/AddressBookIndex.h"
#include "contacts/VCardRecord.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <map>
#include <vector>

class AddressBookStore
{
public:
    // Files larger than this are not read (a vCard export of 100,000 cards
    // without pictures is far smaller).
    static constexpr qint64 kMaxFileSize = 32 * 1024 * 1024;
    // Up to this many files each file's time is checked before a query; with
    // more, only the folders' (programs that sync vCard folders replace files
    // by renaming, which changes the folder).
    static constexpr int kFileCheckLimit = 2000;

    explicit AddressBookStore(const QStringList& folders = {});

    QStringList folders() const { return m_folders; }
    void setFolders(const QStringList& folders);

    // Brings the cards up to date. Answers whether anything changed. Lines
    // for files or folders that cannot be read are added to problems, each
    // only once while the file stays as it is.
    bool refresh(QStringList* problems);
    // Cheap test whether refresh() would find a change.
    bool needsRefresh() const;
    bool hasLoaded() const { return m_loaded; }
    bool anyFolderReadable() const { return m_anyFolderReadable; }
    // Folders, and the files of a small book, to be watched for changes.
    QStringList watchPaths() const;

    int count() const { return int(m_records.size()); }
    const VCardRecord& record(int index) const { return *m_records[size_t(index)]; }
    // Person cards only (group cards are never people).
    QList<int> people() const;
    QList<int> recordsWithNumberSuffix(QStringView digits) const;
    QList<int> recordsMatchingWords(const QStringList& words) const;
    int recordWithUid(const QString& uid) const;
    QStringList groupNames() const;
    QList<int> membersOfGroup(const QString& name) const;

private:
    struct FileEntry
    {
        AddressBookFileStamp stamp;
        QList<VCardRecord> records;
    };

    struct ReadResult
    {
        FileEntry entry;
        QStringList problems;
    };
    static constexpr qsizetype kMaxReadThreads = 4;

    static std::vector<ReadResult> readFiles(const QList<AddressBookFileStamp>& stamps);
    static FileEntry readFile(const AddressBookFileStamp& stamp, QStringList* problems);
    void rebuildIndexes();

    QStringList m_folders;
    std::map<QString, FileEntry> m_files;
    QList<AddressBookFileStamp> m_folderStamps;
    QSet<QString> m_reportedFolderProblems;
    bool m_loaded = false;
    bool m_anyFolderReadable = false;

    std::vector<const VCardRecord*> m_records;
    QHash<QString, int> m_uids;
    AddressBookIndex m_index;
};
