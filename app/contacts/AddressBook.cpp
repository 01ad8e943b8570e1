/*
 * Keeps the vCard folders in an AddressBookStore guarded by one process-wide mutex: each query
 * takes the lock, refreshes the store when it reports a need, then copies the matching records
 * out. Watcher events restart a 300 ms single-shot timer whose timeout queues a forced refresh on
 * a one-thread pool, so background refreshes never overlap. After each refresh, the watched paths
 * are updated and changed() is emitted through a queued call on the book's thread. shared()
 * returns the installed book, or else creates one on first use.
 */
#include "contacts/AddressBook.h"

#include "contacts/AddressBookStore.h"
#include "contacts/ContactsTraceKeys.h"
#include "contacts/VCardParser.h"

#include "KVFoundation/KVLog.h"
#include "KVFoundation/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileSystemWatcher>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

namespace {

// Changes usually come in bursts (a sync run writes many files).
constexpr int kDebounceMilliseconds = 300;

// Only a lone "~" or a leading "~/" is expanded; "~name/..." stays as written. Example: "~/Cards/"
// becomes the home path plus "/Cards", as cleanPath drops the trailing slash.
QString expandedFolder(QString folder)
{
    if (folder == QLatin1String("~") || folder.startsWith(QLatin1String("~/")))
        folder.replace(0, 1, QDir::homePath());
    return QDir::cleanPath(folder);
}

} // namespace

QString AddressBook::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/contacts");
}

QStringList AddressBook::configuredFolders()
{
    QStringList folders;
    const QVariant value = UserDefaults::standard().objectForKey(QStringLiteral("AddressBookPaths"));
    QStringList configured = value.toStringList();
    // A plain string setting counts as a single folder.
    if (value.typeId() == QMetaType::QString)
        configured = { value.toString() };
    for (const QString& folder : std::as_const(configured)) {
        if (!folder.trimmed().isEmpty())
            folders.append(expandedFolder(folder.trimmed()));
    }
    // No usable entry (missing, empty or all blank) falls back to the default folder.
    if (folders.isEmpty())
        folders.append(defaultFolder());
    return folders;
}

namespace {

QPointer<AddressBook> s_installedBook;
// Guards both the installed pointer and lazy creation, so two threads calling shared() at once
// cannot create two books.
QMutex s_sharedCreation;

} // namespace

void AddressBook::setShared(AddressBook* book)
{
    QMutexLocker locker(&s_sharedCreation);
    s_installedBook = book;
}

AddressBook* AddressBook::shared()
{
    static QPointer<AddressBook> instance;
    QMutexLocker locker(&s_sharedCreation);
    if (s_installedBook)
        return s_installedBook;
    // No composition root (a test, a tool): made on first use.
    if (!instance) {
        instance = new AddressBook(configuredFolders());
        if (QCoreApplication::instance()) {
            // Moved to the application's thread and parented to the application, so its timer,
            // watcher and queued calls run on that thread's event loop and the application deletes
            // it.
            instance->moveToThread(QCoreApplication::instance()->thread());
            instance->setParent(QCoreApplication::instance());
        }
        instance->startLoading();
    }
    return instance;
}

QMutex& AddressBook::lock()
{
    static QMutex addressBookLock;
    return addressBookLock;
}

AddressBook::AddressBook(const QStringList& folders, QObject* parent)
    : QObject(parent)
    , m_store(std::make_unique<AddressBookStore>(folders))
    , m_watcher(new QFileSystemWatcher(this))
    , m_debounce(new QTimer(this))
    , m_pool(std::make_unique<QThreadPool>())
{
    // One thread, so background refreshes run one after another.
    m_pool->setMaxThreadCount(1);
    // Each change restarts the timer, so a burst gives one refresh 300 ms after its last change.
    // Example: changes at 0, 100 and 250 ms give a refresh at 550 ms.
    m_debounce->setSingleShot(true);
    m_debounce->setInterval(kDebounceMilliseconds);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &AddressBook::scheduleRefresh);
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, &AddressBook::scheduleRefresh);
    connect(m_debounce, &QTimer::timeout, this, [this] {
        m_pool->start([this] {
            QMutexLocker locker(&lock());
            // Forced, because the watcher saw a change the store may not have noticed yet.
            refreshLocked(true);
        });
    });
}

AddressBook::~AddressBook()
{
    // Waits for queued background refreshes, which use this object and m_store, before the members
    // are destroyed.
    m_pool->waitForDone();
}

QStringList AddressBook::folders() const
{
    QMutexLocker locker(&lock());
    return m_store->folders();
}

void AddressBook::setFolders(const QStringList& folders)
{
    QMutexLocker locker(&lock());
    m_store->setFolders(folders);
}

void AddressBook::startLoading()
{
    m_pool->start([this] {
        QMutexLocker locker(&lock());
        refreshLocked(false);
    });
}

void AddressBook::scheduleRefresh()
{
    m_debounce->start();
}

void AddressBook::refreshLocked(bool force)
{
    // Queries pass false: the store is re-read only when it reports that something changed.
    if (!force && !m_store->needsRefresh())
        return;
    QStringList problems;
    const bool changed = m_store->refresh(&problems);
    for (const QString& problem : std::as_const(problems))
        KVLog::logWithFormat("address book: skipped %@", problem);
    // The error is logged once per unreadable stretch: the flag is set after the first report and
    // cleared as soon as any folder can be read again.
    if (!m_store->anyFolderReadable()) {
        if (!m_unavailableReported)
            KVLog::logWithFormat("ERROR: The contacts folders cannot be read (%@)",
                m_store->folders().join(QLatin1String(", ")));
        m_unavailableReported = true;
    } else {
        m_unavailableReported = false;
    }
    KVLog::logForTraceKey(kTraceAddressBook, "address book: %d cards in %@%@", m_store->count(),
        m_store->folders().join(QLatin1String(", ")), changed ? " (changed)" : "");
    const QStringList paths = m_store->watchPaths();
    // This runs under the lock, often on the pool thread; the watcher and signal belong to the
    // book's thread, so they are queued there, and the QPointer skips them when the book is gone
    // meanwhile.
    QPointer<AddressBook> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, paths, changed] {
            if (!self)
                return;
            self->updateWatcher(paths);
            if (changed)
                Q_EMIT self->changed();
        },
        Qt::QueuedConnection);
}

void AddressBook::updateWatcher(const QStringList& paths)
{
    // Compares what is watched with what is wanted: stale paths are removed, new ones added, and
    // paths in both stay watched untouched.
    const QStringList watched = m_watcher->directories() + m_watcher->files();
    const QSet<QString> wanted(paths.begin(), paths.end());
    QStringList stale;
    for (const QString& path : watched) {
        if (!wanted.contains(path))
            stale.append(path);
    }
    if (!stale.isEmpty())
        m_watcher->removePaths(stale);
    const QSet<QString> have(watched.begin(), watched.end());
    QStringList added;
    for (const QString& path : paths) {
        if (!have.contains(path))
            added.append(path);
    }
    if (!added.isEmpty())
        m_watcher->addPaths(added);
}

bool AddressBook::isAvailable()
{
    QMutexLocker locker(&lock());
    refreshLocked(false);
    return m_store->anyFolderReadable();
}

// Turns store indexes into record copies while the caller still holds the lock.
QList<VCardRecord> AddressBook::recordsLocked(const QList<int>& indexes) const
{
    QList<VCardRecord> result;
    result.reserve(indexes.size());
    for (int index : indexes)
        result.append(m_store->record(index));
    return result;
}

QList<VCardRecord> AddressBook::people()
{
    QMutexLocker locker(&lock());
    refreshLocked(false);
    return recordsLocked(m_store->people());
}

QList<VCardRecord> AddressBook::peopleMatchingWords(const QStringList& words)
{
    QMutexLocker locker(&lock());
    refreshLocked(false);
    return recordsLocked(m_store->recordsMatchingWords(words));
}

QList<VCardRecord> AddressBook::peopleWithNumberSuffix(QStringView digits)
{
    QMutexLocker locker(&lock());
    refreshLocked(false);
    return recordsLocked(m_store->recordsWithNumberSuffix(digits));
}

std::optional<VCardRecord> AddressBook::personWithUid(const QString& uid)
{
    QMutexLocker locker(&lock());
    refreshLocked(false);
    // The UID is normalised with plainUid before the lookup; a group card with that UID counts as
    // no person.
    const int index = m_store->recordWithUid(VCardParser::plainUid(uid));
    if (index < 0 || m_store->record(index).isGroup)
        return std::nullopt;
    return m_store->record(index);
}

std::optional<VCardRecord> AddressBook::personWithFormattedName(const QString& name)
{
    QMutexLocker locker(&lock());
    refreshLocked(false);
    const QString wanted = name.trimmed();
    // A blank name finds nobody rather than matching a card whose FN is blank.
    if (wanted.isEmpty())
        return std::nullopt;
    for (int index : m_store->people()) {
        const VCardRecord& card = m_store->record(index);
        if (card.formattedName.trimmed().compare(wanted, Qt::CaseInsensitive) == 0)
            return card;
    }
    return std::nullopt;
}

QStringList AddressBook::groupNames()
{
    QMutexLocker locker(&lock());
    refreshLocked(false);
    return m_store->groupNames();
}

QList<VCardRecord> AddressBook::membersOfGroup(const QString& name)
{
    QMutexLocker locker(&lock());
    refreshLocked(false);
    return recordsLocked(m_store->membersOfGroup(name));
}
