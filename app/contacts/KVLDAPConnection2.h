#pragma once

// A bound directory session and the settings it was made with, handed from
// the connect thread to the main thread.

#include "contacts/LDAPSession.h"

#include <QString>

#include <memory>

struct KVLDAPConnection2
{
    std::unique_ptr<LDAPSession> ldapConnection;
    QString serverNameOrAddress;
    qint32 serverPort = 389;
    quint32 ldapStringEncoding = 4;
    // The "LDAPServer" and "LDAPUserDN" settings and the password as they
    // were when connecting; a change of any of them calls for a new session.
    QString originalServerNameOrAddressAndPort;
    QString originalLogonString;
    QString originalPassword;
};
