#pragma once

// The local users service: publishes the user's own record (name, picture,
// telephone lines and their line states) and turns every other user's record
// into a contact of the source "Local Users" whose numbers are that user's
// lines, with their call states and pictures. The call handling publishes
// the own call states through it and asks its contacts to identify internal
// callers; the Local Users window shows the contacts and picks up calls
// ringing at a colleague's line.

#include "presence/BJClient.h"
#include "presence/BJEnvironment.h"
#include "presence/BJStateCounter.h"
#include "contacts/Contact.h"
#include "contacts/RemoteTelephonyService.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QSet>

#include <functional>
#include <memory>

class AvahiConnection;
class BonjourPictures;
class KVAlertPresenter;
class KVTelephonyConnection;
class UserDefaults;
struct KVNotification;

inline constexpr QLatin1StringView kBonjourContactsDidChangeNotification {
    "Bonjour Contacts Did Change Notification"
};

class BonjourServer : public QObject, public BJClientDelegate
{
    Q_OBJECT
public:
    static constexpr QLatin1StringView kServiceType { "_orvane_2._tcp." };

    struct Parts
    {
        UserDefaults* defaults = nullptr;
        // The configured telephone connections.
        std::function<QList<KVTelephonyConnection*>()> connections;
        // The user's own card (name and picture).
        std::function<ContactPtr()> myContact;
        KVAlertPresenter* alerts = nullptr;
        // Hides the Local Users window (the feature was switched off).
        std::function<void()> hideWindow;
        // The user's login name, the first part of the instance name.
        QString loginName;
        // The picture cache folder.
        QString cacheFolder;
        BJEnvironment environment;
    };

    explicit BonjourServer(const Parts& parts, QObject* parent = nullptr);
    ~BonjourServer() override;

    // $XDG_CACHE_HOME/orvane/userpictures
    static QString standardCacheFolder();

    void startBonjourServer();
    void stop();
    bool isRunning() const { return m_client != nullptr; }
    QString uniqueClientID() const;
    void reresolve();
    // Stops, and starts again when "BonjourEnabled" is on.
    void userClosedPreferencesWindow();

    // --- what the call handling uses ---------------------------------------------------
    // Sorted by instance name (the enumeration order of the contacts).
    ContactList contacts() const;
    // Publishes the line state of one of the user's own lines.
    void setNewRemoteCallInfo(const RemoteCallInfo& info);

    // --- pick-up ---------------------------------------------------------------------
    // A connection of the user that can pick up a call ringing on the line.
    KVTelephonyConnection* connectionThatCanDivert(const RemoteTelephonyService& line) const;

    // --- for tests and the window --------------------------------------------------------
    BJClient* client() const { return m_client.get(); }
    BonjourPictures* pictures() const { return m_pictures.get(); }
    const QVariantMap& ownUserInfo() const { return m_ownUserInfo; }
    QVariantMap userInfoOf(const QString& uniqueClientID) const { return m_allUserInfos.value(uniqueClientID).record; }

    // --- BJClientDelegate ------------------------------------------------------------------
    void clientDidReceiveInfo(BJClient* client, const std::optional<BJPeer>& peer, const QString& id) override;
    QByteArray clientDataNeededForHash(BJClient* client, const QString& fullHash) override;

Q_SIGNALS:
    void contactsChanged();

private:
    void addNewConnection(KVTelephonyConnection* connection);
    void handleNewConnection(const KVNotification& notification);
    void handleRemovedConnection(const KVNotification& notification);
    void updateOwnUserInfo();
    void readOwnCard();
    void instanceNameTooLong(const QString& id);
    void showPicture(const ContactPtr& contact, const BJPeer& peer);
    void pictureArrived(const QString& fullHash, const QByteArray& bytes);
    void pictureFailed(const QString& fullHash, const QHostAddress& address, quint16 port);
    bool canDivert(const QString& pluginID, const QString& number, const QString& serviceID) const;
    void postContactsDidChange();

    Parts m_parts;
    BJStateCounter m_counter;
    QString m_userName;
    std::unique_ptr<BonjourPictures> m_pictures;
    std::unique_ptr<AvahiConnection> m_connection;
    std::unique_ptr<BJClient> m_client;
    QMap<QString, BJPeer> m_allUserInfos;
    QVariantMap m_ownUserInfo;
    QMap<QString, ContactPtr> m_contacts;
    // Own lines by connection ID.
    QMap<QString, RemoteTelephonyService> m_ownServices;
    QHash<QString, QString> m_numberForID;
    // Pictures that could not be had from a place ("id address port").
    QSet<QString> m_failedFetches;
};
