#pragma once

// One run of a call script: the executable file is started as
// `script HANDLER ARG1 ... ARGn` (an argument vector, never a shell), with
// Orvane's environment plus ORVANE_HANDLER, in its own process group, with
// standard input and output on /dev/null. The first line it writes to
// standard error is kept for the error report. A script that runs past its
// time limit, or floods standard error with more than kStandardErrorLimit
// bytes, is ended: SIGTERM to its process group, SIGKILL after a grace
// period. Nothing here waits: the result arrives through finished().

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

class KVTimerSource;

class CallScriptProcess : public QObject
{
    Q_OBJECT
public:
    static constexpr qsizetype kStandardErrorLimit = 64 * 1024;
    static constexpr qsizetype kFirstLineLimit = 500;
    static constexpr double kKillGraceSeconds = 3.0;

    struct Result
    {
        enum class Kind { Exited, Crashed, FailedToStart, TimedOut, Flooded };
        Kind kind = Kind::Exited;
        // The exit status (Exited) or the signal that ended it (Crashed).
        int status = 0;
        // Why it did not start (FailedToStart).
        QString startError;
        // The first line written to standard error, control characters
        // replaced, at most kFirstLineLimit characters.
        QString firstErrorLine;
    };

    explicit CallScriptProcess(KVTimerSource* timers, QObject* parent = nullptr);
    ~CallScriptProcess() override;

    // Starts the script; finished() follows exactly once.
    void start(
        const QString& path, const QString& handler, const QStringList& arguments, double timeoutSeconds);

    // The texts as the script receives them: a NUL cannot be part of an
    // argument vector (it would cut the text short), so it becomes U+FFFD.
    static QStringList argumentVector(const QString& handler, const QStringList& arguments);

Q_SIGNALS:
    void finished(const CallScriptProcess::Result& result);

private:
    void readStandardError();
    void processFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void processFailed(QProcess::ProcessError error);
    // Ends the run for a reason (TimedOut or Flooded): SIGTERM, later SIGKILL.
    void endFor(Result::Kind reason);
    void signalProcessGroup(int signalNumber);
    void finish(Result result);

    KVTimerSource* m_timers;
    QProcess m_process;
    // Context of the pending time-out calls: deleted when the run ends so
    // that they do nothing afterwards.
    QObject* m_timerContext = nullptr;
    qint64 m_processGroup = 0;
    QByteArray m_standardError;
    qsizetype m_standardErrorBytes = 0;
    // Exited: not ended by us; else why we ended it.
    Result::Kind m_endedFor = Result::Kind::Exited;
    bool m_finished = false;
};
