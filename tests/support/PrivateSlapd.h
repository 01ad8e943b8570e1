#pragma once

// A directory server of the test's own (tests/services/slapd.sh) in a
// private state folder, so that a test can stop and restart it without
// disturbing other tests.

#include "support/TestService.h"

#include <QString>

class PrivateSlapd
{
public:
    // extraLdif: entries loaded besides the script's standard directory.
    explicit PrivateSlapd(const QString& extraLdif = {});
    ~PrivateSlapd();

    bool start();
    void stop();
    bool isRunning() const { return m_service.isRunning(); }
    // Freezes the server (SIGSTOP): connections are still accepted by the
    // kernel, but nothing answers; resume() lets it go on (SIGCONT).
    bool pause();
    bool resume();

    QString value(const char* name) const { return m_service.value(name); }
    // "127.0.0.1:PORT", as the "LDAPServer" setting takes it.
    QString serverSetting() const { return QStringLiteral("127.0.0.1:") + value("LDAP_PORT"); }
    QString errorText() const { return m_service.errorText(); }

private:
    TestService m_service{QStringLiteral("slapd.sh")};
    QString m_ldifPath;
    quint16 m_port = 0;
};
