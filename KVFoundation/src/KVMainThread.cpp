#include "KVFoundation/KVMainThread.h"

#include <QCoreApplication>
#include <QThread>

bool kvIsMainThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

void kvPerformOnMainThread(std::function<void()> function, bool wait)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || (wait && kvIsMainThread())) {
        function();
        return;
    }
    QMetaObject::invokeMethod(app, std::move(function), wait ? Qt::BlockingQueuedConnection : Qt::QueuedConnection);
}
