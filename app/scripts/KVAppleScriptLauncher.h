#pragma once

// Runs call scripts one after another in the order the calls arrive. A call
// is queued with callScriptWithURL() and the queue is worked off through the
// notification "ProcessAppleScriptQueueNotification", which the launcher
// posts itself whenever a call is queued or a script has ended. Each script
// is an executable file run as `script HANDLER ARG...` (CallScriptProcess);
// its exit status tells the outcome: 0 done, 80 the script does not handle
// this event (a trace line only), anything else an error (one log line with
// the status and the first line of its standard error). A script that does
// not end within "CallScriptTimeout" seconds (default 30) is ended and the
// queue moves on. The main thread never waits for a script.

#include "scripts/CallScriptProcess.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

class KVTimerSource;
class UserDefaults;

class KVAppleScriptLauncher : public QObject
{
    Q_OBJECT
public:
    static constexpr const char* kProcessQueueNotification = "ProcessAppleScriptQueueNotification";
    // The exit status of a script that does not implement a handler.
    static constexpr int kHandlerNotImplementedStatus = 80;
    static constexpr double kDefaultTimeoutSeconds = 30.0;

    enum class Outcome { Completed, HandlerNotImplemented, Failed, CouldNotStart, TimedOut, Flooded };
    Q_ENUM(Outcome)

    KVAppleScriptLauncher(UserDefaults* defaults, KVTimerSource* timers, QObject* parent = nullptr);
    ~KVAppleScriptLauncher() override;

    // The launcher of the application, as the composition root installed it
    // (null before).
    static KVAppleScriptLauncher* sharedLauncher();
    static void setSharedLauncher(KVAppleScriptLauncher* launcher);

    void callScriptWithURL(const QUrl& url, const QString& handler, const QStringList& arguments);
    void processAppleScriptQueue();

    bool scriptIsRunning() const { return m_running != nullptr; }
    qsizetype queuedCallCount() const { return m_scriptQueue.size(); }
    // "CallScriptTimeout" in seconds; the default for a missing or
    // non-positive value.
    double timeoutSeconds() const;

Q_SIGNALS:
    // A queued call has been worked off (run, or found not runnable).
    void callFinished(const QString& path, const QString& handler, KVAppleScriptLauncher::Outcome outcome);

private:
    struct QueuedCall
    {
        QUrl url;
        QString handler;
        QStringList arguments;
    };

    // Why the file cannot be run, or empty when it can.
    static QString reasonNotRunnable(const QString& path);
    void runCall(const QueuedCall& call);
    void scriptEnded(const QueuedCall& call, const CallScriptProcess::Result& result);
    Outcome report(const QString& path, const QString& handler, const CallScriptProcess::Result& result);
    void postProcessQueue();
    void reportCallsNotRun();

    UserDefaults* m_defaults;
    KVTimerSource* m_timers;
    QList<QueuedCall> m_scriptQueue;
    CallScriptProcess* m_running = nullptr;
    // The time limit of the running script.
    double m_runningTimeout = kDefaultTimeoutSeconds;
};
