/*
 * Static helpers for a software-update feed: connectionTypes names the active connections by
 * plug-in, feedParametersForUpdater wraps that text in one key/value entry, and compareVersion
 * orders feed versions after rewriting a trailing "+". None of them keeps state.
 */
#include "update/UpdaterDelegate.h"

#include "update/UpdateTraceKeys.h"

#include "connections/ConnectionList.h"
#include "connections/KVConnectionManager.h"

#include "KVTelephony/KVOrvanePlugin.h"
#include "KVTelephony/KVTelephonyConnection.h"

#include "KVFoundation/KVLog.h"
#include "KVFoundation/KVVersionComparator.h"

#include <QMetaObject>

namespace {

// A desk-phone plug-in (class KVIPPhonePlugin, when one is installed) adds
// the kind of phone its connection reaches.
QString ipPhoneTypeOf(KVTelephonyConnection* connection)
{
    // The phone type is asked of the connection by method name through Qt's meta-object system,
    // and only when its plug-in inherits KVIPPhonePlugin; if the call fails, type stays empty and
    // nothing is added to the name.
    KVOrvanePlugin* plugin = connection->plugin();
    if (!plugin || !plugin->inherits("KVIPPhonePlugin"))
        return QString();
    QString type;
    QMetaObject::invokeMethod(connection, "descriptionOfIPPhoneType", Qt::DirectConnection, Q_RETURN_ARG(QString, type));
    return type;
}

} // namespace

QString UpdaterDelegate::connectionTypes(const ConnectionList& connections)
{
    // An empty list and a list without an active connection give different texts; a connection
    // without a plug-in adds an empty name, and one with a phone type adds, for example, "Name
    // (Type)".
    if (connections.count() == 0)
        return QStringLiteral("No connections");
    QStringList names;
    for (KVTelephonyConnection* connection : connections.connections()) {
        if (!connection->isActive())
            continue;
        QString name = connection->plugin() ? connection->plugin()->pluginName() : QString();
        const QString phoneType = ipPhoneTypeOf(connection);
        if (!phoneType.isEmpty())
            name += QStringLiteral(" (%1)").arg(phoneType);
        names << name;
    }
    return names.isEmpty() ? QStringLiteral("No active connections") : names.join(QStringLiteral(", "));
}

QVariantList UpdaterDelegate::feedParametersForUpdater(bool sendingSystemProfile, KVConnectionManager* manager)
{
    if (!sendingSystemProfile)
        return {};
    if (!manager) {
        KVLog::logForTraceKey(kTraceSoftwareUpdate,
            "Could not retrieve the shared KVConnectionManager instance, will not add connection information to "
            "software update query.");
        return {};
    }
    const QString types = connectionTypes(manager->connectionList());
    return { QVariantMap { { QStringLiteral("key"), QStringLiteral("ConnectionTypes") },
        { QStringLiteral("value"), types }, { QStringLiteral("displayKey"), QStringLiteral("ConnectionTypes") },
        { QStringLiteral("displayValue"), types } } };
}

int UpdaterDelegate::compareVersion(const QString& a, const QString& b)
{
    // Only a trailing "+" is rewritten: "5.2+" becomes "5.2.0" while "5+2" is passed on as it is;
    // the ordering itself is KVVersionComparator's.
    auto rewritten = [](const QString& version) {
        return version.endsWith(u'+') ? version.chopped(1) + QStringLiteral(".0") : version;
    };
    return KVVersionComparator::compareVersion(rewritten(a), rewritten(b));
}
