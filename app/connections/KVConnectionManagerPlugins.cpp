// Finding and loading the telephony plug-in bundles.
//
// A bundle is a folder "<Name>.orvaneconnection/" with "Info.plist"; its
// "CFBundleExecutable" names the module inside the folder, and the module's
// exported factory function plays the part of the principal class.
#include "connections/KVConnectionManager.h"

#include "connections/ConnectionsTraceKeys.h"

#include "KVTelephony/KVBundle.h"
#include "KVTelephony/KVOrvanePlugin.h"
#include "KVTelephony/KVPluginLoader.h"

#include "KVFoundation/KVStandardPaths.h"
#include "KVFoundation/KVValues.h"

#include <QDir>
#include <QFileInfo>

namespace {

// An empty folder gives an empty path, which registerPluginsAtPath skips.
QString pluginsSubfolder(const QString& folder)
{
    return folder.isEmpty() ? QString() : QDir(folder).filePath(QStringLiteral("PlugIns"));
}

} // namespace

// The order matters: a bundle whose identifier is already loaded is skipped, so for duplicate
// identifiers the built-in copy beats the user's, the user's beats the computer's, and that beats
// the site's.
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
    // Running this again reloads no bundle whose identifier is already registered.
    for (const QString& folder : pluginFolders())
        registerPluginsAtPath(folder);
}

void KVConnectionManager::registerPluginsAtPath(const QString& path)
{
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceTelephonyPlugins),
        "Looking for telephony plugins in '%@'", path);
    if (path.isEmpty())
        return;
    // Entries are sorted by name, so loading within a folder is alphabetical; files and folders
    // alike pass on if the suffix matches, and loadPluginBundle judges validity.
    const QStringList entries = QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& entry : entries) {
        const QString fullPath = QDir::cleanPath(QDir(path).absoluteFilePath(entry));
        if (QFileInfo(fullPath).suffix() != QLatin1String("orvaneconnection"))
            continue;
        loadPluginBundle(fullPath);
    }
}

// Returns true only when a plug-in was appended to m_plugins; invalid bundles, repeated
// identifiers and every load failure return false after logging.
bool KVConnectionManager::loadPluginBundle(const QString& path)
{
    const KVLogCondition trace = KVLogCondition::traceKey(kTraceTelephonyPlugins);
    const KVBundle bundle(path);
    if (!bundle.isValid()) {
        KVLog::logSelf(KV_SELF, true, trace, "Skipping '%@': %@", path, bundle.errorString());
        return false;
    }
    const QString identifier = bundle.bundleIdentifier();
    // An empty identifier is never treated as a repeat, so several bundles without one can all
    // load.
    if (!identifier.isEmpty() && m_pluginIds.contains(identifier)) {
        KVLog::logSelf(KV_SELF, true, trace, "Skipping '%@': a plugin with identifier %@ is already loaded",
            path, identifier);
        return false;
    }

    KVLog::logSelf(KV_SELF, true, trace, "Loading telephony plugin from '%@'", path);
    KVPluginLoader::Result loaded = KVPluginLoader::load(bundle);
    // Unreadable bundles, missing modules and throwing factories are always logged; a missing
    // factory or a null plug-in is logged only when some trace key is on.
    switch (loaded.failure) {
    case KVPluginLoader::Failure::None:
        break;
    case KVPluginLoader::Failure::UnreadableBundle:
    case KVPluginLoader::Failure::NoModuleName:
    case KVPluginLoader::Failure::ModuleNotLoaded:
        KVLog::logSelf(
            KV_SELF, true, KVLogCondition::always(), "Loading telephony plugin from '%@' failed", path);
        KVLog::logSelf(KV_SELF, true, trace, "%@", loaded.error);
        return false;
    case KVPluginLoader::Failure::NoFactoryFunction:
        KVLog::logSelf(KV_SELF, true, KVLogCondition::anyTraceKey(),
            "Could not get principal class for telephony plugin at '%@'", path);
        return false;
    case KVPluginLoader::Failure::FactoryThrew:
        KVLog::logSelf(KV_SELF, true, KVLogCondition::always(),
            "Plugin class %@ does not support the initWithBundle: API. Caught exception: %@ / %@",
            KV::stringForKey(bundle.infoDictionary(), QStringLiteral("NSPrincipalClass")), loaded.exceptionName,
            loaded.error);
        KVLog::logSelf(KV_SELF, true, KVLogCondition::always(),
            "Could not allocate telephony plugin from bundle at '%@'", path);
        return false;
    case KVPluginLoader::Failure::NoPlugin:
        KVLog::logSelf(KV_SELF, true, KVLogCondition::anyTraceKey(),
            "Could not allocate telephony plugin from bundle at '%@'", path);
        return false;
    }

    // The identifier is recorded only after success, so a failed bundle does not block a later
    // copy with the same identifier.
    m_pluginIds.insert(identifier);
    m_plugins.push_back(std::move(loaded.plugin));
    logRegisteredPlugin(*m_plugins.back());
    return true;
}

void KVConnectionManager::logRegisteredPlugin(const KVOrvanePlugin& plugin) const
{
    // Returns before reading Info.plist when no trace is active; otherwise logs whichever of name
    // and the two version keys exist.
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

// One entry per plug-in in load order, with "<?>" for an empty name, so positions line up with
// plugins().
QStringList KVConnectionManager::availableConnectionTypeNames() const
{
    QStringList names;
    for (const auto& plugin : m_plugins) {
        const QString name = plugin->pluginName();
        names << (name.isEmpty() ? QStringLiteral("<?>") : name);
    }
    return names;
}

// The first plug-in loaded with that name wins; no match gives an empty string.
QString KVConnectionManager::connectionIdentifierForName(const QString& typeName) const
{
    for (const auto& plugin : m_plugins)
        if (plugin->pluginName() == typeName)
            return plugin->pluginIdentifier();
    return QString();
}

// A linear search by bundle identifier; null when none is loaded, which createConnection and
// newConnectionDescriptionForPluginIdentifier both handle.
KVOrvanePlugin* KVConnectionManager::pluginWithBundleIdentifier(const QString& identifier) const
{
    for (const auto& plugin : m_plugins)
        if (plugin->pluginBundle().bundleIdentifier() == identifier)
            return plugin.get();
    return nullptr;
}
