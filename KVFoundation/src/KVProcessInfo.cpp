/*
 * Derives the application's name and folder paths. The name comes from the Qt application name,
 * then the process name, then a fixed fallback; the folders come from KVStandardPaths.
 */
#include "KVFoundation/KVLog.h"
#include "KVFoundation/KVProcessInfo.h"
#include "KVFoundation/KVStandardPaths.h"

#include <QCoreApplication>

QString KVProcessInfo::shortCompanyName()
{
    return QString();
}

QString KVProcessInfo::shortApplicationName()
{
    if (QCoreApplication::instance() && !QCoreApplication::applicationName().isEmpty())
        return QCoreApplication::applicationName();
    const QString process = KVLog::processName();
    return process.isEmpty() ? QStringLiteral("MyApplication") : process;
}

QString KVProcessInfo::appSpecificLibrarySubpath()
{
    const QString company = shortCompanyName();
    // shortCompanyName is always empty, so the subpath is just the application name.
    return company.isEmpty() ? shortApplicationName() : company + u'/' + shortApplicationName();
}

QString KVProcessInfo::pathOfLibraryApplicationSupportSubfolder()
{
    return KVStandardPaths::userDataFolder();
}

QString KVProcessInfo::pathOfLibraryLogSubfolder()
{
    return KVStandardPaths::userLogFolder();
}
