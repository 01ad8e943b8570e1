#pragma once

// Every notification posted for one object (for any object when none is
// given), in the order they were posted, while the recorder lives.

#include "KVFoundation/NotificationCenter.h"

#include <QAnyStringView>
#include <QList>
#include <QObject>

class NotificationRecorder
{
public:
    explicit NotificationRecorder(const QObject* object = nullptr);
    ~NotificationRecorder();
    NotificationRecorder(const NotificationRecorder&) = delete;
    NotificationRecorder& operator=(const NotificationRecorder&) = delete;

    QList<KVNotification> all() const { return m_notifications; }
    QList<KVNotification> named(QAnyStringView name) const;
    int count(QAnyStringView name) const { return int(named(name).size()); }
    // Runs the event loop until `count` notifications of the name were posted.
    bool waitFor(QAnyStringView name, int count = 1, int timeoutMs = 10000) const;
    void clear() { m_notifications.clear(); }

private:
    QObject m_context;
    QList<KVNotification> m_notifications;
};
