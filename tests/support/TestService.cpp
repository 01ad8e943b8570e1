#include "support/TestService.h"

#include "support/TestEnvironment.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <utility>

TestService::TestService(QString script)
    : m_script(std::move(script))
{
}

TestService::~TestService() { stop(); }

QString TestService::scriptPath(const QString& script)
{
    return OrvaneTest::sourceDir() + QStringLiteral("/tests/services/") + script;
}

bool TestService::start(const QStringList& arguments, const QMap<QString, QString>& environment)
{
    const std::optional<QString> output = runScript(QStringList{QStringLiteral("start")} + arguments, environment);
    if (!output)
        return false;
    static const QRegularExpression line(QStringLiteral("^export (\\w+)='(.*)'$"),
                                         QRegularExpression::MultilineOption);
    m_values.clear();
    for (auto it = line.globalMatch(*output); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        m_values.insert(match.captured(1), match.captured(2));
    }
    if (m_values.isEmpty())
        m_error = m_script + QStringLiteral(" printed no variables: ") + *output;
    return isRunning();
}

void TestService::stop()
{
    if (!isRunning())
        return;
    runScript({QStringLiteral("stop")}, {});
    m_values.clear();
}

std::optional<QString> TestService::run(const QStringList& arguments)
{
    return runScript(arguments, {});
}

std::optional<QString> TestService::runScript(const QStringList& arguments, const QMap<QString, QString>& environment)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TESTENV_DIR"), m_state.path());
    for (auto it = environment.begin(); it != environment.end(); ++it)
        env.insert(it.key(), it.value());
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QStringLiteral("bash"), QStringList{scriptPath(m_script)} + arguments);
    // Generous: a daemon's start on a loaded machine can take several seconds.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        m_error = m_script + u' ' + arguments.join(u' ') + QStringLiteral(": no answer within 60 s");
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        m_error = QString::fromUtf8(process.readAllStandardError()).trimmed();
        return std::nullopt;
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}
