#pragma once

// A directory server of the test's own (tests/services/slapd.sh) in a
// private state folder, so that a test can stop and restart it without
// disturbing other tests.

#include "TestService.h"

#include <QString>

class PrivateSlapd
{
public:
    // extraLdif: entries loaded besides the script's standard directory.
    explicit PrivateSlapd(const QString& extraLdif = {});

    bool start();
    void stop() { m_service.stop(); }
    bool isRunning() const { return m_service.isRunning(); }

    QString value(const char* name) const { return m_service.value(name); }
    // "127.0.0.1:PORT", as the "LDAPServer" setting takes it.
    QString serverSetting() const { return QStringLiteral("127.0.0.1:") + value("LDAP_PORT"); }
    QString errorText() const { return m_service.errorText(); }

private:
    TestService m_service{QStringLiteral("slapd.sh")};
    QString m_ldifPath;
    quint16 m_port = 0;
};
