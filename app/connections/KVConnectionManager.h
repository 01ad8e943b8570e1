#pragma once

// The application's registry of telephony plug-ins and connections. At
// start-up it loads the plug-in bundles ("*.orvaneconnection") from the
// plug-in folders, creates one connection per stored connection description,
// chooses the default connection (the one used for dialling) and keeps the
// stored descriptions in step with the live connections. It hears every
// connection's connect, fail and close notifications, starts the session and
// the line monitor after a connect, reports each outage once to the caller
// display and builds the status text of all connections.
//
// Main thread only. The manager owns its plug-ins and connections; plug-in
// modules stay loaded for the life of the process (their connection classes
// are registered by name).

#include "connections/ConnectionList.h"

#include "KVTelephony/KVTelephonyConnectionManager.h"

#include <QHash>
#include <QLatin1StringView>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <vector>

class KVConnectionDescriptionStore;
class KVConnectionOutageReporter;
class KVOrvanePlugin;
class KVTelephonyConnection;
class KVTelephonyConnectionDelegate;
struct KVNotification;
class UserDefaults;

inline constexpr QLatin1StringView kKVDefaultConnectionChangedNotification {
    "Default Connection Changed Notification"
};
inline constexpr QLatin1StringView kKVDidRemoveConnectionNotification {
    "Did Remove Connection Notification"
};

class KVConnectionManager : public QObject, public KVTelephonyConnectionManager
{
    Q_OBJECT
public:
    // Told the status after every change: whether some connection is connected,
    // and the text of all connections (setActiveConnectionsAreConnected:withDescription:).
    using StatusHandler = std::function<void(bool connected, const QString& description)>;
    // Called after each successful connect (the update bookkeeping).
    using ConnectedHandler = std::function<void(KVTelephonyConnection* connection)>;

    // The application's manager, as the composition root installed it (null
    // before).
    static KVConnectionManager* sharedInstance();
    static void setSharedInstance(KVConnectionManager* manager);

    // defaults: where "DefaultConnection" is read (UserDefaults::standard() when null).
    explicit KVConnectionManager(UserDefaults* defaults = nullptr, QObject* parent = nullptr);
    ~KVConnectionManager() override;

    // --- collaborators (not owned) -------------------------------------------
    void setDescriptionStore(KVConnectionDescriptionStore* store) { m_store = store; }
    // The application delegate: receives the call events of every connection.
    void setConnectionDelegate(KVTelephonyConnectionDelegate* delegate) { m_delegate = delegate; }
    void setOutageReporter(KVConnectionOutageReporter* reporter) { m_reporter = reporter; }
    void setStatusHandler(StatusHandler handler) { m_statusHandler = std::move(handler); }
    void setConnectedHandler(ConnectedHandler handler) { m_connectedHandler = std::move(handler); }

    // --- plug-ins ---------------------------------------------------------------
    // The plug-in folders in search order: the built-in folder, the user's,
    // the computer's and (when $ORVANE_SITE_DIR is set) the site's "PlugIns".
    static QStringList pluginFolders();
    void registerPlugins();
    void registerPluginsAtPath(const QString& path);
    const std::vector<std::unique_ptr<KVOrvanePlugin>>& plugins() const { return m_plugins; }
    QStringList availableConnectionTypeNames() const;
    QString connectionIdentifierForName(const QString& typeName) const;
    KVOrvanePlugin* pluginWithBundleIdentifier(const QString& identifier) const;

    // --- connections ------------------------------------------------------------
    QVariantMap newConnectionDescriptionForPluginIdentifier(const QString& identifier) const;
    KVTelephonyConnection* addConnectionWithIdentifier(const QString& identifier);
    KVTelephonyConnection* addConnectionForDescription(const QVariantMap& description);
    // The connection is not disconnected; it is deleted later (from the event loop).
    void removeConnection(KVTelephonyConnection* connection);
    void initiateConfiguredConnections();
    void adaptToChangedConfigurations();
    void saveConnectionConfigurations();
    void disconnectAllConnections();
    ConnectionList& connectionList() { return m_connectionList; }
    const ConnectionList& connectionList() const { return m_connectionList; }
    QList<KVTelephonyConnection*> activeConnectionsWithMissingMandatorySettings() const;

    // --- the default connection ---------------------------------------------------
    KVTelephonyConnection* defaultConnection();
    void setDefaultConnection(KVTelephonyConnection* connection);
    void postDefaultConnectionChangedNotification();

    // --- what connections ask ---------------------------------------------------------
    void updateConnectionsState() override;
    bool systemIsAwake() override { return m_systemIsAwake; }
    void systemWillSleep() override;
    void systemWokeUp() override;

    // The status text last built by updateConnectionsState.
    QString connectionsStateDescription() const { return m_stateDescription; }
    bool activeConnectionsAreConnected() const { return m_someConnected; }
    // Error bookkeeping of a connection: "hasReportedConnectionError", "lastConnectionError".
    QVariantMap connectionBookkeeping(const QString& connectionID) const
    {
        return m_connectionDicts.value(connectionID);
    }

    // --- notification handlers ----------------------------------------------------------
    void connectSucceeded(const KVNotification& notification);
    void connectFailed(const KVNotification& notification);
    void connectionClosed(const KVNotification& notification);

private:
    struct LoadedModule;
    bool loadPluginBundle(const QString& path);
    void logRegisteredPlugin(const KVOrvanePlugin& plugin) const;
    KVTelephonyConnection* createConnection(const QVariantMap& description);
    KVTelephonyConnection* commandLineDefaultConnection();
    KVTelephonyConnection* flaggedDefaultConnection();
    KVTelephonyConnection* firstValidConnection();
    void adaptConnection(qsizetype index, QVariantList& configurations);
    KVTelephonyConnection* managedConnection(const KVNotification& notification) const;
    bool markReported(KVTelephonyConnection* connection);
    QString statusLineForConnection(KVTelephonyConnection* connection) const;

    std::vector<std::unique_ptr<KVOrvanePlugin>> m_plugins;
    ConnectionList m_connectionList;
    QHash<QString, QVariantMap> m_connectionDicts;
    QSet<QString> m_pluginIds;
    quint32 m_connectionNumber = 0;
    bool m_systemIsAwake = true;
    bool m_commandLineDefaultApplied = false;
    bool m_someConnected = false;
    QString m_stateDescription;

    UserDefaults* m_defaults;
    KVConnectionDescriptionStore* m_store = nullptr;
    KVTelephonyConnectionDelegate* m_delegate = nullptr;
    KVConnectionOutageReporter* m_reporter = nullptr;
    StatusHandler m_statusHandler;
    ConnectedHandler m_connectedHandler;
};
