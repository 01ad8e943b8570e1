#pragma once

// The layered settings store of one application domain: launch arguments
// ("-Key value"), the user's domain file (an XML property list written
// atomically) and the registration domain of built-in defaults. Reads see the
// merged view in that order; writes go to the user's domain and are saved at
// once. synchronize() picks up changes made by another process (for example
// "orvane-defaults write"). Reads are thread-safe.

#include "KVFoundation/KVFoundationExport.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <shared_mutex>

struct KVLogFileLimits;

class KVFOUNDATION_EXPORT UserDefaults
{
public:
    static constexpr const char* kApplicationIdentifier = "org.orvane.Orvane";
    // Posted (object none) after a write or after synchronize() found a change.
    static constexpr const char* kDidChangeNotification = "NSUserDefaultsDidChangeNotification";
    // Posted (object none, user info {"path", "reason"}) when a write could
    // not be saved after the previous one had been; lastSaveError() tells
    // whether the last write was saved.
    static constexpr const char* kSaveFailedNotification = "OrvaneUserDefaultsSaveFailedNotification";

    // The domain file of the application: $ORVANE_DEFAULTS_FILE when set, else
    // $XDG_CONFIG_HOME/orvane/org.orvane.Orvane.plist.
    static QString standardDomainFilePath();
    // The application's settings as a program starts with them: the domain
    // file and the launch arguments ("-Key value"); after the application
    // object exists.
    static std::unique_ptr<UserDefaults> makeStandard();
    // The process's settings, installed by the composition root (the
    // program's start-up, the test main). A program that installs none gets
    // makeStandard() on first use.
    static UserDefaults& standard();
    // Installs the process's settings (null: none; the object stays the
    // caller's). They become the logger's source of trace values.
    static void setStandard(UserDefaults* defaults);

    explicit UserDefaults(const QString& domainFilePath);
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    QString domainFilePath() const { return m_path; }

    QVariant objectForKey(const QString& key) const;
    QString stringForKey(const QString& key) const;
    bool boolForKey(const QString& key) const;
    qint32 integerForKey(const QString& key) const;
    double doubleForKey(const QString& key) const;
    float floatForKey(const QString& key) const { return float(doubleForKey(key)); }
    // A numeric setting kept within its sane range: a missing value, one
    // without a numeric reading (a text, an array, a date ...), NaN, an
    // infinity and a value below the minimum give the built-in value; a value
    // above the maximum gives the maximum.
    qint64 boundedIntegerForKey(const QString& key, qint64 minimum, qint64 maximum, qint64 builtIn) const;
    double boundedDoubleForKey(const QString& key, double minimum, double maximum, double builtIn) const;
    // The log housekeeping's limits: "LogFilesMaxDaysToKeep" (1-3650 days,
    // else 7), "LogFilesMaxCountToKeep" (1-100,000 files, else 5) and
    // "LogFilesMaxTotalMegabytes" (1-100,000 MB, else 100); a value above the
    // range counts as its maximum.
    KVLogFileLimits logFileLimits() const;
    QVariantList arrayForKey(const QString& key) const;
    QStringList stringArrayForKey(const QString& key) const;
    QVariantMap dictionaryForKey(const QString& key) const;

    // A null QVariant removes the key.
    bool setObject(const QVariant& value, const QString& key);
    bool setBool(bool value, const QString& key) { return setObject(value, key); }
    bool setInteger(qint64 value, const QString& key) { return setObject(value, key); }
    bool setDouble(double value, const QString& key) { return setObject(value, key); }
    bool setString(const QString& value, const QString& key) { return setObject(value, key); }
    bool removeObjectForKey(const QString& key);

    void registerDefaults(const QVariantMap& defaults);
    QVariantMap registrationDomain() const;

    // "-Key value" pairs of a command line; other arguments are ignored.
    void setArgumentDomainFromArguments(const QStringList& arguments);
    void setArgumentDomain(const QVariantMap& values);
    QVariantMap argumentDomain() const;

    QVariantMap persistentDomain() const;
    // Replaces the user's domain as a whole (one atomic write).
    bool setPersistentDomain(const QVariantMap& domain);
    // Every domain merged.
    QVariantMap dictionaryRepresentation() const;

    // Re-reads the domain file when another process changed it. Answers
    // whether the user's domain is readable and consistent with the file.
    bool synchronize();

    // Whether the domain file was unreadable at the last load; it is kept
    // until a setting is written, then moved aside as "<name>.broken".
    bool domainFileWasBroken() const;
    // Why it was unreadable (the reader's message, with the line of an XML
    // fault); empty when it was not.
    QString brokenDomainFileReason() const;
    // Moves an unreadable domain file aside now and answers where it went
    // (empty when there was nothing to move or the move failed).
    QString keepBrokenDomainFileAside();
    static QString brokenFilePathFor(const QString& domainFilePath)
    {
        return domainFilePath + QStringLiteral(".broken");
    }

    // Empty when the last write was saved, else why it was not.
    QString lastSaveError() const;

private:
    void loadLocked();
    bool saveLocked();
    QString moveBrokenFileAsideLocked();
    void postChanged();

    // A standard shared mutex rather than QReadWriteLock: the thread
    // sanitizer sees its ordering, so reads under it are checked too.
    mutable std::shared_mutex m_lock;
    QString m_path;
    QVariantMap m_arguments;
    QVariantMap m_persistent;
    QVariantMap m_registration;
    // What the domain file looked like at the last load or save (device,
    // inode, modification time in ns, size); all -1 when it did not exist.
    struct FileSignature
    {
        qint64 device = -1;
        qint64 inode = -1;
        qint64 modifiedNs = -1;
        qint64 size = -1;
        bool operator==(const FileSignature&) const = default;
    };
    static FileSignature signatureOf(const QString& path);
    void reloadIfChangedLocked();

    FileSignature m_fileSignature;
    bool m_fileBroken = false;
    QString m_brokenReason;
    QString m_lastSaveError;
    // A failure after a successful save, to be announced once.
    bool m_saveFailurePending = false;
};
