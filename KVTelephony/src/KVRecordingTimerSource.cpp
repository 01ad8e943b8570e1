/*
 * Records each requested delay and queues its callback without running it. fireNext runs the
 * oldest callback, but only while its context object still exists. clear forgets both lists.
 */
#include "KVTelephony/KVRecordingTimerSource.h"

void KVRecordingTimerSource::scheduleAfterDelay(double seconds, QObject* context, std::function<void()> function)
{
    m_delays.append(seconds);
    m_pending.append(Entry{seconds, QPointer<QObject>(context), std::move(function)});
}

bool KVRecordingTimerSource::fireNext()
{
    if (m_pending.isEmpty())
        return false;
    Entry entry = m_pending.takeFirst();
    // A callback whose context is gone, or an empty callback, is still dequeued and still counts
    // as fired.
    if (entry.context && entry.function)
        entry.function();
    return true;
}

void KVRecordingTimerSource::clear()
{
    m_delays.clear();
    m_pending.clear();
}
