#include "contacts/AddressBook.h"

#include "contacts/AddressBookStore.h"
#include "contacts/ContactsTraceKeys.h"
#include "contacts/VCardParser.h"

#include "KVFoundation/KVLog.h"
#include "KVFoundation/KVMainThread.h"
#include "KVFoundation/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTimer>

namespace {

// Changes usually come in bursts (a sync run writes many files).
constexpr int kDebounceMilliseconds = 300;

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
    if (value.typeId() == QMetaType::QString)
        configured = { value.toString() };
    for (const QString& folder : std::as_const(configured)) {
        if (!folder.trimmed().isEmpty())
            folders.append(expandedFolder(folder.trimmed()));
    }
    if (folders.isEmpty())
        folders.append(defaultFolder());
    return folders;
}

namespace {

QPointer<AddressBook> s_installedBook;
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
    , m_debounce(new QTimer(this))
    , m_pool(std::make_unique<QThreadPool>())
{
    m_pool->setMaxThreadCount(1);
    m_debounce->setSingleShot(true);
    m_debounce->setInterval(kDebounceMilliseconds);
    connect(m_debounce, &QTimer::timeout, this, &AddressBook::refreshInBackground);
}

AddressBook::~AddressBook()
{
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
        refreshLocked();
    });
}

void AddressBook::whenLoaded(QObject* context, std::function<void()> function)
{
    if (m_loaded) {
        function();
        return;
    }
    connect(this, &AddressBook::loaded, context, std::move(function), Qt::SingleShotConnection);
}

// The watch's descriptor turns readable at the first change; the notifier
// rests until the refresh it wakes has taken the changes.
void AddressBook::followChanges(int fileDescriptor)
{
    if (fileDescriptor < 0 || m_changeNotifier)
        return;
    m_changeNotifier = new QSocketNotifier(qintptr(fileDescriptor), QSocketNotifier::Read, this);
    connect(m_changeNotifier, &QSocketNotifier::activated, this, [this] {
        m_changeNotifier->setEnabled(false);
        m_debounce->start();
    });
}

void AddressBook::refreshInBackground()
{
    m_pool->start([this] {
        {
            QMutexLocker locker(&lock());
            refreshLocked();
        }
        KVMainThread::post(this, [this] { m_changeNotifier->setEnabled(true); });
    });
}

void AddressBook::refreshLocked()
{
    const bool first = !m_store->hasLoaded();
    QStringList problems;
    const bool anythingChanged = m_store->refresh(&problems);
    for (const QString& problem : std::as_const(problems))
        KVLog::logWithFormat("address book: skipped %@", problem);
    if (!m_store->anyFolderReadable()) {
        if (!m_unavailableReported)
            KVLog::logWithFormat("ERROR: The contacts folders cannot be read (%@)",
                m_store->folders().join(QLatin1String(", ")));
        m_unavailableReported = true;
    } else {
        m_unavailableReported = false;
    }
    if (anythingChanged)
        KVLog::logForTraceKey(kTraceAddressBook, "address book: %d cards in %@ (%ld files read%s)",
            m_store->count(), m_store->folders().join(QLatin1String(", ")),
            long(m_store->lastRefresh().filesRead),
            m_store->lastRefresh().walkedFolders ? ", folders walked" : "");
    if (first)
        m_loaded = true;
    if (!anythingChanged)
        return;
    const int notifier = m_store->changeNotifier();
    KVMainThread::post(this, [this, first, notifier] {
        followChanges(notifier);
        if (first)
            Q_EMIT loaded();
        Q_EMIT changed();
    });
}

bool AddressBook::isAvailable()
{
    QMutexLocker locker(&lock());
    refreshLocked();
    return m_store->anyFolderReadable();
}

qsizetype AddressBook::filesReadByLastRefresh()
{
    QMutexLocker locker(&lock());
    return m_store->lastRefresh().filesRead;
}

bool AddressBook::lastRefreshWalkedFolders()
{
    QMutexLocker locker(&lock());
    return m_store->lastRefresh().walkedFolders;
}

QList<VCardRecord> AddressBook::recordsLocked(const QList<int>& ids) const
{
    QList<VCardRecord> result;
    result.reserve(ids.size());
    for (int id : ids)
        result.append(m_store->record(id));
    return result;
}

QList<VCardRecord> AddressBook::people()
{
    QMutexLocker locker(&lock());
    refreshLocked();
    return recordsLocked(m_store->people());
}

QList<VCardRecord> AddressBook::peopleMatchingWords(const QStringList& words)
{
    QMutexLocker locker(&lock());
    refreshLocked();
    return recordsLocked(m_store->recordsMatchingWords(words));
}

QList<VCardRecord> AddressBook::peopleWithNumberSuffix(QStringView digits)
{
    QMutexLocker locker(&lock());
    refreshLocked();
    return recordsLocked(m_store->recordsWithNumberSuffix(digits));
}

std::optional<VCardRecord> AddressBook::personWithUid(const QString& uid)
{
    QMutexLocker locker(&lock());
    refreshLocked();
    const int id = m_store->recordWithUid(VCardParser::plainUid(uid));
    if (id < 0 || m_store->isGroup(id))
        return std::nullopt;
    return m_store->record(id);
}

std::optional<VCardRecord> AddressBook::personWithFormattedName(const QString& name)
{
    QMutexLocker locker(&lock());
    refreshLocked();
    const QString wanted = name.trimmed();
    if (wanted.isEmpty())
        return std::nullopt;
    for (int id : m_store->people()) {
        if (m_store->formattedName(id).trimmed().compare(wanted, Qt::CaseInsensitive) == 0)
            return m_store->record(id);
    }
    return std::nullopt;
}

QStringList AddressBook::groupNames()
{
    QMutexLocker locker(&lock());
    refreshLocked();
    return m_store->groupNames();
}

QList<VCardRecord> AddressBook::membersOfGroup(const QString& name)
{
    QMutexLocker locker(&lock());
    refreshLocked();
    return recordsLocked(m_store->membersOfGroup(name));
}
