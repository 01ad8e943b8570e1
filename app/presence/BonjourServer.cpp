/*
 * Runs the local users service. startBonjourServer creates the picture store, reads the own card,
 * collects the own lines and builds the published record, then creates the Avahi connection and
 * the client with this object as delegate. Peer records arrive through clientDidReceiveInfo, which
 * keeps each record in m_allUserInfos and a built contact in m_contacts, both keyed by unique
 * client ID. A picture comes from the record, then the cache, else a fetch whose outcome returns
 * through pictureArrived or pictureFailed. stop destroys the client, connection and pictures and
 * clears every map; closing the preferences window restarts the service.
 */
#include "presence/BonjourServer.h"

#include "presence/AvahiConnection.h"
#include "presence/BJServer.h"
#include "presence/BonjourContactBuilder.h"
#include "presence/BonjourLineState.h"
#include "presence/BonjourPictures.h"
#include "presence/PresenceTraceKeys.h"

#include "KVTelephony/KVAlertPresenter.h"
#include "KVTelephony/KVOrvanePlugin.h"
#include "KVTelephony/KVTelephonyConnection.h"

#include "KVFoundation/KVLocalization.h"
#include "KVFoundation/KVLog.h"
#include "KVFoundation/KVStandardPaths.h"
#include "KVFoundation/NotificationCenter.h"
#include "KVFoundation/UserDefaults.h"

#include <QBuffer>

namespace {

const QString kConnectedNotification = QString(KVTelephonyConnectionConnectedSuccessfullyNotification);
const QString kRemovedNotification = QStringLiteral("Did Remove Connection Notification");
const QString kPreferencesWindowClosed = QStringLiteral("PreferencesWindowClosed");
// Longest side, in pixels, of the own picture before it is encoded.
constexpr int kMaxOwnPictureSide = 512;

// Builds a per-line record key, for example "conn%1_state" with line "2" gives "conn2_state".
QString lineKey(const char* format, const QString& line)
{
    return QString::fromLatin1(format).arg(line);
}

// A null image yields empty bytes, which setOwnPicture treats as no picture.
QByteArray pngBytes(const QImage& image)
{
    QByteArray bytes;
    if (image.isNull())
        return bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

// The preferences-closed observer lives as long as the object, unlike the connection observers
// that start adds and stop removes.
BonjourServer::BonjourServer(const Parts& parts, QObject* parent)
    : QObject(parent), m_parts(parts), m_counter(parts.defaults)
{
    NotificationCenter::defaultCenter().addObserver(
        this, kPreferencesWindowClosed, nullptr, [this](const KVNotification&) { userClosedPreferencesWindow(); });
}

BonjourServer::~BonjourServer()
{
    // Removes every observer of this object, including the constructor's, before stop tears down
    // the client.
    NotificationCenter::defaultCenter().removeObserver(this);
    stop();
}

QString BonjourServer::standardCacheFolder()
{
    return KVStandardPaths::userCacheFolder() + QStringLiteral("/userpictures");
}

QString BonjourServer::uniqueClientID() const
{
    return m_client ? m_client->uniqueClientID() : QString();
}

void BonjourServer::startBonjourServer()
{
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceBonjour), "BonjourServer will start");
    // A restart begins from a stopped state, so no old client or observer survives into the new
    // run.
    if (isRunning()) {
        KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceBonjour),
            "BonjourServer already running. Will stop before starting");
        stop();
    }
    // A fresh picture store per run. It must exist before readOwnCard, which calls setOwnPicture
    // on it without a check.
    m_pictures = std::make_unique<BonjourPictures>(m_parts.cacheFolder, m_parts.environment.limits);
    connect(m_pictures.get(), &BonjourPictures::pictureArrived, this, &BonjourServer::pictureArrived);
    connect(m_pictures.get(), &BonjourPictures::pictureFailed, this, &BonjourServer::pictureFailed);
    m_allUserInfos.clear();
    m_contacts.clear();
    m_ownServices.clear();
    m_numberForID.clear();
    // Must run before updateOwnUserInfo, which reads the user name and own hash it sets.
    readOwnCard();

    // Connections that already exist are collected here; later ones arrive through the connected
    // notification registered next.
    if (m_parts.connections)
        for (KVTelephonyConnection* connection : m_parts.connections())
            addNewConnection(connection);
    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.addObserver(this, kConnectedNotification, nullptr,
        [this](const KVNotification& notification) { handleNewConnection(notification); });
    center.addObserver(this, kRemovedNotification, nullptr,
        [this](const KVNotification& notification) { handleRemovedConnection(notification); });
    // The record is built before the client, which receives it at construction.
    updateOwnUserInfo();

    m_connection = std::make_unique<AvahiConnection>();
    // The client is given raw pointers to m_connection and m_counter, so both must outlive it.
    m_client = std::make_unique<BJClient>(m_connection.get(), QString(kServiceType), false, m_ownUserInfo,
        m_parts.loginName, &m_counter, m_parts.environment);
    connect(m_client.get(), &BJClient::instanceNameTooLong, this, &BonjourServer::instanceNameTooLong);
    m_client->setDelegate(this);
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceBonjour), "BonjourServer started");
}

void BonjourServer::stop()
{
    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.removeObserver(this, kConnectedNotification);
    center.removeObserver(this, kRemovedNotification);
    // Read before clearing, so a change is posted only when contacts actually disappear.
    const bool hadContacts = !m_contacts.isEmpty();
    // The client goes before the connection it was built on.
    m_client.reset();
    m_connection.reset();
    m_pictures.reset();
    m_allUserInfos.clear();
    m_contacts.clear();
    m_ownServices.clear();
    m_numberForID.clear();
    m_failedFetches.clear();
    m_ownUserInfo.clear();
    m_userName.clear();
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceBonjour), "BonjourServer stopped");
    if (hadContacts)
        postContactsDidChange();
}

void BonjourServer::userClosedPreferencesWindow()
{
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceBonjour),
        "BonjourServer will stop and (if necessary) restart");
    stop();
    // Restarts only when defaults exist and BonjourEnabled is on; otherwise the service stays
    // stopped.
    if (m_parts.defaults && m_parts.defaults->boolForKey(QStringLiteral("BonjourEnabled")))
        startBonjourServer();
}

void BonjourServer::reresolve()
{
    if (m_client)
        m_client->reresolve();
}

void BonjourServer::readOwnCard()
{
    // Without a card the login name is used and there is no photo, which clears the own picture.
    const ContactPtr me = m_parts.myContact ? m_parts.myContact() : nullptr;
    m_userName = me ? me->name() : m_parts.loginName;
    QImage photo = me ? me->photo() : QImage();
    // A portrait on a colleague's screen needs no camera resolution, and
    // peers take no picture over their size limit.
    if (photo.width() > kMaxOwnPictureSide || photo.height() > kMaxOwnPictureSide)
        photo = photo.scaled(kMaxOwnPictureSide, kMaxOwnPictureSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    m_pictures->setOwnPicture(pngBytes(photo));
}

void BonjourServer::instanceNameTooLong(const QString& id)
{
    KVLog::logSelf(KV_SELF, true, KVLogCondition::always(), "hostname too long, Bonjour not started! (%@)", id);
    KVAlert alert;
    alert.messageText = KVLocalized("Orvane", "Your hostname is too long!", "Your hostname is too long!");
    // The key names the settings of another desktop; the text names this one's.
    alert.informativeText = KVLocalized("Orvane",
        "The hostname of your computer is too long for Local Users to work. It will be switched off. If you want "
        "to use Local User please choose a shorter hostname. You can choose the hostname in System Preferences / "
        "Sharing.",
        "The hostname of your computer is too long for Local Users to work. It will be switched off. If you want "
        "to use Local Users please choose a shorter hostname, for example with hostnamectl or in the system "
        "settings of your desktop.");
    alert.buttonTitles << KVLocalized("Orvane", "Panel button: OK", "OK");
    if (m_parts.alerts)
        m_parts.alerts->runModal(alert);
    // Switching BonjourEnabled off keeps the next close of the preferences window from starting
    // the service again.
    if (m_parts.defaults)
        m_parts.defaults->setBool(false, QStringLiteral("BonjourEnabled"));
    if (m_parts.hideWindow)
        m_parts.hideWindow();
}

// --- own lines ------------------------------------------------------------------------

void BonjourServer::addNewConnection(KVTelephonyConnection* connection)
{
    // Connections without an ID are logged and not stored. A repeated ID replaces the earlier
    // line.
    if (!connection)
        return;
    const QString international = connection->internationalNumber();
    // An empty international number leaves the line without a telephone number, so its record gets
    // no conn_number key.
    const RemoteTelephonyService service(connection->serviceID(),
        connection->plugin() ? connection->plugin()->pluginIdentifier() : QString(), connection->connectionNumber(),
        international.isEmpty() ? std::nullopt : std::optional(PhoneNumber(international, kNumberTypeUnknown)),
        connection->isDefault());
    const QString connectionID = connection->connectionID();
    if (connectionID.isEmpty()) {
        KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceBonjour), "no connection id");
        return;
    }
    m_ownServices.insert(connectionID, service);
    m_numberForID.insert(connectionID, connection->connectionNumber());
}

void BonjourServer::handleNewConnection(const KVNotification& notification)
{
    auto* connection = qobject_cast<KVTelephonyConnection*>(notification.object);
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceBonjour), "(%@)",
        connection ? connection->name() : QString());
    addNewConnection(connection);
    // The record is rebuilt from all own lines and pushed to the running client.
    updateOwnUserInfo();
    if (m_client)
        m_client->setUserInfo(m_ownUserInfo);
}

void BonjourServer::handleRemovedConnection(const KVNotification& notification)
{
    const QString connectionID = notification.userInfo.value(QStringLiteral("connectionID")).toString();
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceBonjour), "(%@)", connectionID);
    // Only m_ownServices changes here; the published record reflects the removal the next time
    // updateOwnUserInfo runs.
    m_ownServices.remove(connectionID);
}

// Rebuilds the whole record from scratch. Lines sharing a connection number write the same keys,
// and the last one wins.
void BonjourServer::updateOwnUserInfo()
{
    QVariantMap record;
    record.insert(QStringLiteral("name"), m_userName);
    if (m_pictures && !m_pictures->ownHash().isEmpty())
        record.insert(QStringLiteral("hash_pic"), m_pictures->ownHash());
    for (const RemoteTelephonyService& service : std::as_const(m_ownServices)) {
        const QString& line = service.connectionNumber();
        if (service.telephoneNumber())
            record.insert(lineKey("conn%1_number", line), service.telephoneNumber()->number());
        if (!service.pluginID().isEmpty())
            record.insert(lineKey("conn%1_pluginID", line), service.pluginID());
        if (!service.serviceID().isEmpty())
            record.insert(lineKey("conn%1_serviceID", line), service.serviceID());
        record.insert(lineKey("conn%1_default", line), service.isDefault() ? QStringLiteral("YES") : QStringLiteral("NO"));
        // Every line is published as idle with no party name; live states go out later through
        // setCallState.
        record.insert(lineKey("conn%1_state", line), QStringLiteral("idle"));
        record.insert(lineKey("conn%1_name", line), QString());
    }
    m_ownUserInfo = record;
}

void BonjourServer::setNewRemoteCallInfo(const RemoteCallInfo& info)
{
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceBonjour), "remoteCallInfo=%@", info.description());
    // Without a running client or a line number, nothing is published.
    if (!m_client || info.serviceNumber().isEmpty())
        return;
    BJCallState state;
    state.serviceNumber = info.serviceNumber();
    state.state = BonjourLineState::textForCallState(info.callState());
    state.name = info.partyName();
    // The call's own remote service is preferred; otherwise the own line is looked up by
    // connection ID, and if none matches the state goes out without a service.
    if (info.remoteService())
        state.service = info.remoteService();
    else if (const auto it = m_ownServices.constFind(info.connectionID()); it != m_ownServices.cend())
        state.service = *it;
    m_client->setCallState(state);
}

// --- other users ------------------------------------------------------------------------

ContactList BonjourServer::contacts() const
{
    return m_contacts.values();
}

void BonjourServer::clientDidReceiveInfo(BJClient*, const std::optional<BJPeer>& peer, const QString& id)
{
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceBonjour), "uniqueClientID: %@, info: %@", id,
        peer ? peer->record : QVariantMap());
    if (id.isEmpty()) {
        KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceBonjour), "no unique client id for %@",
            peer ? peer->record : QVariantMap());
        return;
    }
    // The own record is no colleague (unless the user wants to see it).
    if (id == uniqueClientID() && !(m_parts.defaults && m_parts.defaults->boolForKey(QStringLiteral("BonjourShowSelf"))))
        return;
    // A record with a name adds or replaces the contact. A missing peer or a nameless record
    // removes it, and a change is posted only if a contact was really removed.
    if (peer && !peer->record.value(QStringLiteral("name")).toString().isEmpty()) {
        m_allUserInfos.insert(id, *peer);
        // The callback lets the builder ask whether one of the user's connections could pick up
        // calls on each of the peer's lines.
        ContactPtr contact = BonjourContactBuilder::contactFromUserInfo(peer->record, id,
            [this](const QString& pluginID, const QString& number, const QString& serviceID) {
                return canDivert(pluginID, number, serviceID);
            });
        // Set before insertion, so the posted change already carries a cached or delivered
        // picture.
        showPicture(contact, *peer);
        m_contacts.insert(id, contact);
        postContactsDidChange();
        return;
    }
    m_allUserInfos.remove(id);
    if (m_contacts.remove(id) > 0)
        postContactsDidChange();
}

void BonjourServer::showPicture(const ContactPtr& contact, const BJPeer& peer)
{
    const QString hash = peer.record.value(QStringLiteral("hash_pic")).toString();
    if (hash.isEmpty() || !m_pictures)
        return;
    // Bytes delivered with the peer are written to the cache; otherwise the cache is read.
    QByteArray bytes = peer.obtainedPictures.value(hash);
    if (!bytes.isEmpty())
        m_pictures->storePicture(hash, bytes);
    else
        bytes = m_pictures->cachedPicture(hash);
    if (bytes.isEmpty()) {
        // A new fetch clears the failed places, so each place may be tried again for this and
        // every other hash.
        m_failedFetches.clear();
        m_pictures->obtain(hash, peer.address, peer.port);
        return;
    }
    const QImage image = BonjourContactBuilder::imageFromPictureData(bytes);
    // Bytes that do not decode show the placeholder picture.
    contact->setPhoto(image.isNull() ? BonjourContactBuilder::noUserPicture() : image);
}

void BonjourServer::pictureArrived(const QString& fullHash, const QByteArray& bytes)
{
    // A null image updates no contact, but a change is still posted.
    const QImage image = BonjourContactBuilder::imageFromPictureData(bytes);
    // Every user with this picture gets it (colleagues may share one).
    for (auto it = m_allUserInfos.cbegin(); it != m_allUserInfos.cend(); ++it) {
        if (image.isNull() || it->record.value(QStringLiteral("hash_pic")).toString() != fullHash)
            continue;
        if (const ContactPtr contact = m_contacts.value(it.key()))
            contact->setPhoto(image);
    }
    postContactsDidChange();
}

// Tries the same picture from another user who announced it, one untried place at a time in
// client-ID order. When every place has failed, it stops.
void BonjourServer::pictureFailed(const QString& fullHash, const QHostAddress& address, quint16 port)
{
    // Another user who announced the same picture may still have it; each
    // place is asked once until a record comes again.
    const auto place = [&](const QHostAddress& a, quint16 p) {
        // For example, hash H from port 5353 becomes "H <address> 5353".
        return fullHash + u' ' + a.toString() + u' ' + QString::number(p);
    };
    m_failedFetches.insert(place(address, port));
    for (const BJPeer& peer : std::as_const(m_allUserInfos)) {
        if (peer.record.value(QStringLiteral("hash_pic")).toString() == fullHash
            && !m_failedFetches.contains(place(peer.address, peer.port))) {
            m_pictures->obtain(fullHash, peer.address, peer.port);
            return;
        }
    }
}

QByteArray BonjourServer::clientDataNeededForHash(BJClient*, const QString& fullHash)
{
    // Peers can only ever get the own picture from here.
    return m_pictures ? m_pictures->dataForHash(fullHash) : QByteArray();
}

bool BonjourServer::canDivert(const QString& pluginID, const QString& number, const QString& serviceID) const
{
    // A probe line: only service ID, plugin ID and number matter to connectionThatCanDivert, so
    // the connection number is left empty and the default flag off.
    RemoteTelephonyService line(serviceID, pluginID, QString(), PhoneNumber(number, kNumberTypeWork), false);
    return connectionThatCanDivert(line) != nullptr;
}

KVTelephonyConnection* BonjourServer::connectionThatCanDivert(const RemoteTelephonyService& line) const
{
    // No connection list, no service ID or no number means no pick-up.
    if (!m_parts.connections || line.serviceID().isEmpty() || !line.telephoneNumber())
        return nullptr;
    // The first connection whose plugin identifier matches and that accepts the divert wins.
    for (KVTelephonyConnection* connection : m_parts.connections()) {
        if (!connection->plugin() || connection->plugin()->pluginIdentifier() != line.pluginID())
            continue;
        if (connection->canDivertCall(line.telephoneNumber()->number(), line.serviceID()))
            return connection;
    }
    return nullptr;
}

void BonjourServer::postContactsDidChange()
{
    // The change is announced twice: by notification and by the Qt signal the window listens to.
    NotificationCenter::defaultCenter().post(QString(kBonjourContactsDidChangeNotification), this);
    Q_EMIT contactsChanged();
}
