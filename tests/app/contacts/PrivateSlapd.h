#pragma once

// A directory server of the test's own, started with the shared test
// environment's slapd script in a private state folder, so that a test can
// stop and restart it without disturbing other tests.

#include <QMap>
#include <QString>
#include <QTemporaryDir>

class PrivateSlapd
{
public:
    // extraLdif: entries loaded besides the script's standard directory.
    explicit PrivateSlapd(const QString& extraLdif = {});
    ~PrivateSlapd();

    bool start();
    void stop();
    // Freezes the server (SIGSTOP): connections are still accepted by the
    // kernel, but nothing answers; resume() lets it go on (SIGCONT).
    bool pause();
    bool resume();
    bool isRunning() const { return !m_env.isEmpty(); }

    QString value(const char* name) const { return m_env.value(QLatin1String(name)); }
    // "127.0.0.1:PORT", as the "LDAPServer" setting takes it.
    QString serverSetting() const { return QStringLiteral("127.0.0.1:") + value("LDAP_PORT"); }
    QString errorText() const { return m_error; }

    // The folder of the environment scripts: $ORVANE_TESTENV, else the
    // shared folder beside the source tree.
    static QString testenvDir();

private:
    QTemporaryDir m_state;
    QString m_ldifPath;
    quint16 m_port = 0;
    QMap<QString, QString> m_env;
    QString m_error;
};
