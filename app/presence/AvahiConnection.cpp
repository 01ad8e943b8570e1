#include "presence/AvahiConnection.h"

#include "presence/AvahiQtPoll.h"
#include "presence/PresenceTraceKeys.h"

#include "KVFoundation/KVLog.h"

#include <QTimer>

#include <avahi-client/client.h>
#include <avahi-common/error.h>

namespace {

// After the client failed for good (no system bus), how long until the next try.
constexpr int kReconnectDelayMs = 5000;

} // namespace

AvahiConnection::AvahiConnection(QObject* parent) : QObject(parent), m_poll(std::make_unique<AvahiQtPoll>())
{
    createClient();
}

AvahiConnection::~AvahiConnection()
{
    if (m_client)
        avahi_client_free(m_client);
}

QString AvahiConnection::errorText(int avahiError)
{
    return QString::fromUtf8(avahi_strerror(avahiError));
}

QString AvahiConnection::hostName() const
{
    if (!m_client || m_state != State::Ready)
        return QString();
    const char* name = avahi_client_get_host_name(m_client);
    return name ? QString::fromUtf8(name) : QString();
}

void AvahiConnection::createClient()
{
    int error = 0;
    m_creating = true;
    // With NO_FAIL a missing daemon leaves the client connecting until one
    // appears; the state callback runs once inside avahi_client_new already.
    AvahiClient* client = avahi_client_new(m_poll->poll(), AVAHI_CLIENT_NO_FAIL,
        [](AvahiClient* c, AvahiClientState state, void* userdata) { clientCallback(c, int(state), userdata); }, this,
        &error);
    m_creating = false;
    if (!client) {
        m_lastError = errorText(error);
        m_state = State::Failed;
        // Said once per outage, not at every retry.
        if (!m_waitingReported)
            KVLog::logSelf(KV_SELF, true, KVLogCondition::always(),
                "cannot reach the Avahi daemon (%@); local users start when it can be reached", m_lastError);
        m_waitingReported = true;
        scheduleReconnect();
        return;
    }
    m_client = client;
}

void AvahiConnection::scheduleReconnect()
{
    QTimer::singleShot(kReconnectDelayMs, this, [this] {
        if (!m_client)
            createClient();
    });
}

void AvahiConnection::clientCallback(AvahiClient* client, int state, void* userdata)
{
    static_cast<AvahiConnection*>(userdata)->handleState(client, state);
}

void AvahiConnection::handleState(AvahiClient* client, int state)
{
    switch (state) {
    case AVAHI_CLIENT_S_RUNNING:
        // m_client is not yet set during the first callback from avahi_client_new.
        m_client = client;
        if (m_state == State::Ready)
            break;
        m_state = State::Ready;
        m_waitingReported = false;
        KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceBonjour), "Avahi daemon ready, host name %@",
            hostName());
        Q_EMIT ready();
        break;
    case AVAHI_CLIENT_S_COLLISION:
    case AVAHI_CLIENT_S_REGISTERING:
        // The daemon renames the host; registrations start over once it runs.
        if (m_state == State::Ready) {
            m_state = State::Collision;
            Q_EMIT lost();
        }
        m_state = State::Collision;
        break;
    case AVAHI_CLIENT_CONNECTING:
        m_state = State::Connecting;
        if (!m_waitingReported) {
            m_waitingReported = true;
            KVLog::logSelf(KV_SELF, true, KVLogCondition::always(),
                "the Avahi daemon is not running; local users start when it does");
        }
        break;
    case AVAHI_CLIENT_FAILURE: {
        m_lastError = errorText(avahi_client_errno(client));
        // A failure inside avahi_client_new: it frees the client itself and
        // returns null, which createClient() reports.
        if (m_creating)
            break;
        const bool wasReady = m_state == State::Ready || m_state == State::Collision;
        m_state = State::Failed;
        KVLog::logSelf(KV_SELF, true, KVLogCondition::always(), "lost the Avahi daemon: %@", m_lastError);
        if (wasReady)
            Q_EMIT lost();
        // The client is dead (daemon restarted or gone): a new one waits for
        // the daemon to come back. Freeing it inside its own callback is not
        // allowed, so that happens from the event loop.
        QTimer::singleShot(0, this, [this, client] {
            if (m_client != client)
                return;
            avahi_client_free(client);
            m_client = nullptr;
            createClient();
        });
        break;
    }
    default:
        break;
    }
}
