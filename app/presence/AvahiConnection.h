#pragma once

// The connection to the system's Avahi daemon over D-Bus (avahi-client),
// driven by the Qt event loop. It waits for a daemon that is not running
// yet and connects again after the daemon restarted; publishers and
// browsers built on it start over whenever it becomes ready.

#include <QObject>
#include <QString>

#include <memory>

class AvahiQtPoll;
struct AvahiClient;

class AvahiConnection : public QObject
{
    Q_OBJECT
public:
    enum class State { Connecting, Ready, Collision, Failed };

    explicit AvahiConnection(QObject* parent = nullptr);
    ~AvahiConnection() override;

    State state() const { return m_state; }
    bool isReady() const { return m_state == State::Ready; }
    // The daemon's host name without ".local" (empty until ready).
    QString hostName() const;
    // The text of the last error, for log lines.
    QString lastError() const { return m_lastError; }

    // For the publisher and browser of this connection; null unless ready.
    AvahiClient* client() const { return isReady() ? m_client : nullptr; }

    static QString errorText(int avahiError);

Q_SIGNALS:
    // Ready: entry groups and browsers may be created (again).
    void ready();
    // Everything made on the old client is gone (daemon away, host-name
    // collision); wait for ready() again.
    void lost();

private:
    static void clientCallback(AvahiClient* client, int state, void* userdata);
    void handleState(AvahiClient* client, int state);
    void createClient();
    void scheduleReconnect();

    std::unique_ptr<AvahiQtPoll> m_poll;
    AvahiClient* m_client = nullptr;
    State m_state = State::Connecting;
    QString m_lastError;
    bool m_waitingReported = false;
    bool m_creating = false;
};
