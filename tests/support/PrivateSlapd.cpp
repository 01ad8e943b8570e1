#include "support/PrivateSlapd.h"

#include "support/TestEnvironment.h"

#include <QFile>

#include <csignal>
#include <sys/types.h>

PrivateSlapd::PrivateSlapd(const QString& extraLdif)
{
    if (!extraLdif.isEmpty()) {
        m_ldifPath = m_service.folder() + QStringLiteral("/extra.ldif");
        QFile file(m_ldifPath);
        if (file.open(QIODevice::WriteOnly))
            file.write(extraLdif.toUtf8());
    }
}

bool PrivateSlapd::start()
{
    // A restart asks for the port of the first start, so that settings stay valid.
    if (m_port == 0)
        m_port = OrvaneTest::freeTcpPort();
    QMap<QString, QString> environment{{QStringLiteral("SLAPD_PORT"), QString::number(m_port)}};
    if (!m_ldifPath.isEmpty())
        environment.insert(QStringLiteral("SLAPD_LDIF"), m_ldifPath);
    return m_service.start({}, environment);
}

PrivateSlapd::~PrivateSlapd()
{
    stop();
}

void PrivateSlapd::stop()
{
    if (!m_service.isRunning())
        return;
    resume(); // a frozen server would not end
    m_service.stop();
}

bool PrivateSlapd::pause()
{
    const pid_t pid = pid_t(value("SLAPD_PID").toLongLong());
    return pid > 0 && ::kill(pid, SIGSTOP) == 0;
}

bool PrivateSlapd::resume()
{
    const pid_t pid = pid_t(value("SLAPD_PID").toLongLong());
    return pid > 0 && ::kill(pid, SIGCONT) == 0;
}
