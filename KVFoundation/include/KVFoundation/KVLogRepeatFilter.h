#pragma once

// Keeps a log readable when something repeats fast: a message that was
// written less than a window ago is not written again but counted, and once
// its window has passed one line "<message> (repeated N times)" tells how
// often it came in between. A tight loop thus writes at most two lines per
// distinct message and window, however fast it runs. Lines without a letter
// or digit (separators) are layout and always written.
//
// Not thread-safe on its own: KVLog calls it under its lock.

#include "KVFoundation/KVFoundationExport.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>

class KVFOUNDATION_EXPORT KVLogRepeatFilter
{
public:
    // Milliseconds on a monotonic clock.
    using Clock = std::function<qint64()>;

    static constexpr qint64 kWindowMs = 1000;
    // More distinct messages than this within one window end the oldest
    // windows early, so that the filter's memory stays small.
    static constexpr int kMaximumTrackedMessages = 4096;

    explicit KVLogRepeatFilter(Clock clock = {});

    // The lines to write for this message, in order: the summaries of
    // windows that have passed, then the message unless it repeats one of
    // the current window.
    QStringList filter(const QString& message);
    // The summaries of every repeated message, at once (at exit).
    QStringList flush();

private:
    struct Window
    {
        qint64 startMs = 0;
        qint64 repeats = 0;
    };
    // Ends the oldest windows while the predicate holds for them.
    QStringList endWindows(const std::function<bool(const Window&)>& ended);

    Clock m_clock;
    QHash<QString, Window> m_windows;
    // Messages in the order their windows began.
    std::deque<QString> m_order;
};
