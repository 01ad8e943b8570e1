/*
 * Runs functions on the main thread for other threads. post queues them in a process-wide mailbox
 * and wakes an eventfd watched by a socket notifier on the main thread, and drain then runs them
 * in order. initialize must run on the main thread first; while no descriptor exists, post falls
 * back to kvPerformOnMainThread. postAndWait adds a shared completion flag that the calling thread
 * blocks on.
 */
#include "contacts/MainThreadHandOff.h"

#include "KVFoundation/KVLog.h"
#include "KVFoundation/KVMainThread.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <condition_variable>
#include <deque>
#include <mutex>

#include <cerrno>
#include <sys/eventfd.h>
#include <unistd.h>

// The mailbox is a deque guarded by a std::mutex; other threads append and
// then write to an eventfd, whose QSocketNotifier wakes the main thread. No
// Qt object is created or queued off the main thread, so every ordering
// between the threads goes through the std::mutex (visible to
// ThreadSanitizer).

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
    static Mailbox box;
    return box;
}

void drain()
{
    Mailbox& box = mailbox();
    quint64 counter = 0;
    // Reading resets the eventfd counter, so several wake-ups before this runs collapse into one
    // drain; the descriptor is non-blocking, so an empty read fails at once and only EINTR is
    // retried.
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
        // Runs outside the lock, so the function may post again; anything it posts is picked up by
        // this same loop.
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

void MainThreadHandOff::initialize()
{
    Mailbox& box = mailbox();
    {
        std::lock_guard guard(box.lock);
        if (box.eventFd >= 0)
            return;
        box.eventFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (box.eventFd < 0) {
            KVLog::logWithFormat("could not create the main-thread wake-up descriptor (errno %d)", errno);
            return;
        }
    }
    box.notifier = new QSocketNotifier(box.eventFd, QSocketNotifier::Read, QCoreApplication::instance());
    // The notifier is the context object, so drain runs on the thread that owns it, the main
    // thread.
    QObject::connect(box.notifier, &QSocketNotifier::activated, box.notifier, [] { drain(); });
}

void MainThreadHandOff::post(std::function<void()> function)
{
    Mailbox& box = mailbox();
    int eventFd = -1;
    {
        std::lock_guard guard(box.lock);
        eventFd = box.eventFd;
        if (eventFd >= 0)
            box.pending.push_back(std::move(function));
    }
    if (eventFd >= 0)
        wake(eventFd);
    else
        kvPerformOnMainThread(std::move(function), false);
}

void MainThreadHandOff::postAndWait(std::function<void()> function)
{
    // Waiting for the main thread from the main thread would never return, so the function runs
    // directly.
    if (kvIsMainThread()) {
        function();
        return;
    }
    struct Done
    {
        std::mutex lock;
        std::condition_variable condition;
        bool done = false;
    };
    auto done = std::make_shared<Done>();
    post([function = std::move(function), done] {
        function();
        std::lock_guard guard(done->lock);
        done->done = true;
        done->condition.notify_all();
    });
    std::unique_lock guard(done->lock);
    // The predicate covers a function that finished before this wait began, as well as spurious
    // wake-ups.
    done->condition.wait(guard, [&done] { return done->done; });
}
