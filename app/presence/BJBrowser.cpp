/*
 * Browses one service type through an AvahiServiceTypeBrowser and turns its resolved services into
 * BJPeer values for the owner. Each resolution's TXT entries are reduced to a report text and
 * compared with the last text stored for that instance name in m_reported. Only a new or changed
 * record is decoded, tagged with debug keys and emitted. A removal clears the stored text, so the
 * same record is reported again when the service returns. A timer, started only when the defaults
 * enable it, asks the browser to resolve everything again.
 */
#include "presence/BJBrowser.h"

#include "presence/AvahiServiceBrowser.h"
#include "presence/BJRecorder.h"
#include "presence/BJTxtRecord.h"
#include "presence/PresenceTraceKeys.h"

#include "KVFoundation/KVLog.h"
#include "KVFoundation/UserDefaults.h"

namespace {

QString pointerText(const char* type, const void* pointer)
{
    // Gives text such as "(BJBrowser *)0x55d0c3a0": hexadecimal, without leading zeros.
    return QStringLiteral("(%1 *)0x%2").arg(QLatin1String(type), QString::number(quintptr(pointer), 16));
}

} // namespace

BJBrowser::BJBrowser(AvahiConnection* connection, const BJEnvironment& environment, QObject* parent)
    : QObject(parent), m_connection(connection), m_environment(environment)
{
    // Without defaults, re-resolving stays off.
    m_doReresolve = environment.defaults
        && environment.defaults->boolForKey(QStringLiteral("BonjourEnableReresolve"));
    m_recorder = std::make_unique<BJRecorder>(
        environment.recorderFolder, QStringLiteral("peer state"), environment.recorderInterval);
    if (m_doReresolve) {
        // The timer runs from construction, independent of startServiceSearch. reresolve does
        // nothing while no browser exists.
        m_reresolveTimer.setInterval(environment.reresolveInterval);
        connect(&m_reresolveTimer, &QTimer::timeout, this, &BJBrowser::reresolve);
        m_reresolveTimer.start();
    }
}

BJBrowser::~BJBrowser() = default;

void BJBrowser::startServiceSearch(const QString& type)
{
    // A second call while running is ignored, even with another type; stop must run before the
    // type can change.
    if (m_isRunning)
        return;
    m_isRunning = true;
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceBonjour),
        "BJBrowser will start searching for service type: %@", type);
    m_serviceType = type;
    // Deletes any browser left from an earlier run. After stop the pointer is null and the delete
    // does nothing.
    delete m_browser;
    m_browser = new AvahiServiceTypeBrowser(m_connection, type, this);
    connect(m_browser, &AvahiServiceTypeBrowser::serviceFound, this, [this](const QString& name) {
        KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceBonjour), "%@ did find service: %@",
            m_serviceType, name);
    });
    connect(m_browser, &AvahiServiceTypeBrowser::serviceResolved, this, &BJBrowser::handleResolved);
    connect(m_browser, &AvahiServiceTypeBrowser::resolveFailed, this,
        [this](const QString& name, const QString& error) {
            KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceBonjour),
                "%@ *** did not resolve service (will try again): %@ (%@)", m_serviceType, name, error);
        });
    connect(m_browser, &AvahiServiceTypeBrowser::serviceRemoved, this, &BJBrowser::handleRemoved);
    m_browser->start();
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceBonjour), "search started for %@", type);
}

void BJBrowser::stop()
{
    m_isRunning = false;
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceBonjour), "%08x", quintptr(this));
    delete m_browser;
    m_browser = nullptr;
    // With the stored texts cleared, a restarted search reports every service again, even those
    // whose records are unchanged.
    m_reported.clear();
}

void BJBrowser::reresolve()
{
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceBonjour), "%@ reresolve", m_serviceType);
    if (m_browser)
        m_browser->reresolve();
}

QVariantMap BJBrowser::decodeRecord(const QByteArrayList& entries, const QString& serviceName)
{
    // No entries and a single empty entry both count as empty, since DNS-SD carries an empty TXT
    // record as one zero-length string.
    if (entries.isEmpty() || (entries.size() == 1 && entries.first().isEmpty())) {
        KVLog::logFunctionName("decodeRecord", true, KVLogCondition::always(), "empty txt record with %@!",
            serviceName);
        return QVariantMap();
    }
    // An invalid key or a non-UTF-8 value only adds log lines; the record from decode is returned
    // either way.
    const BJTxtRecord::Decoded decoded = BJTxtRecord::decode(entries);
    if (decoded.hadInvalidKey)
        KVLog::logFunctionName("decodeRecord", true, KVLogCondition::always(),
            "txt record from %@ contains invalid key", serviceName);
    for (const QString& key : decoded.invalidValueKeys)
        KVLog::logFunctionName("decodeRecord", true, KVLogCondition::traceKey(kTraceBonjour),
            "txt record from %@: the value of %@ is no UTF-8 text and was left out", serviceName, key);
    return decoded.record;
}

void BJBrowser::handleResolved(const AvahiResolvedService& service)
{
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceBonjour), "%@ did resolve service: %@",
        m_serviceType, service.name);
    // The report text stands for the whole record. Any changed entry makes it differ, and the peer
    // is reported again.
    const QByteArray key = BJTxtRecord::reportText(service.txt);
    const auto known = m_reported.constFind(service.name);
    if (known != m_reported.cend() && *known == key) {
        KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceBonjour),
            "%@ did resolve service: %@ already reported", m_serviceType, service.name);
        return;
    }
    // Stored before the signal, so a resolution triggered from a slot of serviceDiscovered already
    // counts as known.
    m_reported.insert(service.name, key);

    BJPeer peer;
    peer.name = service.name;
    peer.address = service.address;
    peer.port = service.port;
    peer.isLocal = service.isLocal;
    peer.record = decodeRecord(service.txt, service.name);
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceBonjour),
        "[txtRecordDictContainingStrings objectForKey:@\"name\"]: %@", peer.record.value(QStringLiteral("name")));
    // Added here, after the peer's own keys: a peer cannot choose them.
    peer.record.insert(QStringLiteral("debug_browser"), pointerText("BJBrowser", this));
    peer.record.insert(QStringLiteral("debug_service"), pointerText("AvahiServiceResolver", m_browser));
    peer.record.insert(QStringLiteral("servicename"), service.name);
    // The recorder sees records only while the Bonjour trace key is on.
    if (kTraceBonjour.isEnabled())
        m_recorder->addUserInfo(peer.record);
    Q_EMIT serviceDiscovered(peer);
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceBonjour),
        "%@ did resolve service: %@ reported new service", m_serviceType, service.name);
}

void BJBrowser::handleRemoved(const QString& name)
{
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceBonjour), "%@ will remove service: %@",
        m_serviceType, name);
    // Forgetting the text lets the same record be reported again if the service reappears.
    m_reported.remove(name);
    Q_EMIT serviceVanished(name);
}
