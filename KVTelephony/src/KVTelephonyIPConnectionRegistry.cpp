// The process-wide registry of IP connections and their reachability targets,
// and what a connection does when its server's reachability changes.
#include "KVTelephony/KVTelephonyIPConnection.h"

#include "KVTelephony/KVOrvanePlugin.h"
#include "KVTelephony/KVTelephonyConnectionDelegate.h"
#include "KVTelephonyTraceKeys_p.h"

#include "KVFoundation/KVLog.h"
#include "KVFoundation/KVValues.h"

#include <QHash>
#include <QPointer>

namespace {

struct RegistryEntry
{
    // Both pointers are QPointer, so they become null once their object is destroyed.
    QPointer<KVTelephonyIPConnection> connection;
    QPointer<KVReachabilityTarget> target;
    // Reachability changes may start a connection only after it has tried to connect once.
    bool hasTriedToConnectAtLeastOnce = false;
};

// s_allIPConnections: connection name -> entry. Main thread only.
QHash<QString, RegistryEntry>& allIPConnections()
{
    // A function-local static, created on first use and shared by all IP connections.
    static QHash<QString, RegistryEntry> registry;
    return registry;
}

KVLogCondition traceConnections()
{
    return KVLogCondition::traceKey(kTraceTelephonyConnections);
}

unsigned int shortAddress(const void* pointer)
{
    // The pointer is cut to 32 bits for the 0x%08x log format.
    return static_cast<unsigned int>(reinterpret_cast<quintptr>(pointer));
}

QString registryDescription()
{
    QStringList names = allIPConnections().keys();
    names.sort();
    // Example: connections named "b" and "a" give "{a, b}".
    return u'{' + names.join(QStringLiteral(", ")) + u'}';
}

} // namespace

QString KVTelephonyIPConnection::keyOfHostUsedForReachabilityMonitoring() const
{
    return QStringLiteral("server");
}

void KVTelephonyIPConnection::setUpReachabilityMonitoring()
{
    // The key named by keyOfHostUsedForReachabilityMonitoring picks the configured host.
    const QString host = KV::stringForKey(configuration(), keyOfHostUsedForReachabilityMonitoring());
    // Without a host, there is no target and no registry entry.
    if (host.isEmpty()) {
        KVLog::logWithFormat("(%@) host name or IP address not configured, will not monitor connection", name());
        return;
    }
    int errorNumber = 0;
    QString errorText;
    if (!KVReachabilityTarget::loadBackend(&errorNumber, &errorText)) {
        KVLog::logWithFormat("(%@) cannot set up connection monitoring (1), err: %i, err string: %s", name(),
                             errorNumber, errorText);
        return;
    }
    auto* target = new KVReachabilityTarget(host, this);
    // The callback holds a QPointer, so after this connection is destroyed it passes null and
    // reachabilityCallback ignores the change.
    const QPointer<KVTelephonyIPConnection> self(this);
    const bool hasCallback = target->setCallback([self](const KVReachabilityTarget* from, KVReachabilityFlags flags) {
        reachabilityCallback(from, flags, self.data());
    });
    if (!hasCallback) {
        KVLog::logWithFormat("(%@) cannot set up connection monitoring (2), err: %i, err string: %s", name(), -1,
                             "callback not accepted");
        delete target;
        return;
    }
    if (!target->schedule()) {
        KVLog::logWithFormat("(%@) cannot set up connection monitoring (3), err: %i, err string: %s", name(), -1,
                             "cannot observe the network-information service");
        delete target;
        return;
    }
    m_reachabilityTarget = target;
    KVLog::logSelf(KV_SELF, true, traceConnections(), "set up connection monitoring for %@, target = %@", name(),
                   host);
    // The registry is keyed by name, so an empty name is replaced by the plugin name first.
    if (name().isEmpty() && plugin())
        setName(plugin()->pluginName());
    // insert replaces any entry already stored under the same name.
    allIPConnections().insert(name(), RegistryEntry{this, target, false});
}

void KVTelephonyIPConnection::tearDownReachabilityMonitoring()
{
    auto& registry = allIPConnections();
    for (auto it = registry.begin(); it != registry.end();) {
        // Besides this connection's own entries, entries whose connection is already gone are
        // removed as well.
        if (it->connection == this || it->connection.isNull())
            it = registry.erase(it);
        else
            ++it;
    }
    if (m_reachabilityTarget) {
        m_reachabilityTarget->unschedule();
        delete m_reachabilityTarget;
        m_reachabilityTarget = nullptr;
    }
}

void KVTelephonyIPConnection::recordConnectionAttemptForNetworkReachability()
{
    auto it = allIPConnections().find(name());
    // Only an entry that belongs to this object is marked, and a different connection with the
    // same name is left alone.
    if (it != allIPConnections().end() && it->connection == this)
        it->hasTriedToConnectAtLeastOnce = true;
}

bool KVTelephonyIPConnection::isRegisteredForReachability(const QString& name)
{
    return allIPConnections().contains(name);
}

bool KVTelephonyIPConnection::hasTriedToConnectAtLeastOnce(const QString& name)
{
    // An unknown name yields a default entry, so the answer is false.
    return allIPConnections().value(name).hasTriedToConnectAtLeastOnce;
}

void KVTelephonyIPConnection::reachabilityCallback(const KVReachabilityTarget* target, KVReachabilityFlags flags,
                                                   KVTelephonyIPConnection* connection)
{
    // A null connection means the connection was destroyed after the callback was set.
    if (!connection) {
        KVLog::logWithFormat("No info pointer, ignoring! (target: 0x%08x, flags: 0x%04x)", shortAddress(target), flags);
        return;
    }
    KVLog::logWithFormat("target: 0x%08x, flags: 0x%04x, connection: %@", shortAddress(target), flags,
                         connection->description());
    const auto it = allIPConnections().constFind(connection->name());
    // A connection that is not registered is not acted on. The registry contents are logged
    // instead.
    if (it == allIPConnections().cend()) {
        KVLog::logWithFormat("connection '%@' is not in s_allIPConnections!", connection->name());
        KVLog::logWithFormat("s_allIPConnections: %p", static_cast<const void*>(&allIPConnections()));
        KVLog::logWithFormat("s_allIPConnections: %@", registryDescription());
        return;
    }
    // Monitoring never starts a connection that has not tried to connect on its own.
    if (!it->hasTriedToConnectAtLeastOnce) {
        KVLog::logWithFormat("connection '%@' has not been connected before, will not reconnect", connection->name());
        return;
    }

    KVReachabilityInput input;
    input.flags = flags;
    input.active = connection->isActive();
    input.connected = connection->isConnected();
    input.connecting = connection->isConnecting();
    // The sleep state is known only when the delegate is a KVSystemSleepState. Otherwise it stays
    // empty, and kvReachabilityDecision treats it as awake.
    if (const auto* sleepState = dynamic_cast<const KVSystemSleepState*>(connection->delegate()))
        input.sleeping = sleepState->isSleeping();
    // notIf yields "not " when its condition holds and an empty string otherwise, building words
    // such as "is not reachable".
    const auto notIf = [](bool condition) { return condition ? QStringLiteral("not ") : QString(); };
    const QString sleeping = !input.sleeping.has_value() ? QString()
                             : *input.sleeping          ? QStringLiteral("; system is sleeping")
                                                        : QStringLiteral("; system is not sleeping");
    KVLog::logSelf(KV_CLASS(KVTelephonyIPConnection), true, traceConnections(),
                   "connection: %@ is %@reachable, is %@established, is %@connecting, is %@connected, is %@active%@",
                   connection->description(), notIf(!(flags & KVReachabilityFlagReachable)),
                   notIf(flags & KVReachabilityFlagConnectionRequired), notIf(!input.connecting),
                   notIf(!input.connected), input.active ? QString() : QStringLiteral("in"), sleeping);

    // The action chosen by kvReachabilityDecision is carried out on the connection here.
    switch (kvReachabilityDecision(input)) {
    case KVReachabilityAction::Connect:
        KVLog::logSelf(KV_CLASS(KVTelephonyIPConnection), true, traceConnections(), "connection: %@ will be connected",
                       connection->description());
        connection->connectTelephonyConnection();
        break;
    case KVReachabilityAction::Disconnect:
        KVLog::logSelf(KV_CLASS(KVTelephonyIPConnection), true, traceConnections(),
                       "connection: %@ will be disconnected", connection->description());
        connection->disconnect();
        break;
    case KVReachabilityAction::EnterIdle:
        KVLog::logSelf(KV_CLASS(KVTelephonyIPConnection), true, traceConnections(), "connection: %@ is not connected",
                       connection->description());
        // An inactive connection that lost its server is only put to Idle with no call, not
        // disconnected.
        connection->setConnectionStateToStateWithName(QStringLiteral("KVTelephonyConnectionStateIdle"));
        connection->setCallState(KVCallStateNone);
        break;
    case KVReachabilityAction::None:
        break;
    }
}
