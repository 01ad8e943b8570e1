/*
 * Keeps a process-wide table of factories by class name, stored in a KVNamedRegistry, and makes
 * objects by name on request. A factory's exceptions are logged and turned into a null result.
 */
#include "KVTelephony/KVClassRegistry.h"

#include "KVNamedRegistry_p.h"

#include "KVFoundation/KVLog.h"

#include <exception>

namespace {

KVNamedRegistry<KVClassRegistry::Factory>& registry()
{
    static KVNamedRegistry<KVClassRegistry::Factory> instance;
    return instance;
}

} // namespace

bool KVClassRegistry::registerClass(const QString& className, Factory factory)
{
    // An empty name is refused. A name already taken returns false and keeps the first factory.
    if (className.isEmpty())
        return false;
    return registry().insert(className, std::move(factory));
}

bool KVClassRegistry::hasClass(const QString& className)
{
    return registry().contains(className);
}

QObject* KVClassRegistry::create(const QString& className)
{
    const Factory factory = registry().value(className);
    // An unknown name yields an empty factory, and therefore null.
    if (!factory)
        return nullptr;
    try {
        return factory();
    } catch (const std::exception& e) {
        KVLog::logWithFormat("Caught exception: %@ / %@", QStringLiteral("KVClassRegistry"), e.what());
    } catch (...) {
        // An exception with no message is logged with the class name instead.
        KVLog::logWithFormat("Caught exception: %@ / %@", QStringLiteral("KVClassRegistry"), className);
    }
    return nullptr;
}

QStringList KVClassRegistry::classNames()
{
    return registry().sortedNames();
}
