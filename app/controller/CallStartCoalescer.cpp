/*
 * Coalesces call starts per line. add() keeps only the newest start of each connection and queues
 * one flushAll() on the event loop. flush() releases a single line early, and flushAll() releases
 * every line through the handler in first-held order. m_pending and m_order always hold the same
 * lines.
 */
#include "controller/CallStartCoalescer.h"

#include "KVTelephony/KVTelephonyConnection.h"

#include "KVFoundation/KVLog.h"

#include <QMetaObject>

CallStartCoalescer::CallStartCoalescer(Handler handler, QObject* parent)
    : QObject(parent), m_handler(std::move(handler))
{ }

void CallStartCoalescer::add(const Start& start)
{
    const KVTelephonyConnection* line = start.connection.data();
    // A start whose connection is already gone has no line to key it by and is dropped.
    if (!line)
        return;
    const auto held = m_pending.find(line);
    if (held == m_pending.end()) {
        m_pending.insert(line, start);
        m_order.append(line);
    } else {
        *held = start;
        ++m_replaced;
        ++m_replacedInBatch;
    }
    scheduleFlush();
}

void CallStartCoalescer::flush(KVTelephonyConnection* connection)
{
    const auto held = m_pending.find(connection);
    if (held == m_pending.end())
        return;
    const Start start = *held;
    m_pending.erase(held);
    m_order.removeOne(connection);
    handle(start);
}

void CallStartCoalescer::flushAll()
{
    // Cleared before the handlers run, so a start they add gets a new queued flush.
    m_flushScheduled = false;
    if (m_replacedInBatch > 0) {
        // One line for the whole batch: a burst must not flood the log.
        KVLog::logWithFormat("%lld calls were followed by a newer call on their line before they were shown; "
                             "only the newest of a line is shown",
            static_cast<long long>(m_replacedInBatch));
        m_replacedInBatch = 0;
    }
    while (!m_order.isEmpty()) {
        const KVTelephonyConnection* line = m_order.takeFirst();
        handle(m_pending.take(line));
    }
}

void CallStartCoalescer::scheduleFlush()
{
    if (m_flushScheduled)
        return;
    m_flushScheduled = true;
    QMetaObject::invokeMethod(this, &CallStartCoalescer::flushAll, Qt::QueuedConnection);
}

void CallStartCoalescer::handle(const Start& start)
{
    // A line removed meanwhile (its settings were changed) has no call to show.
    if (start.connection && m_handler)
        m_handler(start);
}
