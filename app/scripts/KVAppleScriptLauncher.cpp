/*
 * Runs the queued call-script calls one at a time, in arrival order. callScriptWithURL appends a
 * call and posts the process-queue notification; the observer set up in the constructor takes the
 * first call only while no script runs, checks the file and starts a CallScriptProcess. When that
 * process reports its result, scriptEnded logs it as an Outcome, emits callFinished and posts
 * again, which starts the next call. Calls still waiting when the application quits are logged,
 * not run.
 */
#include "scripts/KVAppleScriptLauncher.h"

#include "scripts/ScriptsTraceKeys.h"

#include "KVTelephony/KVTimerSource.h"

#include "KVFoundation/KVLog.h"
#include "KVFoundation/NotificationCenter.h"
#include "KVFoundation/UserDefaults.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cmath>

namespace {

KVLogCondition scriptTrace()
{
    return KVLogCondition::traceKey(kTraceAppleScript);
}

KVLogCondition always()
{
    return KVLogCondition::always();
}

} // namespace

KVAppleScriptLauncher::KVAppleScriptLauncher(UserDefaults* defaults, KVTimerSource* timers, QObject* parent)
    : QObject(parent), m_defaults(defaults), m_timers(timers)
{
    // Every post of this notification is one chance to start the next call; a post while a script
    // runs leaves the queue unchanged.
    NotificationCenter::defaultCenter().addObserver(this, QString::fromLatin1(kProcessQueueNotification),
        nullptr, [this](const KVNotification&) { processAppleScriptQueue(); });
    // Without an application object there is no quit signal, so calls still queued at the end are
    // not reported.
    if (QCoreApplication* application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, &KVAppleScriptLauncher::reportCallsNotRun);
}

KVAppleScriptLauncher::~KVAppleScriptLauncher()
{
    // Removed so that a later post cannot reach a destroyed launcher.
    NotificationCenter::defaultCenter().removeObserver(this);
}

namespace {

// A plain global: setSharedLauncher stores the pointer without taking ownership, and it stays null
// until set.
KVAppleScriptLauncher* s_sharedLauncher = nullptr;

} // namespace

KVAppleScriptLauncher* KVAppleScriptLauncher::sharedLauncher()
{
    return s_sharedLauncher;
}

void KVAppleScriptLauncher::setSharedLauncher(KVAppleScriptLauncher* launcher)
{
    s_sharedLauncher = launcher;
}

double KVAppleScriptLauncher::timeoutSeconds() const
{
    const double seconds = m_defaults->doubleForKey(QStringLiteral("CallScriptTimeout"));
    // Zero, negative and non-finite settings fall back to the default: -5 gives
    // kDefaultTimeoutSeconds, 2.5 gives 2.5.
    return std::isfinite(seconds) && seconds > 0 ? seconds : kDefaultTimeoutSeconds;
}

void KVAppleScriptLauncher::callScriptWithURL(
    const QUrl& url, const QString& handler, const QStringList& arguments)
{
    KVLog::logSelf(KV_SELF, true, scriptTrace(), "adding script to queue: url=%@; handler=%@; arguments=%@",
        url.path(), handler, arguments);
    m_scriptQueue.append(QueuedCall { url, handler, arguments });
    postProcessQueue();
}

void KVAppleScriptLauncher::postProcessQueue()
{
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kProcessQueueNotification));
}

void KVAppleScriptLauncher::processAppleScriptQueue()
{
    if (m_scriptQueue.isEmpty()) {
        KVLog::logSelf(KV_SELF, true, scriptTrace(), "empty queue");
        return;
    }
    KVLog::logSelf(KV_SELF, true, scriptTrace(), "scriptIsRunning = %d", int(scriptIsRunning()));
    if (scriptIsRunning()) {
        KVLog::logSelf(KV_SELF, true, scriptTrace(), "a script is currently running");
        return;
    }
    // Taken off the queue before it runs, so a call that cannot start never blocks the ones behind
    // it.
    const QueuedCall call = m_scriptQueue.takeFirst();
    KVLog::logSelf(KV_SELF, true, scriptTrace(), "url=%@; handler=%@; arguments=%@", call.url.path(),
        call.handler, call.arguments);
    runCall(call);
}

QString KVAppleScriptLauncher::reasonNotRunnable(const QString& path)
{
    const QFileInfo file(path);
    // The checks run from the broadest to the narrowest, and the first one that fails names the
    // reason; the empty text means the file can be run.
    if (!file.exists())
        return QStringLiteral("there is no such file");
    if (file.isDir())
        return QStringLiteral("it is a folder, not a script");
    if (!file.isFile())
        return QStringLiteral("it is not a regular file");
    if (!file.isExecutable())
        return QStringLiteral("it is not executable (chmod +x makes it so)");
    return QString();
}

void KVAppleScriptLauncher::runCall(const QueuedCall& call)
{
    const QString path = call.url.toLocalFile();
    if (const QString reason = reasonNotRunnable(path); !reason.isEmpty()) {
        KVLog::logSelf(KV_SELF, true, always(), "Script at '%@' cannot be loaded: %@", path, reason);
        // The calls behind it still run.
        Q_EMIT callFinished(path, call.handler, Outcome::CouldNotStart);
        postProcessQueue();
        return;
    }
    KVLog::logSelf(KV_SELF, true, scriptTrace(), "executing script...");
    // Owned by the launcher; scriptEnded releases it.
    m_running = new CallScriptProcess(m_timers, this);
    KVLog::logSelf(KV_SELF, true, scriptTrace(), "scriptIsRunning = %d", 1);
    // The call is captured by value so that scriptEnded still has its path and handler once it is
    // off the queue.
    connect(m_running, &CallScriptProcess::finished, this,
        [this, call](const CallScriptProcess::Result& result) { scriptEnded(call, result); });
    // Kept for this run so the time-out message shows the limit actually used, even if the setting
    // changes meanwhile.
    m_runningTimeout = timeoutSeconds();
    m_running->start(path, call.handler, call.arguments, m_runningTimeout);
}

void KVAppleScriptLauncher::scriptEnded(const QueuedCall& call, const CallScriptProcess::Result& result)
{
    KVLog::logSelf(KV_SELF, true, scriptTrace(), "[script executeAppleEvent:error:] has returned");
    // deleteLater, because this runs inside the process object's own finished signal and deleting
    // it now would destroy the sender during its emission.
    m_running->deleteLater();
    m_running = nullptr;
    KVLog::logSelf(KV_SELF, true, scriptTrace(), "scriptIsRunning = %d", 0);
    const QString path = call.url.toLocalFile();
    const Outcome outcome = report(path, call.handler, result);
    Q_EMIT callFinished(path, call.handler, outcome);
    // Starts the next queued call, if any.
    postProcessQueue();
}

KVAppleScriptLauncher::Outcome KVAppleScriptLauncher::report(
    const QString& path, const QString& handler, const CallScriptProcess::Result& result)
{
    using Kind = CallScriptProcess::Result::Kind;
    switch (result.kind) {
    case Kind::Exited:
        if (result.status == 0) {
            KVLog::logSelf(KV_SELF, true, scriptTrace(), "script execution completed successfully");
            return Outcome::Completed;
        }
        // This exit status is the script's way of saying it has no such handler; it is logged only
        // under the trace key, not as an error.
        if (result.status == kHandlerNotImplementedStatus) {
            KVLog::logSelf(KV_SELF, true, scriptTrace(),
                "The script at %@ does not implement the '%@' handler", path, handler);
            return Outcome::HandlerNotImplemented;
        }
        // Any other nonzero status is logged unconditionally with the status and the first
        // standard-error line.
        KVLog::logSelf(KV_SELF, true, always(), "error executing script at '%@': [%@] %@", path,
            QString::number(result.status), result.firstErrorLine);
        return Outcome::Failed;
    case Kind::Crashed:
        KVLog::logSelf(KV_SELF, true, always(), "error executing script at '%@': [%@] %@", path,
            QStringLiteral("signal %1").arg(result.status), result.firstErrorLine);
        return Outcome::Failed;
    case Kind::FailedToStart:
        KVLog::logSelf(
            KV_SELF, true, always(), "Script at '%@' cannot be loaded: %@", path, result.startError);
        return Outcome::CouldNotStart;
    case Kind::TimedOut:
        KVLog::logSelf(KV_SELF, true, always(),
            "Script at '%@' did not return from the '%@' handler within %@ seconds and was ended", path,
            handler, QString::number(m_runningTimeout));
        return Outcome::TimedOut;
    case Kind::Flooded:
        KVLog::logSelf(KV_SELF, true, always(),
            "Script at '%@' wrote more than %ld bytes to standard error in the '%@' handler and was ended; "
            "its first line: %@",
            path, long(CallScriptProcess::kStandardErrorLimit), handler, result.firstErrorLine);
        return Outcome::Flooded;
    }
    // Reached only for a kind outside the listed ones.
    return Outcome::Failed;
}

void KVAppleScriptLauncher::reportCallsNotRun()
{
    // Only calls still waiting are counted; a script that is running at quit is not part of this
    // report.
    if (m_scriptQueue.isEmpty())
        return;
    QStringList handlers;
    for (const QueuedCall& call : std::as_const(m_scriptQueue))
        handlers << call.handler;
    KVLog::logSelf(KV_SELF, true, always(), "quitting: %ld queued call script calls are not run (%@)",
        long(m_scriptQueue.size()), handlers.join(QStringLiteral(", ")));
}
