// Finding and loading the telephony plug-in bundles.
//
// A bundle is a folder "<Name>.orvaneconnection/" with "Info.plist"; its
// "CFBundleExecutable" names the module inside the folder, and the module's
// exported factory function plays the part of the principal class.
#include "connections/KVConnectionManager.h"

#include "connections/ConnectionsTraceKeys.h"

#include "KVTelephony/KVBundle.h"
#include "KVTelephony/KVOrvanePlugin.h"

#include "KVFoundation/KVStandardPaths.h"
#include "KVFoundation/KVValues.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <typeinfo>

namespace {

QString demangled(const char* name)
{
    int status = 0;
    char* readable = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    const QString result = QString::fromLatin1(status == 0 && readable ? readable : name);
    std::free(readable);
    return result;
}

// The name and reason of the exception being handled.
std::pair<QString, QString> currentExceptionNameAndReason()
{
    try {
        throw;
    } catch (const std::exception& e) {
        return { demangled(typeid(e).name()), QString::fromLocal8Bit(e.what()) };
    } catch (...) {
        const std::type_info* type = abi::__cxa_current_exception_type();
        return { type ? demangled(type->name()) : QStringLiteral("unknown exception"), QString() };
    }
}

// Modules stay loaded for the life of the process: their connection classes
// are registered by name. Kept here so they are never unloaded.
QList<QLibrary*>& loadedModules()
{
    static auto* modules = new QList<QLibrary*>();
    return *modules;
}

QString pluginsSubfolder(const QString& folder)
{
    return folder.isEmpty() ? QString() : QDir(folder).filePath(QStringLiteral("PlugIns"));
}

} // namespace

QStringList KVConnectionManager::pluginFolders()
{
    QStringList folders { KVStandardPaths::builtInPluginFolder(),
        pluginsSubfolder(KVStandardPaths::userDataFolder()),
        pluginsSubfolder(KVStandardPaths::computerShareFolder()) };
    const QString site = KVStandardPaths::siteFolder();
    if (!site.isEmpty())
        folders << pluginsSubfolder(site);
    return folders;
}

void KVConnectionManager::registerPlugins()
{
    for (const QString& folder : pluginFolders())
        registerPluginsAtPath(folder);
}

void KVConnectionManager::registerPluginsAtPath(const QString& path)
{
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceTelephonyPlugins),
        "Looking for telephony plugins in '%@'", path);
    if (path.isEmpty())
        return;
    const QStringList entries = QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& entry : entries) {
        const QString fullPath = QDir::cleanPath(QDir(path).absoluteFilePath(entry));
        if (QFileInfo(fullPath).suffix() != QLatin1String("orvaneconnection"))
            continue;
        loadPluginBundle(fullPath);
    }
}

bool KVConnectionManager::loadPluginBundle(const QString& path)
{
    const KVLogCondition trace = KVLogCondition::traceKey(kTraceTelephonyPlugins);
    const KVBundle bundle(path);
    if (!bundle.isValid()) {
        KVLog::logSelf(KV_SELF, true, trace, "Skipping '%@': %@", path, bundle.errorString());
        return false;
    }
    const QString identifier = bundle.bundleIdentifier();
    if (!identifier.isEmpty() && m_pluginIds.contains(identifier)) {
        KVLog::logSelf(KV_SELF, true, trace, "Skipping '%@': a plugin with identifier %@ is already loaded",
            path, identifier);
        return false;
    }

    KVLog::logSelf(KV_SELF, true, trace, "Loading telephony plugin from '%@'", path);
    const QString executable
        = KV::stringForKey(bundle.infoDictionary(), QStringLiteral("CFBundleExecutable"));
    // The module must lie inside the bundle: a name with a path in it could
    // make the loader run code from anywhere.
    const bool plainName
        = !executable.isEmpty() && !executable.contains(u'/') && executable != QLatin1String("..");
    auto* module = new QLibrary(QDir(path).filePath(plainName ? executable : QString()));
    if (!plainName || !module->load()) {
        KVLog::logSelf(
            KV_SELF, true, KVLogCondition::always(), "Loading telephony plugin from '%@' failed", path);
        KVLog::logSelf(KV_SELF, true, trace, "%@",
            plainName ? module->errorString() : QStringLiteral("no module file name in CFBundleExecutable"));
        delete module;
        return false;
    }

    loadedModules().append(module);
    const auto create
        = reinterpret_cast<KVOrvanePluginCreateFunction>(module->resolve(KVOrvanePluginFactoryFunctionName));
    if (!create) {
        KVLog::logSelf(KV_SELF, true, KVLogCondition::anyTraceKey(),
            "Could not get principal class for telephony plugin at '%@'", path);
        return false;
    }

    std::unique_ptr<KVOrvanePlugin> plugin;
    try {
        plugin.reset(create(&bundle));
    } catch (...) {
        const auto [name, reason] = currentExceptionNameAndReason();
        const QString className
            = KV::stringForKey(bundle.infoDictionary(), QStringLiteral("NSPrincipalClass"));
        KVLog::logSelf(KV_SELF, true, KVLogCondition::always(),
            "Plugin class %@ does not support the initWithBundle: API. Caught exception: %@ / %@", className,
            name, reason);
        KVLog::logSelf(KV_SELF, true, KVLogCondition::always(),
            "Could not allocate telephony plugin from bundle at '%@'", path);
        return false;
    }
    if (identifier.isEmpty() || !plugin) {
        KVLog::logSelf(KV_SELF, true, KVLogCondition::anyTraceKey(),
            "Could not allocate telephony plugin from bundle at '%@'", path);
        return false;
    }

    m_pluginIds.insert(identifier);
    m_plugins.push_back(std::move(plugin));
    logRegisteredPlugin(*m_plugins.back());
    return true;
}

void KVConnectionManager::logRegisteredPlugin(const KVOrvanePlugin& plugin) const
{
    if (!KVLog::aTraceDefaultValueHasBeenActivated())
        return;
    const KVBundle& bundle = plugin.pluginBundle();
    const QString name = KV::stringForKey(bundle.infoDictionary(), QStringLiteral("CFBundleName"));
    const QString shortVersion
        = KV::stringForKey(bundle.infoDictionary(), QStringLiteral("CFBundleShortVersionString"));
    const QString version = KV::stringForKey(bundle.infoDictionary(), QStringLiteral("CFBundleVersion"));
    const KVLogCondition any = KVLogCondition::anyTraceKey();
    if (name.isEmpty())
        KVLog::logSelf(KV_SELF, true, any, "Registered orvane telephony plugin (%@) -- no CFBundleName!",
            bundle.bundlePath());
    else if (!shortVersion.isEmpty() && !version.isEmpty())
        KVLog::logSelf(KV_SELF, true, any, "Registered %@ %@ v%@", name, shortVersion, version);
    else if (!shortVersion.isEmpty())
        KVLog::logSelf(KV_SELF, true, any, "Registered %@ %@ -- no CFBundleVersion!", name, shortVersion);
    else if (!version.isEmpty())
        KVLog::logSelf(
            KV_SELF, true, any, "Registered %@ v%@ -- no CFBundleShortVersionString!", name, version);
    else
        KVLog::logSelf(
            KV_SELF, true, any, "Registered %@ -- no CFBundleShortVersionString, no CFBundleVersion!", name);
}

QStringList KVConnectionManager::availableConnectionTypeNames() const
{
    QStringList names;
    for (const auto& plugin : m_plugins) {
        const QString name = plugin->pluginName();
        names << (name.isEmpty() ? QStringLiteral("<?>") : name);
    }
    return names;
}

QString KVConnectionManager::connectionIdentifierForName(const QString& typeName) const
{
    for (const auto& plugin : m_plugins)
        if (plugin->pluginName() == typeName)
            return plugin->pluginIdentifier();
    return QString();
}

KVOrvanePlugin* KVConnectionManager::pluginWithBundleIdentifier(const QString& identifier) const
{
    for (const auto& plugin : m_plugins)
        if (plugin->pluginBundle().bundleIdentifier() == identifier)
            return plugin.get();
    return nullptr;
}
