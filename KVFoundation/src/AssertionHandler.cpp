/*
 * Handles failed assertions by writing an always-shown log line that names the failing method or
 * function, the file name and the line, then throwing a KVException that carries an exception name
 * and a reason. The handler is looked up on each call: the calling thread's own handler, else the
 * process handler, else a static default. Handlers are not owned here; setting or destroying them
 * only changes the two slots.
 */
#include "KVFoundation/AssertionHandler.h"
#include "KVFoundation/KVLog.h"

#include <QFileInfo>

#include <atomic>

// The what() text is built once as "name: reason" in UTF-8, so it stays valid for the exception's
// lifetime.
KVException::KVException(const QString& name, const QString& reason)
    : m_name(name), m_reason(reason), m_what((name + QStringLiteral(": ") + reason).toUtf8())
{ }

namespace {

thread_local AssertionHandler* t_threadHandler = nullptr;
std::atomic<AssertionHandler*> s_processHandler { nullptr };

QString fileName(const char* path)
{
    // Only the last path component is kept; a null path gives the empty text.
    return QFileInfo(QString::fromUtf8(path ? path : "")).fileName();
}

QString methodText(const KVLogCaller& caller)
{
    // Gives "-[Class method]" for an instance caller, "+[Class method]" for a class caller, and
    // the caller's own description otherwise; an empty method shows as "<<no method>>".
    const QString method = caller.method().isEmpty() ? QStringLiteral("<<no method>>") : caller.method();
    switch (caller.form()) {
    case KVLogCaller::Form::Instance:
        return kvFormat("-[%@ %@]", caller.className(), method);
    case KVLogCaller::Form::ClassObject:
        return kvFormat("+[%@ %@]", caller.className(), method);
    default:
        return caller.description();
    }
}

} // namespace

AssertionHandler::~AssertionHandler()
{
    if (t_threadHandler == this)
        t_threadHandler = nullptr;
    AssertionHandler* self = this;
    // Clears the process slot only if it still holds this handler; a different handler installed
    // later stays in place.
    s_processHandler.compare_exchange_strong(self, nullptr);
}

AssertionHandler& AssertionHandler::currentHandler()
{
    static AssertionHandler raising;
    if (t_threadHandler)
        return *t_threadHandler;
    // The acquire load pairs with the release store in setProcessHandler, so a handler installed
    // on another thread is seen fully constructed.
    if (AssertionHandler* process = s_processHandler.load(std::memory_order_acquire))
        return *process;
    return raising;
}

void AssertionHandler::setCurrentHandler(AssertionHandler* handler)
{
    t_threadHandler = handler;
}

void AssertionHandler::setProcessHandler(AssertionHandler* handler)
{
    s_processHandler.store(handler, std::memory_order_release);
}

void AssertionHandler::handleFailureInMethod(
    const KVLogCaller& caller, const char* file, int line, const QString& description)
{
    // The log line is written before the throw, so it is kept even when the exception is caught.
    KVLog::logAlwaysText(true,
        kvFormat("*** Assertion failure in %@, %@:%d", methodText(caller), fileName(file), line));
    throw KVException(QString::fromLatin1(KVInternalInconsistencyException), description);
}

void AssertionHandler::handleFailureInFunction(
    const char* function, const char* file, int line, const QString& description)
{
    KVLog::logAlwaysText(true,
        kvFormat("*** Assertion failure in %@(), %@:%d", QString::fromUtf8(function ? function : ""),
            fileName(file), line));
    throw KVException(QString::fromLatin1(KVInternalInconsistencyException), description);
}

void AssertionHandler::handleFailureInFunctionWithExceptionName(const QString& functionName,
    const QString& file, qint64 line, const QString& exceptionName, const QString& format,
    const KVFormatArgs& arguments)
{
    KVLog::logAlwaysText(true,
        kvFormat("*** Assertion failure in %@(), %@:%ld", functionName, QFileInfo(file).fileName(), line));
    // The expanded text is passed as the argument of "%@" rather than as a format, so percent
    // signs in it are not read a second time.
    throw KVException(exceptionName, kvFormat("%@", kvFormatv(QStringView(format), arguments)));
}

void AssertionHandler::handleFailureInMethodWithExceptionName(const QString& method,
    const QString& className, bool classLevel, const QString& file, qint64 line,
    const QString& exceptionName, const QString& format, const KVFormatArgs& arguments)
{
    KVLog::logAlwaysText(true,
        kvFormat("*** Assertion failure in %@[%@ %@], %@:%ld", classLevel ? "+" : "-", className, method,
            QFileInfo(file).fileName(), line));
    throw KVException(exceptionName, kvFormat("%@", kvFormatv(QStringView(format), arguments)));
}
