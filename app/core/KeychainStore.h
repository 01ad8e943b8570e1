#pragma once

// Passwords of one service in the user's Secret Service (GNOME Keyring,
// KWallet) through QtKeychain. The jobs of the Secret Service are
// asynchronous; each call here runs its job to the end in a local event loop
// so that callers keep a plain synchronous interface. Calls from other
// threads are handed to the main thread, which owns the D-Bus traffic.
// There is deliberately no fallback to a file when no Secret Service answers.

#include <QString>

#include <chrono>

class KeychainStore
{
public:
    // The error codes of QtKeychain: 0 success, 1 entry not found, 5 no
    // back end, 7 other error (an unreachable Secret Service gives 7 with the
    // D-Bus error text).
    enum Code { NoError = 0, EntryNotFound = 1, TimedOut = 100 };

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

    explicit KeychainStore(
        const QString& service, std::chrono::milliseconds timeout = std::chrono::minutes(2));

    QString service() const { return m_service; }

    Result read(const QString& key) const;
    Result write(const QString& key, const QString& password) const;
    Result remove(const QString& key) const;

private:
    enum class Operation { Read, Write, Remove };
    Result run(Operation operation, const QString& key, const QString& password) const;
    Result runOnThisThread(Operation operation, const QString& key, const QString& password) const;

    QString m_service;
    std::chrono::milliseconds m_timeout;
};
