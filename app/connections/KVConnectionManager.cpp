/*
 * Builds, registers and tears down the manager's telephony connections. New connections come
 * either from a plug-in's defaults (addConnectionWithIdentifier, which also writes the new
 * description to the store) or from the stored descriptions at start-up
 * (initiateConfiguredConnections). Both paths go through addConnectionForDescription, which turns
 * any exception into a null result, and then createConnection, which fills in dial prefixes, asks
 * the plug-in for the connection, numbers it and appends it to the connection list. Per-connection
 * error bookkeeping in m_connectionDicts is keyed by connectionID and lives from creation until
 * removeConnection.
 */
#include "connections/KVConnectionManager.h"

#include "connections/KVConnectionDescriptionStore.h"
#include "connections/ConnectionsTraceKeys.h"

#include "KVTelephony/KVOrvanePlugin.h"
#include "KVTelephony/KVTelephonyConnection.h"

#include "KVFoundation/NotificationCenter.h"
#include "KVFoundation/UserDefaults.h"

#include <QUuid>

namespace {

// Keys of a stored description map; kHasReportedConnectionError is instead a key of the
// per-connection bookkeeping map kept in m_connectionDicts.
const QString kConfiguration = QStringLiteral("configuration");
const QString kPluginIdentifier = QStringLiteral("pluginIdentifier");
const QString kHasReportedConnectionError = QStringLiteral("hasReportedConnectionError");

} // namespace

namespace {

// Changed only by setSharedInstance; the manager's destructor leaves it as it is.
KVConnectionManager* s_sharedManager = nullptr;

} // namespace

KVConnectionManager* KVConnectionManager::sharedInstance()
{
    return s_sharedManager;
}

void KVConnectionManager::setSharedInstance(KVConnectionManager* manager)
{
    s_sharedManager = manager;
}

// A null defaults argument falls back to UserDefaults::standard(), so m_defaults is never null
// afterwards and commandLineDefaultConnection can use it without checking.
KVConnectionManager::KVConnectionManager(UserDefaults* defaults, QObject* parent)
    : QObject(parent), m_connectionList(this), m_defaults(defaults ? defaults : &UserDefaults::standard())
{
    // The handlers capture this, which is why the destructor removes the observer before it does
    // anything else.
    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.addObserver(this, QString(KVTelephonyConnectionConnectedSuccessfullyNotification), nullptr,
        [this](const KVNotification& n) { connectSucceeded(n); });
    center.addObserver(this, QString(KVTelephonyConnectionConnectFailedNotification), nullptr,
        [this](const KVNotification& n) { connectFailed(n); });
    center.addObserver(this, QString(KVConnectionDidCloseNotification), nullptr,
        [this](const KVNotification& n) { connectionClosed(n); });
}

KVConnectionManager::~KVConnectionManager()
{
    // Unsubscribing first keeps notifications from reaching the handlers while the manager is
    // partly destroyed.
    NotificationCenter::defaultCenter().removeObserver(this);
    // Connections (also removed ones not yet deleted) before plug-ins: a
    // connection keeps a pointer to its plug-in.
    const QList<KVTelephonyConnection*> connections
        = findChildren<KVTelephonyConnection*>(QString(), Qt::FindDirectChildrenOnly);
    // Only direct children are found, which includes connections that removeConnection handed to
    // deleteLater but that are not yet deleted; the manager back-pointer is cleared before each
    // delete.
    for (KVTelephonyConnection* connection : connections) {
        connection->setManager(nullptr);
        delete connection;
    }
}

// If no plug-in matches, the configuration starts empty and gets no name, but it still gets a
// fresh connectionID (an upper-case UUID without braces, such as
// 1B4E28BA-2FA1-11D2-883F-0016D3CCA427). The plug-in name is used only when its default
// configuration has no "name".
QVariantMap KVConnectionManager::newConnectionDescriptionForPluginIdentifier(const QString& identifier) const
{
    KVOrvanePlugin* plugin = pluginWithBundleIdentifier(identifier);
    QVariantMap configuration = plugin ? plugin->defaultConfiguration() : QVariantMap();
    if (!configuration.contains(QStringLiteral("name")) && plugin)
        configuration.insert(QStringLiteral("name"), plugin->pluginName());
    configuration.insert(
        QStringLiteral("connectionID"), QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    return QVariantMap { { kConfiguration, configuration }, { kPluginIdentifier, identifier } };
}

KVTelephonyConnection* KVConnectionManager::addConnectionWithIdentifier(const QString& identifier)
{
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceTelephonyConnections), "");
    // The description goes to the store before the connection is built, so it is kept even when
    // createConnection returns null.
    const QVariantMap description = newConnectionDescriptionForPluginIdentifier(identifier);
    if (m_store)
        m_store->addConnectionDescription(description);
    return addConnectionForDescription(description);
}

// Any exception from createConnection is logged together with the description and becomes a null
// result, so one bad description cannot stop the loop in initiateConfiguredConnections.
KVTelephonyConnection* KVConnectionManager::addConnectionForDescription(const QVariantMap& description)
{
    try {
        return createConnection(description);
    } catch (...) {
        QString reason = QStringLiteral("unknown exception");
        // Rethrowing inside a nested try recovers the message of a std::exception; any other
        // thrown type keeps the text "unknown exception".
        try {
            throw;
        } catch (const std::exception& e) {
            reason = QString::fromLocal8Bit(e.what());
        } catch (...) { }
        KVLog::logSelf(KV_SELF, true, KVLogCondition::always(),
            "Caught exception in initiating the configured connection %@: %@", QVariant(description), reason);
        return nullptr;
    }
}

KVTelephonyConnection* KVConnectionManager::createConnection(const QVariantMap& description)
{
    // This works on a copy, so the stored description itself is never changed here.
    QVariantMap configuration = description.value(kConfiguration).toMap();
    configuration.insert(QStringLiteral("longDistanceAndInternationalDialPrefixesIncludeLocalDialPrefix"),
        QStringLiteral("1"));
    // A line that only knows its outside-line prefix dials it in front of
    // long-distance and international numbers as well.
    const QString local = configuration.value(QStringLiteral("localCallPrefix")).toString();
    // Example: localCallPrefix "0", longDistanceCallPrefix empty, internationalCallPrefix "00"
    // gives longDistanceCallPrefix "0" while "00" stays; an empty local prefix changes nothing.
    if (!local.isEmpty()) {
        for (const QString& key :
            { QStringLiteral("longDistanceCallPrefix"), QStringLiteral("internationalCallPrefix") })
            if (configuration.value(key).toString().isEmpty())
                configuration.insert(key, local);
    }

    KVOrvanePlugin* plugin = pluginWithBundleIdentifier(description.value(kPluginIdentifier).toString());
    // An unknown plug-in identifier or a plug-in that returns no connection leaves the manager's
    // state untouched.
    if (!plugin)
        return nullptr;
    KVTelephonyConnection* connection = plugin->createConnection(configuration);
    if (!connection)
        return nullptr;
    // Parenting to the manager is what lets the destructor find and delete the connection.
    connection->setParent(this);

    // The bookkeeping entry starts with no reported error and is removed again in
    // removeConnection.
    m_connectionDicts.insert(
        connection->connectionID(), QVariantMap { { kHasReportedConnectionError, false } });
    connection->buildConnection();

    // Example: m_connectionNumber 7 gives "0007"; after 9999 the counter wraps to 0, so the
    // four-digit numbers repeat after 10000 connections.
    connection->setConnectionNumber(QString::asprintf("%04u", m_connectionNumber));
    m_connectionNumber = m_connectionNumber >= 9999 ? 0 : m_connectionNumber + 1;
    connection->setDelegate(m_delegate);
    connection->setManager(this);

    // The connection joins the list only once it is fully set up, so a failed creation never
    // appears in the list.
    m_connectionList.addConnection(connection);
    KVLog::logSelf(KV_SELF, true, KVLogCondition::anyTraceKey(), "Initialized connection #%@ (%@): %@",
        connection->connectionNumber(), connection->name(), plugin->pluginTypeAndVersionString());
    return connection;
}

// Null or unlisted connections are ignored, so a second call for the same connection does nothing.
// The ID is read first because the bookkeeping and the store entry are both removed by ID.
void KVConnectionManager::removeConnection(KVTelephonyConnection* connection)
{
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceTelephonyConnections), "connection %@",
        connection ? connection->description() : QString());
    if (!connection || !m_connectionList.contains(connection))
        return;
    const QString connectionID = connection->connectionID();
    m_connectionList.removeConnection(connection);
    m_connectionDicts.remove(connectionID);
    if (m_store)
        m_store->removeConnectionDescriptionWithID(connectionID);
    connection->setManager(nullptr);
    // The caller's pointer stays valid until control returns to the event loop.
    connection->deleteLater();
    // The notification centre's object is an object, so the ID travels in the user info.
    NotificationCenter::defaultCenter().post(QString(kKVDidRemoveConnectionNotification), nullptr,
        QVariantMap { { QStringLiteral("connectionID"), connectionID } });
}

// Descriptions that fail to create a connection are skipped; then the default is announced and the
// configurations of the connections that were created are written back.
void KVConnectionManager::initiateConfiguredConnections()
{
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceTelephonyConnections), "");
    const QVariantList descriptions = m_store ? m_store->connectionDescriptions() : QVariantList();
    for (const QVariant& description : descriptions)
        addConnectionForDescription(description.toMap());
    postDefaultConnectionChangedNotification();
    saveConnectionConfigurations();
}

// One configuration per connection, in list order; without a store nothing is written.
void KVConnectionManager::saveConnectionConfigurations()
{
    if (!m_store)
        return;
    QVariantList configurations;
    for (KVTelephonyConnection* connection : m_connectionList.connections())
        configurations << connection->configuration();
    m_store->setConnectionConfigurations(configurations);
}

// Only connections that are active or connected are told to disconnect; the others are left alone.
void KVConnectionManager::disconnectAllConnections()
{
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceTelephonyConnections), "");
    for (KVTelephonyConnection* connection : m_connectionList.connections())
        if (connection->isActive() || connection->isConnected())
            connection->disconnect();
}

QList<KVTelephonyConnection*> KVConnectionManager::activeConnectionsWithMissingMandatorySettings() const
{
    QList<KVTelephonyConnection*> result;
    for (KVTelephonyConnection* connection : m_connectionList.connections()) {
        if (!connection->isActive())
            continue;
        // No value or an empty list both mean nothing is missing; inactive connections are never
        // checked.
        const std::optional<QStringList> missing = connection->missingMandatoryConnectionSettings();
        if (missing && !missing->isEmpty())
            result << connection;
    }
    return result;
}

void KVConnectionManager::systemWillSleep()
{
    // systemIsAwake reports this flag; only active connections are told of the change.
    m_systemIsAwake = false;
    for (KVTelephonyConnection* connection : m_connectionList.connections())
        if (connection->isActive())
            connection->systemWillSleep();
}

void KVConnectionManager::systemWokeUp()
{
    // Same as systemWillSleep: the flag changes first, then only active connections are told.
    m_systemIsAwake = true;
    for (KVTelephonyConnection* connection : m_connectionList.connections())
        if (connection->isActive())
            connection->systemWokeUp();
}
