/*
 * Installs handlers that write a call stack to standard error before the process dies: one for the
 * signals in kFatalSignals and one for std::terminate. The signal handler restores the default
 * actions and re-raises, so the process still ends by its original signal.
 */
#include "orvane/CrashHandlers.h"

#include "KVFoundation/KVLog.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <execinfo.h>
#include <unistd.h>

namespace {

constexpr int kFatalSignals[]
    = { SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGFPE, SIGBUS, SIGSEGV, SIGSYS, SIGALRM, SIGXCPU, SIGXFSZ };

void writeRaw(const char* text)
{
    const ssize_t ignored = ::write(STDERR_FILENO, text, std::strlen(text));
    (void)ignored;
}

// Only async-signal-safe calls: the number is formatted by hand and the
// stack written straight to standard error (the log file).
void mySignalHandler(int signalNumber)
{
    char line[64] = "mySignalHandler: Caught SIG ";
    char digits[12];
    int length = 0;
    // Digits are gathered last first and copied back reversed, so 11 is stored as '1','1'; the
    // bound on at leaves room for the newline and the terminator.
    for (int n = signalNumber; n > 0 && length < 11; n /= 10)
        digits[length++] = char('0' + n % 10);
    size_t at = std::strlen(line);
    while (length > 0 && at < sizeof(line) - 2)
        line[at++] = digits[--length];
    line[at++] = '\n';
    line[at] = '\0';
    writeRaw(line);
    void* frames[64];
    const int count = backtrace(frames, 64);
    backtrace_symbols_fd(frames, count, STDERR_FILENO);
    // The default actions come back before the re-raise, so kill ends the process instead of
    // entering this handler again.
    for (int handled : kFatalSignals)
        std::signal(handled, SIG_DFL);
    ::kill(::getpid(), signalNumber);
}

void uncaughtExceptionHandler()
{
    QString name = QStringLiteral("unknown exception");
    QString reason;
    if (std::exception_ptr current = std::current_exception()) {
        try {
            // Rethrowing is how the exception's type is found; a type not derived from
            // std::exception keeps the "unknown exception" name and an empty reason.
            std::rethrow_exception(current);
        } catch (const std::exception& error) {
            name = QStringLiteral("std::exception");
            reason = QString::fromLocal8Bit(error.what());
        } catch (...) { }
    }
    KVLog::logFunctionName(
        "uncaughtExceptionHandler", true, KVLogCondition::always(), "Caught %@: %@", name, reason);
    void* frames[64];
    const int count = backtrace(frames, 64);
    backtrace_symbols_fd(frames, count, STDERR_FILENO);
    std::abort();
}

} // namespace

void CrashHandlers::installSignalHandlers()
{
    // With SIGPIPE ignored, a write to a closed pipe or socket fails with an error instead of
    // ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    for (int handled : kFatalSignals)
        std::signal(handled, mySignalHandler);
}

void CrashHandlers::installUncaughtExceptionHandler()
{
    KVLog::logFunctionName("installUncaughtExceptionHandler", true, KVLogCondition::always(), "");
    std::set_terminate(uncaughtExceptionHandler);
}
