#pragma once

// Holds back the start of an incoming call (a Delivered or Queued event)
// until the events that arrived with it are read, so that a line that reports
// many calls at once (a telephone system replaying its backlog, a burst of
// calls while the application was busy) costs one caller display and one
// contact search, for the newest call, instead of one per call. A newer start
// on the same line replaces the one held back; any other event of the line
// (answered, cleared, transferred, ...) first lets the held start through, so
// the order of a line's events stays as the telephone system sent it.
//
// The starts are let through from the event loop right after the current
// batch of events (no timer: nothing waits for them). Main thread only.

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class KVTelephonyConnection;

class CallStartCoalescer : public QObject
{
    Q_OBJECT
public:
    struct Start
    {
        QPointer<KVTelephonyConnection> connection;
        QString alertingOrQueuedDevice;
        QString callingDevice;
        QString calledDevice;
        bool isQueued = false;
    };
    // Handles a start that is let through (the connection is still there).
    using Handler = std::function<void(const Start&)>;

    explicit CallStartCoalescer(Handler handler, QObject* parent = nullptr);

    // Holds the start back in place of one the line has held back.
    void add(const Start& start);
    // Lets the line's held start through now (before another event of it).
    void flush(KVTelephonyConnection* connection);
    // Lets every held start through.
    void flushAll();

    qsizetype pendingCount() const { return m_pending.size(); }
    // How many starts a newer start of their line replaced so far.
    qint64 replacedCount() const { return m_replaced; }

private:
    void scheduleFlush();
    void handle(const Start& start);

    Handler m_handler;
    // Line -> its newest start; m_order keeps the lines in the order of
    // their first held start.
    QHash<const KVTelephonyConnection*, Start> m_pending;
    QList<const KVTelephonyConnection*> m_order;
    bool m_flushScheduled = false;
    qint64 m_replaced = 0;
    qint64 m_replacedInBatch = 0;
};
