/*
 * Runs the shared environment's slapd.sh script with "start" or "stop" for a directory server
 * whose state lives in this object's temporary folder. The folder, a port and the optional extra
 * LDIF reach the script through environment variables. start() collects the script's "export
 * NAME='value'" lines into a map that value(), isRunning() and the pause/resume signals all read.
 * stop() clears that map, so a start that failed or never ran leaves stop() with nothing to do.
 * The port is picked on the first start and reused by every restart.
 */
#include "PrivateSlapd.h"

#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <csignal>
#include <sys/types.h>

// An empty LDIF leaves m_ldifPath empty, so start() passes no SLAPD_LDIF and the script loads only
// its standard directory.
PrivateSlapd::PrivateSlapd(const QString& extraLdif)
{
    if (!extraLdif.isEmpty()) {
        m_ldifPath = m_state.filePath(QStringLiteral("extra.ldif"));
        QFile file(m_ldifPath);
        if (file.open(QIODevice::WriteOnly))
            file.write(extraLdif.toUtf8());
    }
}

PrivateSlapd::~PrivateSlapd() { stop(); }

QString PrivateSlapd::testenvDir()
{
    // The environment variable wins when it is set and non-empty; otherwise the folder is resolved
    // relative to the test source tree.
    const QString configured = qEnvironmentVariable("ORVANE_TESTENV");
    if (!configured.isEmpty())
        return configured;
    return QDir(OrvaneTest::sourceDir()).absoluteFilePath(QStringLiteral("../shared/testenv"));
}

bool PrivateSlapd::start()
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TESTENV_DIR"), m_state.path());
    // A restart asks for the port of the first start, so that settings stay valid.
    if (m_port == 0)
        m_port = OrvaneTest::freeTcpPort();
    env.insert(QStringLiteral("SLAPD_PORT"), QString::number(m_port));
    if (!m_ldifPath.isEmpty())
        env.insert(QStringLiteral("SLAPD_LDIF"), m_ldifPath);
    process.setProcessEnvironment(env);
    process.start(QStringLiteral("bash"), {testenvDir() + QStringLiteral("/slapd.sh"), QStringLiteral("start")});
    // A script that runs past 30 seconds or exits non-zero counts as a failed start, and its
    // standard error becomes errorText().
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        m_error = QString::fromUtf8(process.readAllStandardError());
        return false;
    }
    // MultilineOption makes ^ and $ match at each line, so every output line of the form export
    // NAME='value' is captured and any other output is ignored.
    static const QRegularExpression line(QStringLiteral("^export (\\w+)='(.*)'$"),
                                         QRegularExpression::MultilineOption);
    const QString output = QString::fromUtf8(process.readAllStandardOutput());
    for (auto it = line.globalMatch(output); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        m_env.insert(match.captured(1), match.captured(2));
    }
    // Success also needs at least one export line: a script that exits 0 but prints none leaves
    // the server treated as not running.
    return !m_env.isEmpty();
}

void PrivateSlapd::stop()
{
    if (m_env.isEmpty())
        return;
    resume(); // a frozen server would not end
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TESTENV_DIR"), m_state.path());
    process.setProcessEnvironment(env);
    process.start(QStringLiteral("bash"), {testenvDir() + QStringLiteral("/slapd.sh"), QStringLiteral("stop")});
    process.waitForFinished(30000);
    // Cleared even when the stop script fails or times out, so a second stop(), such as the
    // destructor's, returns at once.
    m_env.clear();
}

bool PrivateSlapd::pause()
{
    // SLAPD_PID comes from the start output; when it is absent, toLongLong gives 0 and no signal
    // is sent.
    const pid_t pid = pid_t(value("SLAPD_PID").toLongLong());
    return pid > 0 && ::kill(pid, SIGSTOP) == 0;
}

bool PrivateSlapd::resume()
{
    const pid_t pid = pid_t(value("SLAPD_PID").toLongLong());
    return pid > 0 && ::kill(pid, SIGCONT) == 0;
}
