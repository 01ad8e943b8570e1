/*
 * Loads a plug-in from its bundle folder: reads Info.plist, takes the module file named by
 * CFBundleExecutable, loads it with QLibrary, resolves the factory function and calls it with the
 * bundle. Each failing step returns a Result carrying a Failure kind and text, and an exception
 * thrown by the factory also carries its demangled type name. A module that loads is kept loaded
 * for the rest of the process, even when a later step fails.
 */
#include "KVTelephony/KVPluginLoader.h"

#include "KVTelephony/KVOrvanePlugin.h"

#include "KVFoundation/KVValues.h"

#include <QDir>
#include <QLibrary>
#include <QList>
#include <QMutex>

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <typeinfo>

namespace {

QString demangled(const char* name)
{
    int status = 0;
    char* readable = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    // When demangling fails, the raw type name is used. Freeing a null result does nothing.
    const QString result = QString::fromLatin1(status == 0 && readable ? readable : name);
    std::free(readable);
    return result;
}

// The type name and text of the exception being handled.
std::pair<QString, QString> currentExceptionNameAndReason()
{
    try {
        // Rethrows the exception being handled, so this may be called only from inside a catch
        // block, as load does.
        throw;
    } catch (const std::exception& e) {
        return { demangled(typeid(e).name()), QString::fromLocal8Bit(e.what()) };
    } catch (...) {
        // An exception that is not a std::exception has no text. Its type comes from the C++ ABI.
        const std::type_info* type = abi::__cxa_current_exception_type();
        return { type ? demangled(type->name()) : QStringLiteral("unknown exception"), QString() };
    }
}

// Loaded modules are kept (and never unloaded) for the whole process.
void keepLoaded(QLibrary* module)
{
    static QMutex lock;
    // The heap list is never destroyed, so no kept QLibrary is deleted at exit.
    static auto* modules = new QList<QLibrary*>();
    const QMutexLocker guard(&lock);
    modules->append(module);
}

KVPluginLoader::Result failed(KVPluginLoader::Failure failure, const QString& error)
{
    KVPluginLoader::Result result;
    result.failure = failure;
    result.error = error;
    return result;
}

} // namespace

QString KVPluginLoader::modulePath(const KVBundle& bundle)
{
    const QString executable = KV::stringForKey(bundle.infoDictionary(), QStringLiteral("CFBundleExecutable"));
    // Names with a slash, or equal to "..", are refused, so the module path stays directly inside
    // the bundle folder. For example, MyPlugin gives <bundle>/MyPlugin.
    if (executable.isEmpty() || executable.contains(u'/') || executable == QLatin1String(".."))
        return QString();
    return QDir(bundle.bundlePath()).filePath(executable);
}

KVPluginLoader::Result KVPluginLoader::load(const QString& bundlePath)
{
    const KVBundle bundle(bundlePath);
    if (!bundle.isValid())
        return failed(Failure::UnreadableBundle, bundle.errorString());
    return load(bundle);
}

KVPluginLoader::Result KVPluginLoader::load(const KVBundle& bundle)
{
    if (!bundle.isValid())
        return failed(Failure::UnreadableBundle, bundle.errorString());
    const QString path = modulePath(bundle);
    if (path.isEmpty())
        return failed(Failure::NoModuleName, QStringLiteral("no module file name in CFBundleExecutable"));
    auto* module = new QLibrary(path);
    if (!module->load()) {
        Result result = failed(Failure::ModuleNotLoaded, module->errorString());
        // A module that failed to load is deleted, after its error text has been copied into the
        // result.
        delete module;
        return result;
    }
    // Kept as soon as it loads, before the factory symbol is even looked for.
    keepLoaded(module);
    const auto create = reinterpret_cast<KVOrvanePluginCreateFunction>(module->resolve(KVOrvanePluginFactoryFunctionName));
    if (!create)
        return failed(Failure::NoFactoryFunction,
            QStringLiteral("the module exports no function %1").arg(QLatin1String(KVOrvanePluginFactoryFunctionName)));

    Result result;
    try {
        result.plugin.reset(create(&bundle));
    } catch (...) {
        // Any exception from the factory becomes FactoryThrew, with the exception's text as the
        // error and its type name kept separately.
        const auto [name, reason] = currentExceptionNameAndReason();
        result = failed(Failure::FactoryThrew, reason);
        result.exceptionName = name;
        return result;
    }
    if (!result.plugin)
        return failed(Failure::NoPlugin, QStringLiteral("the factory made no plug-in"));
    // A plug-in is made before the identifier is checked. Without a CFBundleIdentifier it is
    // destroyed again and NoPlugin is returned.
    if (bundle.bundleIdentifier().isEmpty()) {
        result.plugin.reset();
        return failed(Failure::NoPlugin, QStringLiteral("the bundle names no CFBundleIdentifier"));
    }
    return result;
}
