/*
 * Keeps a list of observers, each a handler filtered by notification name and sender object and
 * optionally tied to a context object, and calls the matching handlers when a notification is
 * posted. Observers are held by shared pointer under one mutex. post copies the matches out under
 * the lock and calls them after releasing it, so a handler may add or remove observers. Removal
 * clears an observer's alive flag, so an observer removed during a post is skipped if it has not
 * been called yet. Destroying a context object removes its observers through one destroyed()
 * connection per context.
 */
#include "KVFoundation/NotificationCenter.h"

#include <QPointer>

#include <atomic>
#include <mutex>
#include <vector>

namespace {

struct Observer
{
    NotificationCenter::ObserverId id = 0;
    const QObject* context = nullptr;
    QString name;
    const QObject* object = nullptr;
    NotificationCenter::Handler handler;
    // Cleared under the lock when the observer is removed. post reads it outside the lock, hence
    // the atomic.
    std::atomic<bool> alive{true};
};

} // namespace

struct NotificationCenter::Private
{
    mutable std::mutex lock;
    std::vector<std::shared_ptr<Observer>> observers;
    ObserverId nextId = 1;
    // One connection to destroyed() per context object.
    QHash<const QObject*, QMetaObject::Connection> contextConnections;
};

NotificationCenter::NotificationCenter() : d(std::make_unique<Private>()) {}

NotificationCenter::~NotificationCenter()
{
    std::lock_guard guard(d->lock);
    for (const auto& connection : std::as_const(d->contextConnections))
        QObject::disconnect(connection);
}

NotificationCenter& NotificationCenter::defaultCenter()
{
    static auto* center = new NotificationCenter; // lives until exit
    return *center;
}

NotificationCenter::ObserverId NotificationCenter::addObserver(const QObject* context, const QString& name,
                                                               const QObject* object, Handler handler)
{
    auto observer = std::make_shared<Observer>();
    observer->context = context;
    observer->name = name;
    observer->object = object;
    observer->handler = std::move(handler);
    std::lock_guard guard(d->lock);
    observer->id = d->nextId++;
    d->observers.push_back(observer);
    // Only the first observer for a context connects destroyed(). removeObserver(context) takes
    // the connection out of the hash, so a later observer with the same context connects again.
    if (context && !d->contextConnections.contains(context)) {
        d->contextConnections.insert(
            context, QObject::connect(context, &QObject::destroyed, [this, context] { removeObserver(context); }));
    }
    return observer->id;
}

void NotificationCenter::removeObserver(ObserverId id)
{
    std::lock_guard guard(d->lock);
    std::erase_if(d->observers, [id](const std::shared_ptr<Observer>& o) {
        if (o->id != id)
            return false;
        o->alive = false;
        return true;
    });
}

void NotificationCenter::removeObserver(const QObject* context)
{
    if (!context)
        return;
    std::lock_guard guard(d->lock);
    std::erase_if(d->observers, [context](const std::shared_ptr<Observer>& o) {
        if (o->context != context)
            return false;
        o->alive = false;
        return true;
    });
    const auto connection = d->contextConnections.take(context);
    QObject::disconnect(connection);
}

void NotificationCenter::removeObserver(const QObject* context, const QString& name, const QObject* object)
{
    std::lock_guard guard(d->lock);
    std::erase_if(d->observers, [&](const std::shared_ptr<Observer>& o) {
        // An empty name or a null object matches any observer's value, but the context must match
        // exactly, so a null context removes only observers registered without one.
        if (o->context != context || (!name.isEmpty() && o->name != name) || (object && o->object != object))
            return false;
        o->alive = false;
        return true;
    });
}

void NotificationCenter::post(const KVNotification& notification)
{
    std::vector<std::shared_ptr<Observer>> matching;
    {
        std::lock_guard guard(d->lock);
        for (const auto& o : d->observers) {
            // An observer with an empty name receives every name, and one with a null object
            // receives notifications from any sender.
            if ((o->name.isEmpty() || o->name == notification.name)
                && (!o->object || o->object == notification.object))
                matching.push_back(o);
        }
    }
    for (const auto& o : matching) {
        if (o->alive.load())
            o->handler(notification);
    }
}

int NotificationCenter::observerCount() const
{
    std::lock_guard guard(d->lock);
    return int(d->observers.size());
}
