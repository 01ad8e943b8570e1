#pragma once

// One presence client: publishes the user's record (a static part set as a
// whole, a dynamic part of line states, merged with the dynamic entries
// winning) under the instance name "login@host/1", and reports the other
// users' records to its delegate as they come, change and go. The host name
// is the Avahi daemon's, so the instance name is known once the daemon
// answers; a name too long for DNS-SD is not published.

#include "presence/BJEnvironment.h"
#include "presence/BJPeer.h"
#include "contacts/RemoteTelephonyService.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

class AvahiConnection;
class BJBrowser;
class BJClient;
class BJServer;
class BJStateCounter;

class BJClientDelegate
{
public:
    virtual ~BJClientDelegate() = default;
    // A user's record arrived or changed; without a peer the user is gone.
    virtual void clientDidReceiveInfo(BJClient* client, const std::optional<BJPeer>& peer, const QString& id) = 0;
    // The own picture's bytes for an identifier a peer asked for, or none.
    virtual QByteArray clientDataNeededForHash(BJClient* client, const QString& fullHash) = 0;
};

// A change of one own line: what setCallState publishes.
struct BJCallState
{
    QString serviceNumber;
    QString name;
    QString state;
    std::optional<RemoteTelephonyService> service;
};

class BJClient : public QObject
{
    Q_OBJECT
public:
    // DNS labels, and so instance names, hold at most 63 bytes.
    static constexpr qsizetype kMaxInstanceNameBytes = 63;

    BJClient(AvahiConnection* connection, const QString& clientType, bool listenOnly, const QVariantMap& userInfo,
        const QString& loginName, BJStateCounter* counter, const BJEnvironment& environment,
        QObject* parent = nullptr);
    ~BJClient() override;

    void setDelegate(BJClientDelegate* delegate);
    void setUserInfo(const QVariantMap& userInfo);
    void setCallState(const BJCallState& callState);
    const QVariantMap& userInfo() const { return m_staticUserInfo; }
    // The record as published: the static part, then the dynamic one.
    QVariantMap publishedRecord() const;

    // Empty until the daemon named the host.
    QString uniqueClientID() const;
    const QString& clientType() const { return m_clientType; }
    const QString& macosVersion() const { return m_macosVersion; }
    BJServer* server() const { return m_server.get(); }
    const QHash<QString, BJPeer>& allClients() const { return m_allClients; }
    void reresolve();
    void stop();

    // "%@ %@ %@ %@ (%f)": system name, version, processor architecture,
    // build, and the Qt version as a number (6.040200 for 6.4.2).
    static QString makeMacosVersion();
    static QString instanceName(const QString& loginName, const QString& hostName);

Q_SIGNALS:
    void uniqueClientIDChanged(const QString& id);
    // The instance name does not fit into a DNS label: nothing is published.
    void instanceNameTooLong(const QString& id);

private:
    void prepare();
    void connectionReady();
    void updateTXT();
    void discovered(const BJPeer& peer);
    void vanished(const QString& name);
    void feedFakeUsers();
    QString now() const;

    AvahiConnection* m_connection;
    QString m_clientType;
    bool m_listenOnly;
    QString m_loginName;
    BJStateCounter* m_counter;
    BJEnvironment m_environment;
    BJClientDelegate* m_delegate = nullptr;
    QString m_clientID;
    QString m_macosVersion;
    QVariantMap m_staticUserInfo;
    QVariantMap m_dynamicUserInfo;
    QHash<QString, BJPeer> m_allClients;
    std::unique_ptr<BJServer> m_server;
    BJBrowser* m_browser = nullptr;
    bool m_screenshotMode = false;
};
