/*
 * Runs functions on the Qt application's thread. Any thread appends to a process-wide mailbox
 * under its mutex and increments an eventfd; a socket notifier on the main thread drains the queue
 * when the descriptor becomes readable. That path works only after initialize has created the
 * descriptor. Otherwise post falls back to Qt's queued invocation, or to a direct call when no
 * application object exists. invokeAndWait blocks the caller until the posted function has run.
 */
#include "KVFoundation/KVMainThread.h"

#include "KVFoundation/KVLog.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include <cerrno>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

struct Mailbox
{
    std::mutex lock;
    std::deque<std::function<void()>> pending;
    int eventFd = -1;
    QSocketNotifier* notifier = nullptr;
};

Mailbox& mailbox()
{
    static auto* box = new Mailbox; // used until exit, from every thread
    return *box;
}

void drain()
{
    Mailbox& box = mailbox();
    quint64 counter = 0;
    // The counter is reset before the queue is emptied, so a post that arrives during the loop
    // writes again and triggers another drain instead of being missed. Because the descriptor is
    // non-blocking, an empty counter just ends the read.
    while (::read(box.eventFd, &counter, sizeof counter) < 0 && errno == EINTR) {
    }
    for (;;) {
        std::function<void()> function;
        {
            std::lock_guard guard(box.lock);
            if (box.pending.empty())
                return;
            function = std::move(box.pending.front());
            box.pending.pop_front();
        }
        function();
    }
}

void wake(int eventFd)
{
    const quint64 one = 1;
    while (::write(eventFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

} // namespace

void KVMainThread::initialize()
{
    Mailbox& box = mailbox();
    {
        std::lock_guard guard(box.lock);
        if (box.eventFd >= 0)
            return;
        // Non-blocking, so drain's read never stalls the main thread.
        box.eventFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (box.eventFd < 0) {
            KVLog::logWithFormat("could not create the main-thread wake-up descriptor (errno %d)", errno);
            return;
        }
    }
    // Parented to the application object, so Qt deletes it with the application. Posts made before
    // the connection is made wait in the descriptor's count.
    box.notifier = new QSocketNotifier(box.eventFd, QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(box.notifier, &QSocketNotifier::activated, box.notifier, [] { drain(); });
}

bool KVMainThread::isCurrent()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

void KVMainThread::post(std::function<void()> function)
{
    Mailbox& box = mailbox();
    int eventFd = -1;
    {
        std::lock_guard guard(box.lock);
        // A function is queued only when the descriptor exists. The descriptor is read under the
        // same lock that initialize uses to set it.
        eventFd = box.eventFd;
        if (eventFd >= 0)
            box.pending.push_back(std::move(function));
    }
    if (eventFd >= 0) {
        wake(eventFd);
        return;
    }
    // Not initialized (a program without a composition root): Qt's queue.
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(function), Qt::QueuedConnection);
    else
        function();
}

void KVMainThread::post(const QObject* context, std::function<void()> function)
{
    post([guard = QPointer<const QObject>(context), function = std::move(function)] {
        // The QPointer is checked on the main thread when the function runs; if the context was
        // destroyed in the meantime, the function is dropped.
        if (guard)
            function();
    });
}

void KVMainThread::invoke(std::function<void()> function)
{
    if (isCurrent())
        function();
    else
        post(std::move(function));
}

void KVMainThread::invokeAndWait(std::function<void()> function)
{
    if (isCurrent()) {
        function();
        return;
    }
    struct Done
    {
        std::mutex lock;
        std::condition_variable condition;
        bool done = false;
    };
    // Shared ownership keeps the flag alive for the posted function even after this call returns.
    auto done = std::make_shared<Done>();
    post([function = std::move(function), done] {
        function();
        std::lock_guard guard(done->lock);
        done->done = true;
        done->condition.notify_all();
    });
    std::unique_lock guard(done->lock);
    // The predicate covers spurious wake-ups and the case where the function finishes before this
    // wait begins.
    done->condition.wait(guard, [&done] { return done->done; });
}
