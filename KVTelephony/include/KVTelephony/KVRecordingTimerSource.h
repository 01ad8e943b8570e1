#pragma once

// A timer source for tests: records every scheduled call with its delay and
// runs it only when asked.

#include "KVTelephony/KVTimerSource.h"

#include <QList>
#include <QPointer>

class KVTELEPHONY_EXPORT KVRecordingTimerSource : public KVTimerSource
{
public:
    struct Entry
    {
        double seconds = 0;
        QPointer<QObject> context;
        std::function<void()> function;
    };

    void scheduleAfterDelay(double seconds, QObject* context, std::function<void()> function) override;

    // Delays of every call scheduled so far, in order (fired or not).
    QList<double> scheduledDelays() const { return m_delays; }
    int pendingCount() const { return int(m_pending.size()); }
    // Runs the oldest pending call (when its context still exists); answers
    // whether there was one.
    bool fireNext();
    void clear();

private:
    QList<double> m_delays;
    QList<Entry> m_pending;
};
