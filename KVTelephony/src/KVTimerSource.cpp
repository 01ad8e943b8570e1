/*
 * Provides one process-wide timer source that runs a callback after a delay from the main thread's
 * event loop. The callback is skipped once its context object is gone. scheduleAfterDelay clamps
 * the delay and guards the callback, then creates the timer on the main thread.
 */
#include "KVTelephony/KVTimerSource.h"

#include "KVFoundation/KVMainThread.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

class MainRunLoopTimerSource : public KVTimerSource
{
public:
    void scheduleAfterDelay(double seconds, QObject* context, std::function<void()> function) override
    {
        // The delay is clamped to 0–86400 seconds and rounded to milliseconds. For example, 1.0004
        // s gives 1000 ms, and a negative delay gives 0.
        const int milliseconds = int(std::lround(std::clamp(seconds, 0.0, 86400.0) * 1000.0));
        QPointer<QObject> guard(context);
        auto fire = [guard, function = std::move(function)]() {
            if (guard)
                function();
        };
        // The timer must live on the main thread to fire from its event loop.
        QObject* receiver = context ? context : QCoreApplication::instance();
        if (!receiver)
            return;
        KVMainThread::invoke([milliseconds, target = QPointer<QObject>(receiver), fire]() {
            if (target)
                QTimer::singleShot(milliseconds, target, fire);
        });
    }
};

} // namespace

KVTimerSource::~KVTimerSource() = default;

KVTimerSource* KVTimerSource::mainRunLoop()
{
    static MainRunLoopTimerSource source;
    return &source;
}
