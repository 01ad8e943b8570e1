#include "support/PrivateSlapd.h"

#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <chrono>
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

namespace {

// The state letter of one task in /proc/<pid>/task/<tid>/stat: the field
// after the command name in parentheses.
QChar taskState(const QString& statPath)
{
    QFile file(statPath);
    if (!file.open(QIODevice::ReadOnly))
        return QChar();
    const QByteArray stat = file.readAll();
    const qsizetype close = stat.lastIndexOf(')');
    return close >= 0 && close + 2 < stat.size() ? QChar::fromLatin1(stat.at(close + 2)) : QChar();
}

bool allTasksStopped(pid_t pid)
{
    const QString tasksPath = QStringLiteral("/proc/%1/task").arg(pid);
    const QStringList tasks = QDir(tasksPath).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    if (tasks.isEmpty())
        return false;
    for (const QString& task : tasks) {
        if (taskState(tasksPath + QLatin1Char('/') + task + QStringLiteral("/stat")) != QLatin1Char('T'))
            return false;
    }
    return true;
}

} // namespace

bool PrivateSlapd::pause()
{
    const pid_t pid = pid_t(value("SLAPD_PID").toLongLong());
    if (pid <= 0 || ::kill(pid, SIGSTOP) != 0)
        return false;
    // The signal is delivered when the server's threads are next scheduled;
    // on a busy machine a request sent right after kill() may still be
    // answered. Only a server whose every thread is stopped counts as frozen.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!allTasksStopped(pid)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QThread::msleep(2);
    }
    return true;
}

bool PrivateSlapd::resume()
{
    const pid_t pid = pid_t(value("SLAPD_PID").toLongLong());
    return pid > 0 && ::kill(pid, SIGCONT) == 0;
}
