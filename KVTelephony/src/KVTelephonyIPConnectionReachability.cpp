// Reachability targets and the rule a TCP connection follows when its
// server's reachability changes.
#include "KVTelephony/KVTelephonyIPConnectionReachability.h"

#include <QHostAddress>
#include <QNetworkInformation>

// Maps the server's reachability and the connection's state to one action. Example: flags
// Reachable without ConnectionRequired, active and idle gives Connect. Flags ConnectionRequired
// while connected and active gives Disconnect, while connected and inactive gives EnterIdle.
KVReachabilityAction kvReachabilityDecision(const KVReachabilityInput& input)
{
    // An unknown sleep state counts as awake. While sleeping, nothing is done.
    if (input.sleeping.value_or(false))
        return KVReachabilityAction::None;
    const bool reachable = (input.flags & KVReachabilityFlagReachable) != 0;
    const bool connectionRequired = (input.flags & KVReachabilityFlagConnectionRequired) != 0;
    if (reachable && !connectionRequired) {
        if (input.active && !input.connected && !input.connecting)
            return KVReachabilityAction::Connect;
        return KVReachabilityAction::None;
    }
    // An unreachable server matters only for a connection that is connecting or connected.
    if (input.connecting || input.connected)
        return input.active ? KVReachabilityAction::Disconnect : KVReachabilityAction::EnterIdle;
    return KVReachabilityAction::None;
}

KVReachabilityTarget::KVReachabilityTarget(const QString& host, QObject* parent) : QObject(parent), m_host(host) {}

KVReachabilityTarget::~KVReachabilityTarget()
{
    unschedule();
}

// An existing backend is reused. On failure both out-parameters are written, so they must point to
// valid storage.
bool KVReachabilityTarget::loadBackend(int* errorNumber, QString* errorText)
{
    if (QNetworkInformation::instance())
        return true;
    if (QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        return true;
    *errorNumber = -1;
    *errorText = QStringLiteral("no network-information backend available");
    return false;
}

bool KVReachabilityTarget::setCallback(Callback callback)
{
    // An empty callback is refused and leaves any earlier callback in place.
    if (!callback)
        return false;
    m_callback = std::move(callback);
    return true;
}

bool KVReachabilityTarget::schedule()
{
    QNetworkInformation* info = QNetworkInformation::instance();
    // Scheduling needs both a loaded backend and a callback. Calling it again while scheduled
    // connects nothing twice.
    if (!info || !m_callback)
        return false;
    if (!m_scheduled) {
        m_connection = connect(info, &QNetworkInformation::reachabilityChanged, this,
                               &KVReachabilityTarget::networkChanged);
        m_scheduled = true;
    }
    return true;
}

void KVReachabilityTarget::unschedule()
{
    if (m_scheduled)
        QObject::disconnect(m_connection);
    m_scheduled = false;
}

KVReachabilityFlags KVReachabilityTarget::currentFlags() const
{
    const QHostAddress address(m_host);
    // Loopback addresses and "localhost" are always reported reachable, whatever the network
    // state.
    if (address.isLoopback() || m_host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return KVReachabilityFlagReachable;
    const QNetworkInformation* info = QNetworkInformation::instance();
    // Only a Disconnected network gives 0. Any other state, or no backend, counts as reachable.
    // ConnectionRequired is never set here.
    if (info && info->reachability() == QNetworkInformation::Reachability::Disconnected)
        return 0;
    return KVReachabilityFlagReachable;
}

void KVReachabilityTarget::deliver(KVReachabilityFlags flags)
{
    if (m_callback)
        m_callback(this, flags);
}

void KVReachabilityTarget::networkChanged()
{
    // Each network change recomputes the flags for this host and passes them on.
    deliver(currentFlags());
}
