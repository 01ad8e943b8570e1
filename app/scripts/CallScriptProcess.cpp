#include "scripts/CallScriptProcess.h"

#include "KVTelephony/KVTimerSource.h"

#include "KVFoundation/KVStandardPaths.h"

#include <QProcessEnvironment>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace {

// The first line of what a script wrote, fit for one log line.
QString firstLineOf(const QByteArray& bytes)
{
    const qsizetype end = bytes.indexOf('\n');
    QString line = QString::fromUtf8(end >= 0 ? bytes.left(end) : bytes);
    if (line.endsWith(u'\r'))
        line.chop(1);
    for (QChar& c : line) {
        if (c.category() == QChar::Other_Control)
            c = u'?';
    }
    if (line.size() > CallScriptProcess::kFirstLineLimit)
        line = line.left(CallScriptProcess::kFirstLineLimit) + QStringLiteral("…");
    return line;
}

} // namespace

CallScriptProcess::CallScriptProcess(KVTimerSource* timers, QObject* parent)
    : QObject(parent), m_timers(timers)
{
    m_process.setStandardInputFile(QProcess::nullDevice());
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.setReadChannel(QProcess::StandardError);
    // Its own session and process group: a time-out ends the script together
    // with what it started, and it never reads from Orvane's terminal.
    m_process.setChildProcessModifier([] { ::setsid(); });
    connect(&m_process, &QProcess::readyReadStandardError, this, &CallScriptProcess::readStandardError);
    connect(&m_process, &QProcess::finished, this, &CallScriptProcess::processFinished);
    connect(&m_process, &QProcess::errorOccurred, this, &CallScriptProcess::processFailed);
}

CallScriptProcess::~CallScriptProcess()
{
    // Destroyed while the script runs: it is ended with everything it
    // started (QProcess would end the script alone).
    m_process.disconnect(this);
    if (m_process.state() != QProcess::NotRunning) {
        signalProcessGroup(SIGKILL);
        m_process.waitForFinished(1000);
    }
    delete m_timerContext;
}

QStringList CallScriptProcess::argumentVector(const QString& handler, const QStringList& arguments)
{
    QStringList vector { handler };
    vector.reserve(arguments.size() + 1);
    for (QString argument : arguments)
        vector << argument.replace(QChar(0), QChar::ReplacementCharacter);
    vector.first().replace(QChar(0), QChar::ReplacementCharacter);
    return vector;
}

void CallScriptProcess::start(
    const QString& path, const QString& handler, const QStringList& arguments, double timeoutSeconds)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ORVANE_HANDLER"), handler);
    m_process.setProcessEnvironment(environment);
    m_process.setWorkingDirectory(KVStandardPaths::homeFolder());
    m_process.setProgram(path);
    m_process.setArguments(argumentVector(handler, arguments));
    m_timerContext = new QObject(this);
    m_timers->scheduleAfterDelay(timeoutSeconds, m_timerContext, [this] { endFor(Result::Kind::TimedOut); });
    m_process.start(QIODevice::ReadOnly);
    // Known from the fork on; the child makes it its group's number before
    // the script runs.
    m_processGroup = m_process.processId();
}

void CallScriptProcess::readStandardError()
{
    const QByteArray data = m_process.readAllStandardError();
    m_standardErrorBytes += data.size();
    // Enough bytes for the first line; the rest is counted, not kept.
    const qsizetype room = kFirstLineLimit * 4 - m_standardError.size();
    if (room > 0 && !m_standardError.contains('\n'))
        m_standardError += data.left(room);
    if (m_standardErrorBytes > kStandardErrorLimit && m_endedFor == Result::Kind::Exited) {
        m_process.closeReadChannel(QProcess::StandardError);
        endFor(Result::Kind::Flooded);
    }
}

void CallScriptProcess::endFor(Result::Kind reason)
{
    if (m_finished || m_endedFor != Result::Kind::Exited)
        return;
    m_endedFor = reason;
    signalProcessGroup(SIGTERM);
    m_timers->scheduleAfterDelay(kKillGraceSeconds, m_timerContext, [this] { signalProcessGroup(SIGKILL); });
}

void CallScriptProcess::signalProcessGroup(int signalNumber)
{
    if (m_processGroup <= 0)
        return;
    // The group is gone once its leader has been reaped and every member
    // left; then the leader alone may still be there (it changed its group).
    if (::kill(-pid_t(m_processGroup), signalNumber) != 0)
        ::kill(pid_t(m_processGroup), signalNumber);
}

void CallScriptProcess::processFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    if (m_endedFor != Result::Kind::Flooded)
        readStandardError();
    Result result;
    result.kind = exitStatus == QProcess::CrashExit ? Result::Kind::Crashed : Result::Kind::Exited;
    if (m_endedFor != Result::Kind::Exited)
        result.kind = m_endedFor;
    result.status = exitCode;
    result.firstErrorLine = firstLineOf(m_standardError);
    finish(result);
}

void CallScriptProcess::processFailed(QProcess::ProcessError error)
{
    // Crashes and read errors are followed by finished(); only a failed start
    // ends the run here.
    if (error != QProcess::FailedToStart)
        return;
    Result result;
    result.kind = Result::Kind::FailedToStart;
    result.startError = m_process.errorString();
    finish(result);
}

void CallScriptProcess::finish(Result result)
{
    if (m_finished)
        return;
    m_finished = true;
    m_processGroup = 0;
    delete m_timerContext;
    m_timerContext = nullptr;
    Q_EMIT finished(result);
}
