#pragma once

// The picture cache: picture bytes by identifier, in memory and as one file
// per identifier in a folder (for the local users service
// $XDG_CACHE_HOME/orvane/userpictures). Only valid picture identifiers
// (BJHash::isValidIdentifier) become file names; files are replaced
// atomically, and a symbolic link in the folder is never followed.

#include <QByteArray>
#include <QHash>
#include <QString>

class BJCache
{
public:
    // The largest picture file read back.
    static constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;

    // Creates the folder (with its parents, private to the user) when missing.
    explicit BJCache(const QString& path);

    const QString& path() const { return m_path; }
    bool isUsable() const { return m_usable; }

    // Stores the bytes in memory and in the file of the key; false (with a
    // log line) for an empty or invalid key or when the file cannot be written.
    bool setData(const QByteArray& data, const QString& key);
    // From memory, else from the file; empty when there is none.
    QByteArray dataForKey(const QString& key);

private:
    QByteArray readFile(const QString& key) const;

    QString m_path;
    bool m_usable = false;
    QHash<QString, QByteArray> m_dictionary;
};
