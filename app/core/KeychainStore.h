#pragma once

// Passwords of one service in the user's Secret Service (GNOME Keyring,
// KWallet) through QtKeychain. Every operation is an asynchronous job: the
// call returns at once and the completion runs later on the main thread, so
// that neither a slow nor a locked keyring (which may ask the user to unlock
// it) holds up the telephone lines, and no event loop runs nested inside a
// caller. A completion is dropped when its context object is gone.
// There is deliberately no fallback to a file when no Secret Service answers.

#include <QString>

#include <functional>

class QObject;

class KeychainStore
{
public:
    // The error codes of QtKeychain: 0 success, 1 entry not found, 5 no
    // back end, 7 other error (an unreachable Secret Service gives 7 with the
    // D-Bus error text); and KeyringLocked: nothing was found because the
    // keyring is locked (its lookups find nothing then, as if the password
    // had never been stored).
    enum Code { NoError = 0, EntryNotFound = 1, KeyringLocked = 64 };

    struct Result
    {
        int error = NoError;
        QString errorText;
        QString password;
        // Set when a password was found but its bytes are not UTF-8.
        bool undecodable = false;
        bool ok() const { return error == NoError; }
        bool notFound() const { return error == EntryNotFound; }
    };
    using Completion = std::function<void(const Result&)>;

    explicit KeychainStore(const QString& service);

    QString service() const { return m_service; }

    // Called from any thread; the job starts on the main thread.
    void read(const QString& key, QObject* context, Completion done) const;
    void write(const QString& key, const QString& password, QObject* context, Completion done) const;
    void remove(const QString& key, QObject* context, Completion done = {}) const;

private:
    enum class Operation { Read, Write, Remove };
    void start(Operation operation, const QString& key, const QString& password, QObject* context,
               Completion done) const;

    QString m_service;
};
