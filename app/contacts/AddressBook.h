#pragma once

// The user's address book on Linux: the vCard files below the folders of the
// user default "AddressBookPaths" (default $XDG_DATA_HOME/contacts), kept in
// memory and followed as other programs change them.
//
// The book is read once, in the background, as soon as it is made (the
// application makes it while it sets up its contact sources at start).
// Every query holds the one process-wide address-book lock, so a query that
// comes while the book is read waits for it and is answered from the whole
// book. Before answering, a query takes in what changed since: the files the
// folder watch names are read again (only those), so that a card saved by
// another program is found by the next query. The watch also wakes a
// refresh in the background, so the queries seldom pay for it.

#include "contacts/VCardRecord.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class AddressBookStore;
class QSocketNotifier;
class QThreadPool;
class QTimer;

class AddressBook : public QObject
{
    Q_OBJECT

public:
    // The folders of "AddressBookPaths" ("~" expanded), else the default.
    static QStringList configuredFolders();
    static QString defaultFolder();
    // The address book of the configured folders, created on first use; it
    // starts loading in the background at once and belongs to the main
    // thread.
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
    // Whether the first reading is done; never waits.
    bool isLoaded() const { return m_loaded; }
    // Calls the function on the book's thread once the first reading is
    // done (at once when it is), unless the context has gone by then.
    void whenLoaded(QObject* context, std::function<void()> function);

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

    // How many files the last refresh read, and whether it walked the
    // folders (a changed file should cost only itself).
    qsizetype filesReadByLastRefresh();
    bool lastRefreshWalkedFolders();

Q_SIGNALS:
    // The cards changed (emitted on the address book's thread).
    void changed();
    // The first reading is done (emitted on the address book's thread).
    void loaded();

private:
    // Under the lock: takes in what changed since the last query.
    void refreshLocked();
    void followChanges(int fileDescriptor);
    void refreshInBackground();
    QList<VCardRecord> recordsLocked(const QList<int>& ids) const;

    std::unique_ptr<AddressBookStore> m_store;
    QSocketNotifier* m_changeNotifier = nullptr;
    QTimer* m_debounce = nullptr;
    std::unique_ptr<QThreadPool> m_pool;
    std::atomic<bool> m_loaded { false };
    bool m_unavailableReported = false;
};
