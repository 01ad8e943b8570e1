/*
 * Looks up settings in three layers, in this order of precedence: the command-line argument
 * domain, the persistent domain read from a property-list file, and registered defaults. Changes
 * are written back to that file. One reader-writer lock guards all state, and methods named Locked
 * expect the caller to hold it exclusively. A stat signature of the file detects writes by other
 * processes, and setObject and synchronize reload before acting on them. A file that cannot be
 * read is left as it is and moved aside on the next save. Save failures are logged once per run of
 * failures, and change notifications are posted after the lock is released.
 */
#include "KVFoundation/UserDefaults.h"

#include "KVFoundation/KVAtomicFile.h"
#include "KVFoundation/KVLog.h"
#include "KVFoundation/KVPropertyList.h"
#include "KVFoundation/KVStandardPaths.h"
#include "KVFoundation/KVValues.h"
#include "KVFoundation/NotificationCenter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <sys/stat.h>

QString UserDefaults::standardDomainFilePath()
{
    // A non-empty ORVANE_DEFAULTS_FILE replaces the whole path; an empty value counts as unset.
    const QString overridden = qEnvironmentVariable("ORVANE_DEFAULTS_FILE");
    if (!overridden.isEmpty())
        return overridden;
    return KVStandardPaths::userConfigFolder() + QStringLiteral("/org.orvane.Orvane.plist");
}

namespace {

std::atomic<UserDefaults*> s_standard { nullptr };

} // namespace

std::unique_ptr<UserDefaults> UserDefaults::makeStandard()
{
    auto defaults = std::make_unique<UserDefaults>(standardDomainFilePath());
    // Arguments are parsed only when an application object exists, since
    // QCoreApplication::arguments needs one.
    if (QCoreApplication::instance())
        defaults->setArgumentDomainFromArguments(QCoreApplication::arguments());
    return defaults;
}

UserDefaults& UserDefaults::standard()
{
    // An instance installed through setStandard wins over the fallback, even one installed after
    // the fallback was made.
    if (UserDefaults* installed = s_standard.load(std::memory_order_acquire))
        return *installed;
    // No composition root: the application's settings, kept until exit.
    static UserDefaults* fallback = [] {
        UserDefaults* made = makeStandard().release();
        UserDefaults* expected = nullptr;
        // The fallback becomes the installed instance and the trace source only if nothing was
        // installed meanwhile. Otherwise it is made and kept but is returned only while no
        // instance is installed.
        if (s_standard.compare_exchange_strong(expected, made, std::memory_order_acq_rel))
            KVLog::setTraceValuesSource([made] { return made->dictionaryRepresentation(); });
        return made;
    }();
    UserDefaults* installed = s_standard.load(std::memory_order_acquire);
    return installed ? *installed : *fallback;
}

void UserDefaults::setStandard(UserDefaults* defaults)
{
    s_standard.store(defaults, std::memory_order_release);
    if (defaults)
        KVLog::setTraceValuesSource([defaults] { return defaults->dictionaryRepresentation(); });
    else
        KVLog::setTraceValuesSource({});
}

KVLogFileLimits UserDefaults::logFileLimits() const
{
    KVLogFileLimits limits;
    // Each limit takes its built-in value when unset, not an integer, or below 1, and is capped at
    // its maximum. For example, LogFilesMaxDaysToKeep = 0 gives kDefaultDaysToKeep.
    limits.days = boundedIntegerForKey(QStringLiteral("LogFilesMaxDaysToKeep"), 1, KVLog::kMaximumDaysToKeep,
                                       KVLog::kDefaultDaysToKeep);
    limits.count = boundedIntegerForKey(QStringLiteral("LogFilesMaxCountToKeep"), 1, KVLog::kMaximumCountToKeep,
                                        KVLog::kDefaultCountToKeep);
    limits.megabytes = boundedIntegerForKey(QStringLiteral("LogFilesMaxTotalMegabytes"), 1,
                                            KVLog::kMaximumTotalMegabytes, KVLog::kDefaultTotalMegabytes);
    return limits;
}

UserDefaults::UserDefaults(const QString& domainFilePath) : m_path(domainFilePath)
{
    std::unique_lock locker(m_lock);
    loadLocked();
}

UserDefaults::FileSignature UserDefaults::signatureOf(const QString& path)
{
    FileSignature signature;
    struct stat st;
    // When stat fails, the default-constructed signature is returned; loadLocked takes an inode of
    // -1 as the sign that there is no file.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return signature;
    signature.device = qint64(st.st_dev);
    signature.inode = qint64(st.st_ino);
    // Nanosecond modification time: 5 s and 250 ns gives 5000000250, so two writes within one
    // second still differ.
    signature.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    signature.size = qint64(st.st_size);
    return signature;
}

void UserDefaults::reloadIfChangedLocked()
{
    // Any difference of device, inode, time or size counts as a change, including the file
    // appearing or vanishing.
    if (signatureOf(m_path) != m_fileSignature)
        loadLocked();
}

void UserDefaults::loadLocked()
{
    m_fileSignature = signatureOf(m_path);
    m_fileBroken = false;
    // No file means an empty persistent domain that is not broken, so the next save simply creates
    // the file.
    if (m_fileSignature.inode == -1) {
        m_persistent.clear();
        return;
    }
    const KVPropertyList::ReadResult result = KVPropertyList::readFile(m_path);
    // Only a top-level dictionary is accepted; any other value or a read error marks the file
    // broken.
    if (result.ok() && result.value.typeId() == QMetaType::QVariantMap) {
        m_persistent = result.value.toMap();
        return;
    }
    // Keep the unreadable file untouched until the user writes a setting; it
    // is then moved aside instead of being overwritten.
    m_fileBroken = true;
    m_brokenReason = result.ok() ? QStringLiteral("it does not hold a dictionary") : result.error;
    m_persistent.clear();
    KVLog::logWithFormat("Ignoring the settings file %@: %@", m_path, m_brokenReason);
}

QString UserDefaults::moveBrokenFileAsideLocked()
{
    if (!m_fileBroken)
        return QString();
    // Cleared first, so the move is tried only once per load of a broken file.
    m_fileBroken = false;
    const QString aside = brokenFilePathFor(m_path);
    // An older aside copy is removed first, because QFile::rename does not replace an existing
    // file.
    QFile::remove(aside);
    if (!QFile::rename(m_path, aside)) {
        KVLog::logWithFormat("Cannot move the unreadable settings file %@ aside", m_path);
        return QString();
    }
    // Keeps the signature current after the move, so the next reload check does not treat the move
    // as an outside change.
    m_fileSignature = signatureOf(m_path);
    return aside;
}

bool UserDefaults::saveLocked()
{
    // Runs before every write, so an unreadable file is kept under the aside name instead of being
    // replaced.
    moveBrokenFileAsideLocked();
    QString error;
    if (!KVAtomicFile::makePrivateFolder(QFileInfo(m_path).absolutePath(), &error)
        || !KVPropertyList::writeFile(m_persistent, m_path, &error)) {
        // One line per run of failures, not one per write of a full disk.
        if (m_lastSaveError.isEmpty())
            KVLog::logWithFormat("Cannot save the settings: %@", error);
        // The pending flag is set only on the first failure of a run, so postChanged announces a
        // failure once until a successful save clears m_lastSaveError.
        const bool firstFailure = m_lastSaveError.isEmpty();
        m_lastSaveError = error;
        if (firstFailure)
            m_saveFailurePending = true;
        return false;
    }
    if (!m_lastSaveError.isEmpty())
        KVLog::logWithFormat("The settings are saved again in %@", m_path);
    m_lastSaveError.clear();
    // Records the signature of the file just written, so this process's own write is not later
    // taken as an outside change.
    m_fileSignature = signatureOf(m_path);
    return true;
}

void UserDefaults::postChanged()
{
    QString failure;
    {
        std::unique_lock locker(m_lock);
        // The flag is read and cleared under the lock. Both notifications are posted outside it,
        // so observers can call back into these defaults.
        if (m_saveFailurePending)
            failure = m_lastSaveError;
        m_saveFailurePending = false;
    }
    if (!failure.isEmpty())
        NotificationCenter::defaultCenter().post(QString::fromLatin1(kSaveFailedNotification), nullptr,
                                                 {{QStringLiteral("path"), m_path}, {QStringLiteral("reason"), failure}});
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kDidChangeNotification));
}

QVariant UserDefaults::objectForKey(const QString& key) const
{
    std::shared_lock locker(m_lock);
    // A key found in none of the three layers gives an invalid QVariant.
    auto it = m_arguments.constFind(key);
    if (it != m_arguments.constEnd())
        return *it;
    it = m_persistent.constFind(key);
    if (it != m_persistent.constEnd())
        return *it;
    return m_registration.value(key);
}

QString UserDefaults::stringForKey(const QString& key) const
{
    const QVariant value = objectForKey(key);
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    // Containers, data and dates give an empty string; other non-string values are turned into
    // text by KV::describe.
    if (!value.isValid() || value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QVariantMap
        || value.typeId() == QMetaType::QByteArray || value.typeId() == QMetaType::QDateTime)
        return QString();
    return KV::describe(value);
}

bool UserDefaults::boolForKey(const QString& key) const
{
    return KV::boolValue(objectForKey(key));
}

qint32 UserDefaults::integerForKey(const QString& key) const
{
    return KV::intValue(objectForKey(key));
}

double UserDefaults::doubleForKey(const QString& key) const
{
    return KV::doubleValue(objectForKey(key));
}

qint64 UserDefaults::boundedIntegerForKey(const QString& key, qint64 minimum, qint64 maximum, qint64 builtIn) const
{
    const QVariant value = objectForKey(key);
    // A non-integer or non-finite value gives builtIn, as does one below minimum; one above
    // maximum is clamped. For a range of 1..30 with default 7: 0 gives 7, 45 gives 30, and 12
    // gives 12.
    if (!KV::hasIntegerValue(value) || !std::isfinite(KV::doubleValue(value)))
        return builtIn;
    const qint64 number = KV::longLongValue(value);
    if (number < minimum)
        return builtIn;
    return std::min(number, maximum);
}

double UserDefaults::boundedDoubleForKey(const QString& key, double minimum, double maximum, double builtIn) const
{
    const QVariant value = objectForKey(key);
    if (!KV::hasNumberValue(value))
        return builtIn;
    const double number = KV::doubleValue(value);
    // Any finite number is accepted, not only integers; NaN and infinities give builtIn.
    if (!std::isfinite(number) || number < minimum)
        return builtIn;
    return std::min(number, maximum);
}

QVariantList UserDefaults::arrayForKey(const QString& key) const
{
    const QVariant value = objectForKey(key);
    if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList)
        return value.toList();
    return QVariantList();
}

QStringList UserDefaults::stringArrayForKey(const QString& key) const
{
    const QVariantList list = arrayForKey(key);
    QStringList texts;
    for (const QVariant& element : list) {
        // A single non-string element makes the whole result empty rather than a partial list.
        if (element.typeId() != QMetaType::QString)
            return QStringList();
        texts << element.toString();
    }
    return texts;
}

QVariantMap UserDefaults::dictionaryForKey(const QString& key) const
{
    const QVariant value = objectForKey(key);
    return value.typeId() == QMetaType::QVariantMap ? value.toMap() : QVariantMap();
}

bool UserDefaults::setObject(const QVariant& value, const QString& key)
{
    bool saved = false;
    {
        std::unique_lock locker(m_lock);
        // Another process may have written the file since it was read; start
        // from its contents so that its changes are not lost.
        reloadIfChangedLocked();
        // An invalid or null value removes the key; removeObjectForKey relies on this.
        if (!value.isValid() || value.isNull())
            m_persistent.remove(key);
        else
            m_persistent.insert(key, value);
        // The in-memory change stays even when the save fails; the result reports only whether the
        // change reached the file.
        saved = saveLocked();
    }
    // Posted even when the value did not change or the save failed.
    postChanged();
    return saved;
}

bool UserDefaults::removeObjectForKey(const QString& key)
{
    return setObject(QVariant(), key);
}

bool UserDefaults::setPersistentDomain(const QVariantMap& domain)
{
    bool saved = false;
    {
        std::unique_lock locker(m_lock);
        // Replaces the domain without reloading first, so changes another process wrote since the
        // last load are overwritten.
        m_persistent = domain;
        saved = saveLocked();
    }
    postChanged();
    return saved;
}

void UserDefaults::registerDefaults(const QVariantMap& defaults)
{
    std::unique_lock locker(m_lock);
    // Merges into earlier registrations, and a later call wins for a duplicate key. Registrations
    // are never written to the file.
    for (auto it = defaults.constBegin(); it != defaults.constEnd(); ++it)
        m_registration.insert(it.key(), it.value());
}

QVariantMap UserDefaults::registrationDomain() const
{
    std::shared_lock locker(m_lock);
    return m_registration;
}

void UserDefaults::setArgumentDomainFromArguments(const QStringList& arguments)
{
    QVariantMap values;
    // "-Key value": a key is a dash followed by a letter; "--options" and
    // lone words are the program's own and are skipped.
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
        const QString& word = arguments[i];
        if (word.size() < 2 || word[0] != u'-' || !word[1].isLetter())
            continue;
        values.insert(word.mid(1), arguments[i + 1]);
        ++i;
    }
    setArgumentDomain(values);
}

void UserDefaults::setArgumentDomain(const QVariantMap& values)
{
    std::unique_lock locker(m_lock);
    m_arguments = values;
}

QVariantMap UserDefaults::argumentDomain() const
{
    std::shared_lock locker(m_lock);
    return m_arguments;
}

QVariantMap UserDefaults::persistentDomain() const
{
    std::shared_lock locker(m_lock);
    return m_persistent;
}

QVariantMap UserDefaults::dictionaryRepresentation() const
{
    std::shared_lock locker(m_lock);
    // Registration, then persistent, then arguments: each later insert overrides the earlier,
    // giving the same precedence as objectForKey.
    QVariantMap merged = m_registration;
    for (auto it = m_persistent.constBegin(); it != m_persistent.constEnd(); ++it)
        merged.insert(it.key(), it.value());
    for (auto it = m_arguments.constBegin(); it != m_arguments.constEnd(); ++it)
        merged.insert(it.key(), it.value());
    return merged;
}

bool UserDefaults::synchronize()
{
    bool changed = false;
    bool consistent = true;
    {
        std::unique_lock locker(m_lock);
        // Unlike setObject, a reload here posts a change only when the domain's contents actually
        // differ.
        if (signatureOf(m_path) != m_fileSignature) {
            const QVariantMap before = m_persistent;
            loadLocked();
            changed = before != m_persistent;
        }
        // The result is false while the file is broken, whether or not it was reloaded.
        consistent = !m_fileBroken;
    }
    if (changed)
        postChanged();
    return consistent;
}

bool UserDefaults::domainFileWasBroken() const
{
    std::shared_lock locker(m_lock);
    return m_fileBroken;
}

QString UserDefaults::brokenDomainFileReason() const
{
    std::shared_lock locker(m_lock);
    return m_fileBroken ? m_brokenReason : QString();
}

QString UserDefaults::keepBrokenDomainFileAside()
{
    std::unique_lock locker(m_lock);
    return moveBrokenFileAsideLocked();
}

QString UserDefaults::lastSaveError() const
{
    std::shared_lock locker(m_lock);
    return m_lastSaveError;
}
