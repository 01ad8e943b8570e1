#pragma once

// The user's address book on Linux: the vCard files below the folders of the
// user default "AddressBookPaths" (default $XDG_DATA_HOME/contacts), kept in
// memory and followed as other programs change them.
//
// Every query holds the one process-wide address-book lock and answers from
// the current cards: before answering it checks the folders (and, for a small
// book, the files) and re-reads what changed, so that a card saved by another
// program is found by the next query. A file-system watcher re-reads changes
// ahead of time in the background, so the queries seldom pay for it.

#include "contacts/VCardRecord.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class AddressBookStore;
class QFileSystemWatcher;
class QThreadPool;
class QTimer;

class AddressBook : public QObject
{
    Q_OBJECT

public:
    // The folders of "AddressBookPaths" ("~" expanded), else the default.
    static QStringList configuredFolders();
    static QString defaultFolder();
    // The address book of the configured folders, created on first use on
    // the main thread; it starts loading in the background at once.
    static AddressBook* shared();
    // The lock that serialises every address-book query of the process.
    static QMutex& lock();
    // Makes the book the one shared() answers (the composition root does, at
    // start); the book stays the caller's.
    static void setShared(AddressBook* book);

    explicit AddressBook(const QStringList& folders, QObject* parent = nullptr);
    ~AddressBook() override;

    QStringList folders() const;
    void setFolders(const QStringList& folders);
    // Reads the folders on a background thread (queries meanwhile wait).
    void startLoading();

    // Whether at least one folder could be read at the last check. When none
    // can, the error line is written once, and again only after the folders
    // have been readable in between.
    bool isAvailable();

    QList<VCardRecord> people();
    QList<VCardRecord> peopleMatchingWords(const QStringList& words);
    QList<VCardRecord> peopleWithNumberSuffix(QStringView digits);
    std::optional<VCardRecord> personWithUid(const QString& uid);
    // The first person whose FN equals the name (case-insensitively).
    std::optional<VCardRecord> personWithFormattedName(const QString& name);
    // Every category and the name of every group card, unsorted, possibly
    // with an empty name.
    QStringList groupNames();
    QList<VCardRecord> membersOfGroup(const QString& name);

Q_SIGNALS:
    // The cards changed (emitted on the address book's thread).
    void changed();

private:
    // Under the lock: re-reads what changed since the last query.
    void refreshLocked(bool force);
    void updateWatcher(const QStringList& paths);
    void scheduleRefresh();
    QList<VCardRecord> recordsLocked(const QList<int>& indexes) const;

    std::unique_ptr<AddressBookStore> m_store;
    QFileSystemWatcher* m_watcher = nullptr;
    QTimer* m_debounce = nullptr;
    std::unique_ptr<QThreadPool> m_pool;
    bool m_unavailableReported = false;
    bool m_forceRefresh = false;
};
