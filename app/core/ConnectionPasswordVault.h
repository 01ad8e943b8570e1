#pragma once

// Keeps the "password" of each connection configuration in the Secret
// Service, keyed by the connection's "connectionID", so that the settings file
// never holds it. Remembers what it stored or read so that saving unchanged
// descriptions costs no round trip to the keyring.

#include "KeychainStore.h"

#include <QHash>
#include <QString>

#include <optional>

class ConnectionPasswordVault
{
public:
    static constexpr const char* kService = "org.orvane.Orvane.connection";

    explicit ConnectionPasswordVault(const QString& service = QString::fromLatin1(kService));

    // The stored password, or nothing (a missing item is normal: many
    // connections have no password; an unreachable Secret Service is logged).
    std::optional<QString> read(const QString& connectionID);
    // Stores a changed password; an empty one removes the item. Answers
    // whether the keyring holds the password afterwards (failures are logged;
    // the caller still keeps the password out of the settings file).
    bool store(const QString& connectionID, const QString& password);
    // Removes the item of a connection that goes away.
    void forget(const QString& connectionID);

private:
    KeychainStore m_keychain;
    QHash<QString, QString> m_known;
};
