/*
 * Serves the AvahiPoll table with Qt objects. The constructor fills the table with free functions
 * that forward to AvahiWatch and AvahiTimeout objects; these are created with new when the library
 * asks and destroyed with deleteLater when it frees them. Each object keeps a freed flag, so that
 * notifier or timer events still queued after the release do not call back into the library.
 * poll() hands out the table's address for avahi_client_new.
 */
#include "presence/AvahiQtPoll.h"

#include <QSocketNotifier>
#include <QTimer>

#include <avahi-common/watch.h>

#include <sys/time.h>

#include <algorithm>
#include <limits>

// The C library sees these two as opaque types; here they are small QObjects
// that live on the adapter's thread.
struct AvahiWatch : public QObject
{
    // Both notifiers are made for the descriptor at once; update() only switches them on and off.
    AvahiWatch(int fd, AvahiWatchEvent events, AvahiWatchCallback callback, void* userdata)
        : m_read(fd, QSocketNotifier::Read), m_write(fd, QSocketNotifier::Write), m_fd(fd),
          m_callback(callback), m_userdata(userdata)
    {
        QObject::connect(&m_read, &QSocketNotifier::activated, this, [this] { dispatch(AVAHI_WATCH_IN); });
        QObject::connect(&m_write, &QSocketNotifier::activated, this, [this] { dispatch(AVAHI_WATCH_OUT); });
        update(events);
    }

    void update(AvahiWatchEvent events)
    {
        // Once released, no later update can switch a notifier back on.
        m_read.setEnabled(!m_freed && (events & AVAHI_WATCH_IN));
        m_write.setEnabled(!m_freed && (events & AVAHI_WATCH_OUT));
    }

    // Freeing may happen inside the watch's own callback, so the object only
    // goes once control is back in the event loop.
    void release()
    {
        m_freed = true;
        // Deletion is deferred, so the notifiers are disabled at once to keep them from firing in
        // the meantime.
        update(AvahiWatchEvent(0));
        deleteLater();
    }

    // Non-zero only while dispatch is running, so a callback that asks which events fired gets the
    // one being dispatched.
    AvahiWatchEvent lastEvents() const { return m_lastEvents; }

private:
    void dispatch(AvahiWatchEvent event)
    {
        if (m_freed)
            return;
        m_lastEvents = event;
        // The callback may release this watch. The object still lives until control is back in the
        // event loop, so the reset below touches a live object.
        m_callback(this, m_fd, event, m_userdata);
        m_lastEvents = AvahiWatchEvent(0);
    }

    QSocketNotifier m_read;
    QSocketNotifier m_write;
    int m_fd;
    AvahiWatchCallback m_callback;
    void* m_userdata;
    AvahiWatchEvent m_lastEvents = AvahiWatchEvent(0);
    bool m_freed = false;
};

struct AvahiTimeout : public QObject
{
    AvahiTimeout(const struct timeval* tv, AvahiTimeoutCallback callback, void* userdata)
        : m_callback(callback), m_userdata(userdata)
    {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            if (!m_freed)
                m_callback(this, m_userdata);
        });
        update(tv);
    }

    // Avahi gives absolute wall-clock times (gettimeofday); a time already
    // past fires at the next turn of the event loop.
    void update(const struct timeval* tv)
    {
        m_timer.stop();
        // A null time disarms the timer.
        if (!tv || m_freed)
            return;
        struct timeval now {};
        gettimeofday(&now, nullptr);
        // Example: tv of 100 s 200000 µs and now of 99 s 900000 µs gives 1 * 1000 + (-700000) /
        // 1000 = 300 ms.
        const qint64 ms = (qint64(tv->tv_sec) - now.tv_sec) * 1000 + (qint64(tv->tv_usec) - now.tv_usec) / 1000;
        // A negative span becomes 0, and a span beyond int's range is capped, because QTimer takes
        // an int.
        m_timer.start(int(std::clamp<qint64>(ms, 0, std::numeric_limits<int>::max())));
    }

    void release()
    {
        m_freed = true;
        m_timer.stop();
        deleteLater();
    }

private:
    QTimer m_timer;
    AvahiTimeoutCallback m_callback;
    void* m_userdata;
    bool m_freed = false;
};

namespace {

// The AvahiPoll argument is unused, and the watch has no parent; it is destroyed only through
// watchFree.
AvahiWatch* watchNew(const AvahiPoll*, int fd, AvahiWatchEvent events, AvahiWatchCallback callback, void* userdata)
{
    return new AvahiWatch(fd, events, callback, userdata);
}

void watchUpdate(AvahiWatch* watch, AvahiWatchEvent events)
{
    watch->update(events);
}

AvahiWatchEvent watchGetEvents(AvahiWatch* watch)
{
    return watch->lastEvents();
}

void watchFree(AvahiWatch* watch)
{
    watch->release();
}

AvahiTimeout* timeoutNew(const AvahiPoll*, const struct timeval* tv, AvahiTimeoutCallback callback, void* userdata)
{
    return new AvahiTimeout(tv, callback, userdata);
}

void timeoutUpdate(AvahiTimeout* timeout, const struct timeval* tv)
{
    timeout->update(tv);
}

void timeoutFree(AvahiTimeout* timeout)
{
    timeout->release();
}

} // namespace

struct AvahiQtPoll::Api
{
    AvahiPoll poll {};
};

// m_api is owned here and deleted in the destructor; copying is deleted, so it is never shared.
AvahiQtPoll::AvahiQtPoll(QObject* parent) : QObject(parent), m_api(new Api)
{
    m_api->poll.userdata = this;
    m_api->poll.watch_new = watchNew;
    m_api->poll.watch_update = watchUpdate;
    m_api->poll.watch_get_events = watchGetEvents;
    m_api->poll.watch_free = watchFree;
    m_api->poll.timeout_new = timeoutNew;
    m_api->poll.timeout_update = timeoutUpdate;
    m_api->poll.timeout_free = timeoutFree;
}

AvahiQtPoll::~AvahiQtPoll()
{
    delete m_api;
}

const AvahiPoll* AvahiQtPoll::poll() const
{
    return &m_api->poll;
}
