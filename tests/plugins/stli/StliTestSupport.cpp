/*
 * Builds the fixtures the STLI tests share: a fixed line configuration for a local port, one
 * process-wide plug-in from the built bundle, and a manager that starts session and monitor on
 * connect. The SessionStarter must exist before buildConnection, since it only hears notifications
 * posted while it is registered.
 */
#include "StliTestSupport.h"

#include "support/TestEnvironment.h"

#include "KVTelephony/KVBundle.h"
#include "KVTelephony/KVTelephonyConnection.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

void PrintTo(const QVariantMap& map, std::ostream* os)
{
    *os << '{';
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        // Values that convert to a string list print comma-joined, e.g. a,b; QString values are
        // kept out of that branch and printed whole.
        const QString value = it->canConvert<QStringList>() && it->typeId() != QMetaType::QString ? it->toStringList().join(u',') : it->toString();
        *os << ' ' << it.key().toStdString() << '=' << value.toStdString();
    }
    *os << " }";
}

namespace StliTest {

QVariantMap lineConfiguration(quint16 port)
{
    return QVariantMap{
        {QStringLiteral("name"), QStringLiteral("Office")},
        {QStringLiteral("isActive"), QStringLiteral("YES")},
        {QStringLiteral("server"), QStringLiteral("127.0.0.1")},
        {QStringLiteral("port"), QString::number(port)},
        {QStringLiteral("countryCode"), QStringLiteral("49")},
        {QStringLiteral("areaCode"), QStringLiteral("30")},
        {QStringLiteral("companyCode"), QStringLiteral("1234")},
        {QStringLiteral("deviceCode"), QStringLiteral("201")},
        {QStringLiteral("localCallPrefix"), QStringLiteral("0")},
        {QStringLiteral("longDistanceCallPrefix"), QStringLiteral("0")},
        {QStringLiteral("internationalCallPrefix"), QStringLiteral("00")},
    };
}

QString bundlePath()
{
    return OrvaneTest::buildDir() + QStringLiteral("/plugins/Telbrix.orvaneconnection");
}

KVTelbrixPlugin* telbrixPlugin()
{
    // Made once on the first call and never deleted, so every caller shares one plugin.
    static auto* plugin = new KVTelbrixPlugin(KVBundle(bundlePath()));
    return plugin;
}

SessionStarter::SessionStarter(KVTelephonyConnection* connection)
{
    connection->setManager(this);
    // The observer is keyed to m_context and filtered to this connection; the monitor starts only
    // if startSession succeeded.
    NotificationCenter::defaultCenter().addObserver(
        &m_context, QString(KVTelephonyConnectionConnectedSuccessfullyNotification), connection,
        [connection](const KVNotification&) {
            if (connection->shouldAutoStartSession() && connection->startSession()
                && connection->shouldAutoMonitorStart())
                connection->monitorStart();
        });
}

SessionStarter::~SessionStarter()
{
    // Removing by context keeps the lambda, which holds a raw connection pointer, from firing
    // after this object is destroyed.
    NotificationCenter::defaultCenter().removeObserver(&m_context);
}

} // namespace StliTest
