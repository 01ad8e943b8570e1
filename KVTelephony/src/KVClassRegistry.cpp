#include <KVTelephony/KVClassRegistry.h>

#include <KVFoundation/KVLog.h>

#include <QHash>
#include <QReadWriteLock>

#include <exception>

namespace {

struct Registry
{
    QReadWriteLock lock;
    QHash<QString, KVClassRegistry::Factory> factories;
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

} // namespace

bool KVClassRegistry::registerClass(const QString& className, Factory factory)
{
    if (className.isEmpty())
        return false;
    Registry& r = registry();
    QWriteLocker locker(&r.lock);
    if (r.factories.contains(className))
        return false;
    r.factories.insert(className, std::move(factory));
    return true;
}

bool KVClassRegistry::hasClass(const QString& className)
{
    Registry& r = registry();
    QReadLocker locker(&r.lock);
    return r.factories.contains(className);
}

QObject* KVClassRegistry::create(const QString& className)
{
    Factory factory;
    {
        Registry& r = registry();
        QReadLocker locker(&r.lock);
        factory = r.factories.value(className);
    }
    if (!factory)
        return nullptr;
    try {
        return factory();
    } catch (const std::exception& e) {
        KVLog::logWithFormat("Caught exception: %@ / %@", QStringLiteral("KVClassRegistry"), e.what());
    } catch (...) {
        KVLog::logWithFormat("Caught exception: %@ / %@", QStringLiteral("KVClassRegistry"), className);
    }
    return nullptr;
}

QStringList KVClassRegistry::classNames()
{
    Registry& r = registry();
    QReadLocker locker(&r.lock);
    QStringList names = r.factories.keys();
    names.sort();
    return names;
}
