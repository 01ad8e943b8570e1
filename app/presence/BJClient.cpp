/*
 * Ties the presence browser and the local server to one user. prepare starts browsing the client
 * type at construction. connectionReady, run once the daemon is ready, names the instance after
 * the login and host and, unless listening only, creates the server that publishes the TXT record.
 * The published record merges m_staticUserInfo, rebuilt by setUserInfo, with m_dynamicUserInfo
 * from setCallState, and the dynamic keys win. updateTXT pushes the record whenever either part
 * changes. Discovered peers are filtered, kept in m_allClients and passed to the delegate, and
 * vanished ones reach it without a peer.
 */
#include "presence/BJClient.h"

#include "presence/AvahiConnection.h"
#include "presence/BJBrowser.h"
#include "presence/BJDateDescription.h"
#include "presence/BJFakeUserList.h"
#include "presence/BJHash.h"
#include "presence/BJServer.h"
#include "presence/BJStateCounter.h"
#include "presence/PresenceTraceKeys.h"

#include "KVFoundation/KVLog.h"
#include "KVFoundation/KVMacOSRuntimeEnvironment.h"
#include "KVFoundation/KVMainThread.h"
#include "KVFoundation/UserDefaults.h"

#include <QCoreApplication>
#include <QSysInfo>
#include <QVersionNumber>

namespace {

QString lineKey(const char* format, const QString& serviceNumber)
{
    // For example, "conn%1_name" with "2" gives "conn2_name".
    return QString::fromLatin1(format).arg(serviceNumber);
}

// A peer's text in a log line: never longer than a line, never a control character.
QString forLog(const QString& text)
{
    // Cut to 80 UTF-16 units, with control characters and non-characters turned into '?', so a
    // peer's text cannot break a log line.
    QString shown = text.left(80);
    for (QChar& c : shown)
        if (c.isNonCharacter() || c.category() == QChar::Other_Control)
            c = u'?';
    return shown;
}

} // namespace

BJClient::BJClient(AvahiConnection* connection, const QString& clientType, bool listenOnly,
    const QVariantMap& userInfo, const QString& loginName, BJStateCounter* counter, const BJEnvironment& environment,
    QObject* parent)
    : QObject(parent), m_connection(connection), m_clientType(clientType), m_listenOnly(listenOnly),
      m_loginName(loginName), m_counter(counter), m_environment(environment)
{
    m_screenshotMode = environment.defaults
        && environment.defaults->boolForKey(QStringLiteral("EnableBonjourWindowScreenshotMode"));
    prepare();
    // Needed before setUserInfo, which puts it into the record. At construction m_server is still
    // null, so setUserInfo only builds the static part.
    m_macosVersion = makeMacosVersion();
    setUserInfo(userInfo);
}

BJClient::~BJClient()
{
    // Stops browsing and withdraws the server; the browser object stays a child of this client.
    stop();
}

QString BJClient::instanceName(const QString& loginName, const QString& hostName)
{
    QString host = hostName;
    // For example, login "user" and host "desk.local" give "user@desk/1".
    if (host.endsWith(QLatin1String(".local")))
        host.chop(6);
    return QStringLiteral("%1@%2/1").arg(loginName, host);
}

QString BJClient::makeMacosVersion()
{
    const QVersionNumber qt = QVersionNumber::fromString(QString::fromLatin1(qVersion()));
    // For example, Qt 6.5.3 gives 6 + 0.05 + 0.0003 = 6.0503.
    const double qtNumber = qt.majorVersion() + qt.minorVersion() / 100.0 + qt.microVersion() / 10000.0;
    return kvFormat("%@ %@ %@ %@ (%f)", KVMacOSRuntimeEnvironment::userVisibleMacOSName(),
        KVMacOSRuntimeEnvironment::userVisibleMacOSVersion(), QSysInfo::currentCpuArchitecture(),
        KVMacOSRuntimeEnvironment::userVisibleMacOSBuild(), qtNumber);
}

void BJClient::prepare()
{
    if (m_counter)
        m_counter->prepare();
    m_browser = new BJBrowser(m_connection, m_environment, this);
    if (!m_screenshotMode) {
        connect(m_browser, &BJBrowser::serviceDiscovered, this, &BJClient::discovered);
        connect(m_browser, &BJBrowser::serviceVanished, this, &BJClient::vanished);
    }
    m_browser->startServiceSearch(m_clientType);
    connect(m_connection, &AvahiConnection::ready, this, &BJClient::connectionReady);
    // From the event loop, so that the owner hears the signals it causes.
    if (m_connection->isReady())
        KVMainThread::post(this, [this] { connectionReady(); });
}

void BJClient::stop()
{
    if (m_browser)
        m_browser->stop();
    if (m_server)
        m_server->stop();
    m_server.reset();
}

void BJClient::connectionReady()
{
    // Known once; a restarted daemon gets the same name again.
    if (!m_clientID.isEmpty())
        return;
    const QString id = instanceName(m_loginName, m_connection->hostName());
    m_clientID = id;
    // A name over the byte limit is kept as the id, but nothing is published and no
    // uniqueClientIDChanged follows. Since m_clientID is now set, later ready signals return
    // early.
    if (id.toUtf8().size() > kMaxInstanceNameBytes) {
        Q_EMIT instanceNameTooLong(id);
        return;
    }
    if (!m_listenOnly) {
        // serviceWithID may give null. The id is then still announced, but nothing is published.
        m_server = BJServer::serviceWithID(id, m_clientType, m_connection, m_environment);
        if (m_server) {
            m_server->setDataSource([this](const QString& hash) {
                // Picture requests to the server are answered by the delegate, or with empty bytes
                // while there is none.
                return m_delegate ? m_delegate->clientDataNeededForHash(this, hash) : QByteArray();
            });
            connect(m_server.get(), &BJServer::idChanged, this, [this](const QString& name) {
                // A collision rename of the published service becomes the new client id.
                m_clientID = name;
                Q_EMIT uniqueClientIDChanged(name);
            });
            // Sends the record built so far, since earlier setUserInfo and setCallState calls had
            // no server to send to.
            updateTXT();
        }
    }
    Q_EMIT uniqueClientIDChanged(id);
}

QString BJClient::uniqueClientID() const
{
    return m_clientID;
}

void BJClient::setDelegate(BJClientDelegate* delegate)
{
    m_delegate = delegate;
    // In screenshot mode the fake users are fed again each time a non-null delegate is set.
    if (m_screenshotMode && m_delegate)
        feedFakeUsers();
}

QString BJClient::now() const
{
    return bjDateDescription(m_environment.now());
}

void BJClient::setUserInfo(const QVariantMap& userInfo)
{
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceBonjour), "userInfo=%@", userInfo);
    // A listen-only client publishes nothing, so its user info is not kept.
    if (m_listenOnly)
        return;
    m_staticUserInfo.clear();
    // An empty userInfo leaves the static part empty, so only dynamic keys are published.
    if (!userInfo.isEmpty()) {
        QVariantMap record = userInfo;
        const QString version = QCoreApplication::applicationVersion();
        record.insert(QStringLiteral("version"), version.isEmpty() ? QStringLiteral("n/a") : version);
        record.insert(QStringLiteral("time"), now());
        record.insert(QStringLiteral("macosversion"), m_macosVersion);
        // Once setCallState has run, its statenum and time override these in the merged record.
        record.insert(QStringLiteral("statenum"), QString::number(m_counter ? m_counter->stateNumber() : 0));
        record.insert(QStringLiteral("txtvers"), QStringLiteral("1"));
        m_staticUserInfo = record;
    }
    updateTXT();
}

void BJClient::setCallState(const BJCallState& callState)
{
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceBonjour),
        "callState={serviceNumber=%@, state=%@, name=%@, service=%@}", callState.serviceNumber, callState.state,
        callState.name, callState.service ? callState.service->description() : QStringLiteral("(null)"));
    if (m_listenOnly || callState.serviceNumber.isEmpty())
        return;
    const QString& n = callState.serviceNumber;
    // Keys are per line, e.g. "conn1_state". A number, plugin or service key from an earlier call
    // stays when the new service lacks it, since keys are only inserted here.
    m_dynamicUserInfo.insert(lineKey("conn%1_name", n), callState.name);
    m_dynamicUserInfo.insert(lineKey("conn%1_state", n), callState.state);
    if (const std::optional<RemoteTelephonyService>& service = callState.service) {
        if (service->telephoneNumber())
            m_dynamicUserInfo.insert(lineKey("conn%1_number", n), service->telephoneNumber()->number());
        if (!service->pluginID().isEmpty())
            m_dynamicUserInfo.insert(lineKey("conn%1_pluginID", n), service->pluginID());
        if (!service->serviceID().isEmpty())
            m_dynamicUserInfo.insert(lineKey("conn%1_serviceID", n), service->serviceID());
        m_dynamicUserInfo.insert(
            lineKey("conn%1_default", n), service->isDefault() ? QStringLiteral("YES") : QStringLiteral("NO"));
    } else {
        KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceBonjour),
            "callState does not contain a remote telephony service!");
    }
    // The counter advances on each call-state change, so peers see a new statenum.
    if (m_counter)
        m_counter->advance();
    m_dynamicUserInfo.insert(QStringLiteral("statenum"), QString::number(m_counter ? m_counter->stateNumber() : 0));
    m_dynamicUserInfo.insert(QStringLiteral("time"), now());
    updateTXT();
}

QVariantMap BJClient::publishedRecord() const
{
    QVariantMap merged = m_staticUserInfo;
    // Dynamic values replace static ones with the same key.
    for (auto it = m_dynamicUserInfo.cbegin(); it != m_dynamicUserInfo.cend(); ++it)
        merged.insert(it.key(), it.value());
    return merged;
}

void BJClient::updateTXT()
{
    if (m_server)
        m_server->setTxtInfo(publishedRecord());
}

void BJClient::reresolve()
{
    if (m_browser)
        m_browser->reresolve();
}

void BJClient::discovered(const BJPeer& found)
{
    if (found.name.isEmpty()) {
        KVLog::logSelf(KV_SELF, true, KVLogCondition::always(), "no last discovered name!");
        return;
    }
    BJPeer peer = found;
    // Picture identifiers become file names and requests: only valid ones stay.
    for (auto it = peer.record.begin(); it != peer.record.end();) {
        // Only keys starting with "hash_" are checked. erase returns the next element, so the loop
        // does not advance again after a removal.
        if (it.key().startsWith(QLatin1String("hash_")) && !BJHash::isValidIdentifier(it.value().toString())) {
            KVLog::logSelf(KV_SELF, true, KVLogCondition::always(),
                "%@ announced %@ = \"%@\", which is no picture identifier; it is ignored", forLog(peer.name),
                forLog(it.key()), forLog(it.value().toString()));
            it = peer.record.erase(it);
        } else {
            ++it;
        }
    }
    // Replaces any earlier entry for the same instance name.
    m_allClients.insert(peer.name, peer);
    if (m_delegate)
        m_delegate->clientDidReceiveInfo(this, peer, peer.name);
}

void BJClient::vanished(const QString& name)
{
    m_allClients.remove(name);
    // std::nullopt tells the delegate that the peer with this name is gone.
    if (m_delegate)
        m_delegate->clientDidReceiveInfo(this, std::nullopt, name);
}

void BJClient::feedFakeUsers()
{
    // Called only from setDelegate with a non-null delegate, so m_delegate is set here.
    const QList<BJPeer> peers = BJFakeUserList::read(BJFakeUserList::standardPath());
    for (const BJPeer& peer : peers) {
        m_allClients.insert(peer.name, peer);
        m_delegate->clientDidReceiveInfo(this, peer, peer.name);
    }
}
