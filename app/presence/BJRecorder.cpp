/*
 * Writes a growing list of records to one file from a thread of its own. addUserInfo queues each
 * record under the mutex and wakes run. run moves the queue into its full list, rewrites the file,
 * and then sleeps for the pass interval. The destructor sets m_isEof and joins, so the last queued
 * records are written before the object goes. The path is read under the lock before each write.
 */
#include "presence/BJRecorder.h"

#include "presence/BJDateDescription.h"

#include "KVFoundation/KVLog.h"
#include "KVFoundation/KVPropertyList.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

BJRecorder::BJRecorder(
    const QString& folder, const QString& prefix, std::chrono::milliseconds passInterval, const QDateTime& now)
    : m_passInterval(passInterval)
{
    QDir().mkpath(folder);
    cleanFolder(folder, now);
    m_path = QDir(folder).filePath(fileName(prefix, QCoreApplication::applicationPid(), now));
}

BJRecorder::~BJRecorder()
{
    {
        std::lock_guard lock(m_mutex);
        // The flag is set under the lock, then waiters are notified, so run sees it whether it is
        // waiting for records or sleeping out the interval.
        m_isEof = true;
    }
    m_condition.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

QString BJRecorder::fileName(const QString& prefix, qint64 processID, const QDateTime& date)
{
    // Colons in the time become dots, so 14:05:09 appears as 14.05.09.
    return QStringLiteral("%1  #%2  %3.xml.plist")
        .arg(prefix, QString::number(processID), bjDateDescription(date).replace(u':', u'.'));
}

void BJRecorder::setPathOfBonjourLogfile(const QString& path)
{
    std::lock_guard lock(m_mutex);
    m_path = path;
}

void BJRecorder::addUserInfo(const QVariantMap& record)
{
    if (record.isEmpty())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_infos << record;
        // The writer starts with the first record: a recorder that never
        // records costs no thread.
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
    }
    m_condition.notify_all();
}

void BJRecorder::run()
{
    QVariantList states;
    for (;;) {
        bool eof = false;
        {
            std::unique_lock lock(m_mutex);
            m_condition.wait(lock, [this] { return !m_infos.isEmpty() || m_isEof; });
            // states keeps every record since the start; each write puts out all of them, not only
            // the new ones.
            states += std::exchange(m_infos, {});
            eof = m_isEof;
        }
        write(states);
        if (eof)
            return;
        std::unique_lock lock(m_mutex);
        // Records that arrive during this wait gather in m_infos and go out together in the next
        // write; only the destructor cuts the wait short.
        m_condition.wait_for(lock, m_passInterval, [this] { return m_isEof; });
    }
}

void BJRecorder::write(const QVariantList& states)
{
    QString path;
    {
        std::lock_guard lock(m_mutex);
        path = m_path;
    }
    QString error;
    // An empty result counts as a failed conversion, with the reason in error.
    const QByteArray xml = KVPropertyList::toXml(QVariantMap { { QStringLiteral("states"), states } }, &error);
    if (xml.isEmpty()) {
        KVLog::logSelf(KV_SELF, true, KVLogCondition::always(), "%@", error);
        return;
    }
    // QSaveFile replaces the target only on commit, so the file is never left half written.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(xml) != xml.size() || !file.commit())
        KVLog::logSelf(KV_SELF, true, KVLogCondition::always(), "%@: %@", path, file.errorString());
}

void BJRecorder::cleanFolder(const QString& folder, const QDateTime& now)
{
    QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::NoSymLinks | QDir::Hidden);
    // Oldest first, by modification time.
    std::sort(files.begin(), files.end(),
        [](const QFileInfo& a, const QFileInfo& b) { return a.lastModified() < b.lastModified(); });
    qint64 total = 0;
    for (const QFileInfo& file : files)
        total += file.size();
    while (!files.isEmpty()) {
        const QFileInfo oldest = files.takeFirst();
        // Removal stops at the first file that is young enough while the total is within the
        // limit. Newer files follow it, so they are young enough too. For example, 6,000,000 bytes
        // with an oldest file of 2,000,000 bytes: that file goes, and if the next is a day old,
        // trimming stops.
        if (oldest.lastModified().secsTo(now) <= kMaxFileAgeSeconds && total <= kMaxFolderBytes)
            return;
        if (QFile::remove(oldest.filePath())) {
            KVLog::logFunctionName("cleanFolder", true, KVLogCondition::always(), "Removing log file %@",
                oldest.filePath());
        } else {
            KVLog::logFunctionName("cleanFolder", true, KVLogCondition::always(),
                "Could not remove log file \"%@\"", oldest.filePath());
        }
        total -= oldest.size();
    }
}
