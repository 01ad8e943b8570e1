/*
 * Resolves the folders the program reads from and writes to on a Unix-like system. Per-user
 * folders follow the XDG environment variables with their home-relative defaults, and each gets
 * the program's own subfolder appended. Computer-wide folders come from program-specific
 * environment variables with fixed fallbacks. The application, share and plug-in folders are found
 * relative to the running executable: an installed layout is tried first, and the build-tree
 * layout is used when that folder does not exist.
 */
#include "KVFoundation/KVStandardPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

// Example: with home /home/u and XDG_DATA_HOME unset, the result is /home/u/.local/share followed
// by the program subfolder; with XDG_DATA_HOME=/data, it is /data followed by that subfolder.
QString xdgFolder(const char* variable, const char* fallbackBelowHome)
{
    QString base = qEnvironmentVariable(variable);
    // Relative values are invalid by the XDG rules and are ignored.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = KVStandardPaths::homeFolder() + u'/' + QString::fromLatin1(fallbackBelowHome);
    return QDir::cleanPath(base + QStringLiteral("/orvane"));
}

// An unset or empty variable selects the fallback, which is returned exactly as given and is not
// passed through cleanPath.
QString overridden(const char* variable, const QString& fallback)
{
    const QString value = qEnvironmentVariable(variable);
    return value.isEmpty() ? fallback : QDir::cleanPath(value);
}

} // namespace

QString KVStandardPaths::homeFolder()
{
    return QDir::homePath();
}

QString KVStandardPaths::userDataFolder()
{
    return xdgFolder("XDG_DATA_HOME", ".local/share");
}

QString KVStandardPaths::userConfigFolder()
{
    return xdgFolder("XDG_CONFIG_HOME", ".config");
}

QString KVStandardPaths::userLogFolder()
{
    // Logs sit one level below the program subfolder of the state folder.
    return xdgFolder("XDG_STATE_HOME", ".local/state") + QStringLiteral("/logs");
}

QString KVStandardPaths::userCacheFolder()
{
    return xdgFolder("XDG_CACHE_HOME", ".cache");
}

QString KVStandardPaths::computerShareFolder()
{
    return overridden("ORVANE_COMPUTER_SHARE_DIR", QStringLiteral("/usr/local/share/orvane"));
}

QString KVStandardPaths::systemConfigFolder()
{
    return overridden("ORVANE_SYSTEM_CONFIG_DIR", QStringLiteral("/etc/orvane"));
}

QString KVStandardPaths::siteFolder()
{
    // With the variable unset, the result is a null QString, so callers must read an empty result
    // as "no site folder".
    return overridden("ORVANE_SITE_DIR", QString());
}

QString KVStandardPaths::applicationFolder()
{
    // Without a QCoreApplication instance, the executable's link under /proc/self/exe is resolved
    // instead and its last path component is dropped. This relies on a /proc file system.
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget().section(u'/', 0, -2);
}

QString KVStandardPaths::applicationShareFolder()
{
    const QString env = qEnvironmentVariable("ORVANE_SHARE_DIR");
    if (!env.isEmpty())
        return QDir::cleanPath(env);
    const QString app = applicationFolder();
    const QString installed = QDir::cleanPath(app + QStringLiteral("/../share/orvane"));
    // Example: a program in /opt/x/bin first tries /opt/x/share plus the program subfolder, and
    // uses /opt/x/share when that folder is missing.
    if (QFileInfo(installed).isDir())
        return installed;
    return QDir::cleanPath(app + QStringLiteral("/../share"));
}

QString KVStandardPaths::builtInPluginFolder()
{
    const QString env = qEnvironmentVariable("ORVANE_PLUGIN_DIR");
    if (!env.isEmpty())
        return QDir::cleanPath(env);
    // Installed: the plug-in folder beside the private libraries, as the
    // build configured it (relative to the programs' folder); in the build
    // tree: plugins/ next to bin/.
    const QString app = applicationFolder();
    // ORVANE_RELATIVE_PLUGIN_DIR is pasted into the literal at compile time, so it must be a
    // string literal giving a path relative to the program folder.
    const QString installed = QDir::cleanPath(app + QStringLiteral("/" ORVANE_RELATIVE_PLUGIN_DIR));
    if (QFileInfo(installed).isDir())
        return installed;
    return QDir::cleanPath(app + QStringLiteral("/../plugins"));
}
