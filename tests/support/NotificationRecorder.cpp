/*
 * Collects the notifications the default NotificationCenter delivers to an observer registered for
 * one object into a list, for as long as the recorder exists, and lets a test filter them by name
 * or wait for them. The observer is keyed by the private m_context, and the destructor removes it
 * by that same key, so the callback that captures this is unregistered before the recorder goes
 * away.
 */
#include "support/NotificationRecorder.h"

#include "support/TestEnvironment.h"

NotificationRecorder::NotificationRecorder(const QObject* object)
{
    NotificationCenter::defaultCenter().addObserver(
        &m_context, QString(), object, [this](const KVNotification& n) { m_notifications << n; });
}

NotificationRecorder::~NotificationRecorder()
{
    NotificationCenter::defaultCenter().removeObserver(&m_context);
}

QList<KVNotification> NotificationRecorder::named(QAnyStringView name) const
{
    QList<KVNotification> result;
    // Goes through the whole list on each call, so the result keeps the posting order.
    for (const KVNotification& n : m_notifications)
        if (QAnyStringView::compare(n.name, name) == 0)
            result << n;
    return result;
}

bool NotificationRecorder::waitFor(QAnyStringView name, int count, int timeoutMs) const
{
    // The view may point at a temporary of the caller: keep a copy.
    const QString wanted = name.toString();
    // count re-filters the full list on each poll, so notifications that arrive while waiting are
    // counted as well.
    return OrvaneTest::waitFor([&] { return this->count(wanted) >= count; }, std::chrono::milliseconds(timeoutMs));
}
