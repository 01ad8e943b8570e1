#pragma once

// Keeps the "password" of each connection configuration in the Secret
// Service, keyed by the connection's "connectionID", so that the settings file
// need not hold it. Remembers what it stored or read (for the run), so that
// saving unchanged descriptions costs no round trip to the keyring. Every
// keyring operation is asynchronous (KeychainStore); completions run on the
// main thread unless their context object is gone.

#include "core/KeychainStore.h"

#include <QHash>
#include <QString>

#include <functional>
#include <optional>

class ConnectionPasswordVault
{
public:
    static constexpr const char* kService = "org.orvane.Orvane.connection";

    explicit ConnectionPasswordVault(const QString& service = QString::fromLatin1(kService));

    // done gets the stored password, or nothing (no item, or a keyring that
    // did not answer, which is logged).
    void read(const QString& connectionID, QObject* context,
              std::function<void(const std::optional<QString>&)> done);
    // Stores a password; one the keyring is known to hold already answers at
    // once. done(true) only once the keyring confirmed the store.
    void store(const QString& connectionID, const QString& password, QObject* context,
               std::function<void(bool stored)> done);
    // Removes the item of a connection that goes away (or has no password now).
    void forget(const QString& connectionID, QObject* context);
    // What the keyring is known to hold for the connection.
    std::optional<QString> known(const QString& connectionID) const;

private:
    KeychainStore m_keychain;
    QHash<QString, QString> m_known;
};
