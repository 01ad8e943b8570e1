/*
 * Suppresses repeated log messages. The first copy of a message passes through and opens a timed
 * window; later copies inside that window are only counted, and when the window ends a summary
 * line reports the count. Windows live in a hash keyed by message and in a queue kept in arrival
 * order, so the oldest window is always at the front.
 */
#include "KVFoundation/KVLogRepeatFilter.h"

#include <QElapsedTimer>

#include <algorithm>

KVLogRepeatFilter::KVLogRepeatFilter(Clock clock) : m_clock(std::move(clock))
{
    if (!m_clock) {
        m_clock = [] {
            static const QElapsedTimer started = [] {
                QElapsedTimer timer;
                timer.start();
                return timer;
            }();
            return started.elapsed();
        };
    }
}

QStringList KVLogRepeatFilter::endWindows(const std::function<bool(const Window&)>& ended)
{
    QStringList summaries;
    // Windows end strictly oldest first, and the scan stops at the first window the predicate
    // keeps. A window with no repeats ends silently; two copies of "msg" end as "msg (repeated 1
    // time)".
    while (!m_order.empty()) {
        const auto it = m_windows.constFind(m_order.front());
        if (!ended(*it))
            break;
        if (it->repeats > 0)
            summaries << QStringLiteral("%1 (repeated %2 %3)")
                             .arg(it.key())
                             .arg(it->repeats)
                             .arg(it->repeats == 1 ? QStringLiteral("time") : QStringLiteral("times"));
        m_windows.erase(it);
        m_order.pop_front();
    }
    return summaries;
}

namespace {

// A line without a letter or digit (the separators of the start-up report)
// is layout, not a message.
bool isLayout(const QString& message)
{
    return std::none_of(message.cbegin(), message.cend(), [](QChar c) { return c.isLetterOrNumber(); });
}

} // namespace

QStringList KVLogRepeatFilter::filter(const QString& message)
{
    if (isLayout(message))
        return {message};
    const qint64 now = m_clock();
    // Windows close before the lookup, so a message that recurs after its window has ended is
    // emitted again as new. The size test is re-evaluated for each window, so the oldest windows
    // are evicted until the count drops below kMaximumTrackedMessages.
    QStringList lines = endWindows([&](const Window& window) {
        return now - window.startMs >= kWindowMs || m_order.size() >= size_t(kMaximumTrackedMessages);
    });
    const auto it = m_windows.find(message);
    if (it != m_windows.end()) {
        ++it->repeats;
        return lines;
    }
    m_windows.insert(message, Window{now, 0});
    m_order.push_back(message);
    lines << message;
    return lines;
}

QStringList KVLogRepeatFilter::flush()
{
    return endWindows([](const Window&) { return true; });
}
