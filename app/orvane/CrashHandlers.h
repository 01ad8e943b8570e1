#pragma once

// Fatal signals and uncaught C++ exceptions are written into the log with a
// call stack before the process ends the normal way.

namespace CrashHandlers {

// Ignores SIGPIPE and routes the fatal signals to the logging handler.
void installSignalHandlers();
// The handler for exceptions nobody caught (std::set_terminate).
void installUncaughtExceptionHandler();

} // namespace CrashHandlers
