#pragma once

// The application's assertion handler: a failed assertion becomes one log
// line, "Assertion fired: ...", and, while the user default
// "ShowAssertionDialog" is on, a critical alert with the whole report; the
// program goes on. Installed at start for the main thread, and for every
// other thread without a handler of its own, where it writes the line only
// (alerts belong to the main thread).

#include "KVFoundation/AssertionHandler.h"

class KVAlertPresenter;
class UserDefaults;

class KVAssertionHandler : public AssertionHandler
{
public:
    // Null means, at the time of a failure, the standard settings and the
    // shared alert presenter (the handler is installed before either is set up).
    explicit KVAssertionHandler(UserDefaults* defaults = nullptr, KVAlertPresenter* alerts = nullptr);

    // Makes this the main thread's handler and the process-wide one. Call on
    // the main thread.
    void install();

    void handleFailureInMethod(
        const KVLogCaller& caller, const char* file, int line, const QString& description) override;
    void handleFailureInFunction(
        const char* function, const char* file, int line, const QString& description) override;

    // A source path from the last of the repository's top-level folders on:
    // ".../app/controller/AppController.cpp"; unchanged when it holds none.
    static QString cleanPath(const QString& path);

private:
    void report(const QString& text);

    UserDefaults* m_defaults;
    KVAlertPresenter* m_alerts;
};
