#pragma once

// Records presence records into a property-list file for support: every
// record handed in since the recorder was made, oldest first, under the key
// "states". A writer thread of its own rewrites the whole file atomically at
// most once per pass interval (3 seconds), so a burst of records costs one
// write. Creating a recorder first trims the folder: files older than 7 days
// go, and the oldest go until at most 5,000,000 bytes remain.
//
// File name: "<prefix>  #<pid>  <yyyy-MM-dd HH.mm.ss +0000>.xml.plist".

#include <QDateTime>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

class BJRecorder
{
public:
    static constexpr qint64 kMaxFolderBytes = 5000000;
    static constexpr qint64 kMaxFileAgeSeconds = 604800;

    BJRecorder(const QString& folder, const QString& prefix,
        std::chrono::milliseconds passInterval = std::chrono::seconds(3),
        const QDateTime& now = QDateTime::currentDateTimeUtc());
    // Writes what is still queued, then ends the writer thread.
    ~BJRecorder();
    BJRecorder(const BJRecorder&) = delete;
    BJRecorder& operator=(const BJRecorder&) = delete;

    static QString fileName(const QString& prefix, qint64 processID, const QDateTime& date);
    // Removes files by age and size as described above.
    static void cleanFolder(const QString& folder, const QDateTime& now);

    const QString& pathOfBonjourLogfile() const { return m_path; }
    void setPathOfBonjourLogfile(const QString& path);

    // Queues a copy; an empty record is ignored. Any thread.
    void addUserInfo(const QVariantMap& record);

private:
    void run();
    void write(const QVariantList& states);

    QString m_path;
    std::chrono::milliseconds m_passInterval;
    std::mutex m_mutex;
    std::condition_variable m_condition;
    QVariantList m_infos;
    bool m_isEof = false;
    std::thread m_thread;
};
