#pragma once

// The process-wide notification centre: observers register for a name and,
// optionally, one sending object; posting calls the matching observers
// synchronously on the posting thread, in the order of registration.
// Registration and removal are thread-safe; an observer removed while a post
// is under way is not called any more.

#include "KVFoundation/KVFoundationExport.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

struct KVFOUNDATION_EXPORT KVNotification
{
    QString name;
    QObject* object = nullptr;
    QVariantMap userInfo;
};

class KVFOUNDATION_EXPORT NotificationCenter
{
public:
    using Handler = std::function<void(const KVNotification&)>;
    using ObserverId = quint64;

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    static NotificationCenter& defaultCenter();

    // Registers an observer. With a context object the observer is removed
    // when the context is destroyed; an empty name observes every
    // notification; a null object observes every sender.
    ObserverId addObserver(const QObject* context, const QString& name, const QObject* object, Handler handler);
    ObserverId addObserver(const QString& name, const QObject* object, Handler handler)
    {
        return addObserver(nullptr, name, object, std::move(handler));
    }

    void removeObserver(ObserverId id);
    // Removes every observer registered with this context (optionally only
    // those for a name and object).
    void removeObserver(const QObject* context);
    void removeObserver(const QObject* context, const QString& name, const QObject* object = nullptr);

    void post(const KVNotification& notification);
    void post(const QString& name, QObject* object = nullptr, const QVariantMap& userInfo = {})
    {
        post(KVNotification{name, object, userInfo});
    }

    int observerCount() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
