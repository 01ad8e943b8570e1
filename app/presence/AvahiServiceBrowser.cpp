/*
 * Drives the browse for one service type through avahi-client callbacks; AvahiBrowserCallbacks
 * recovers the browser from userdata and forwards to its private handlers. m_known maps each
 * instance name to its sightings (interface and protocol), one resolver working through the first
 * sighting, and a record browser watching the TXT record. handleResolved and handleTxt merge their
 * results into the stored service and emit serviceResolved. The connection's ready signal
 * recreates the browse if it was started, and lost forgets every service. A failed resolution is
 * reported, its resolver is freed from the event loop, and the resolution is tried again after
 * m_retryDelayMs.
 */
#include "presence/AvahiServiceBrowser.h"

#include "presence/AvahiConnection.h"
#include "presence/PresenceTraceKeys.h"

#include "KVFoundation/KVLog.h"

#include <QTimer>

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/address.h>
#include <avahi-common/domain.h>
#include <avahi-common/error.h>
#include <avahi-common/strlst.h>

#include <net/if.h>

namespace {

QHostAddress hostAddress(const AvahiAddress* address, AvahiIfIndex interfaceIndex)
{
    if (!address)
        return QHostAddress();
    // The buffer is sized by Avahi's largest address text, so the printed address always fits.
    char text[AVAHI_ADDRESS_STR_MAX];
    avahi_address_snprint(text, sizeof text, address);
    QHostAddress result(QString::fromLatin1(text));
    // A link-local IPv6 address is only reachable through its interface.
    if (address->proto == AVAHI_PROTO_INET6 && result.isLinkLocal()) {
        char name[IF_NAMESIZE] = {};
        // When the index has no interface name, the address keeps no scope.
        if (if_indextoname(unsigned(interfaceIndex), name))
            result.setScopeId(QString::fromLatin1(name));
    }
    return result;
}

QByteArrayList entries(AvahiStringList* list)
{
    QByteArrayList result;
    for (AvahiStringList* entry = list; entry; entry = avahi_string_list_get_next(entry))
        result << QByteArray(reinterpret_cast<const char*>(avahi_string_list_get_text(entry)),
            qsizetype(avahi_string_list_get_size(entry)));
    return result;
}

// TXT record data: each entry is a length byte and that many bytes.
QByteArrayList entriesOfRecordData(const void* data, size_t size)
{
    QByteArrayList result;
    const auto* bytes = static_cast<const uchar*>(data);
    size_t offset = 0;
    // Example: bytes 03 'a' '=' '1' 00 give "a=1" and then an empty entry. A length that would run
    // past size stops the loop and drops the rest.
    while (bytes && offset < size) {
        const size_t length = bytes[offset++];
        if (offset + length > size)
            break;
        result << QByteArray(reinterpret_cast<const char*>(bytes + offset), qsizetype(length));
        offset += length;
    }
    return result;
}

// The DNS class and record type of the TXT query given to avahi_record_browser_new.
constexpr uint16_t kClassIN = 1;
constexpr uint16_t kTypeTXT = 16;

} // namespace

// Static functions with C signatures, passed to avahi-client; each one casts userdata back to the
// AvahiServiceTypeBrowser that registered it.
struct AvahiBrowserCallbacks
{
    static void browse(AvahiServiceBrowser*, AvahiIfIndex interfaceIndex, AvahiProtocol protocol,
        AvahiBrowserEvent event, const char* name, const char*, const char* domain, AvahiLookupResultFlags,
        void* userdata)
    {
        auto* self = static_cast<AvahiServiceTypeBrowser*>(userdata);
        // The sighting is identified by interface and protocol only; the type argument is ignored,
        // since each browser asks for m_type alone.
        const AvahiServiceTypeBrowser::Instance instance { interfaceIndex, protocol };
        switch (event) {
        case AVAHI_BROWSER_NEW:
            self->handleNew(QString::fromUtf8(name), instance, QByteArray(domain));
            break;
        case AVAHI_BROWSER_REMOVE:
            self->handleRemove(QString::fromUtf8(name), instance);
            break;
        // A browse failure is only logged; the browser is not recreated until the connection is
        // ready again.
        case AVAHI_BROWSER_FAILURE:
            KVLog::logSelf(KVLogCaller::self(self, "browse"), true, KVLogCondition::always(),
                "browsing for %@ failed: %@", QString::fromUtf8(self->m_type),
                AvahiConnection::errorText(avahi_client_errno(self->m_connection->client())));
            break;
        default:
            break;
        }
    }

    static void resolve(AvahiServiceResolver* resolver, AvahiIfIndex interfaceIndex, AvahiProtocol,
        AvahiResolverEvent event, const char* name, const char*, const char*, const char* hostName,
        const AvahiAddress* address, uint16_t port, AvahiStringList* txt, AvahiLookupResultFlags flags,
        void* userdata)
    {
        auto* self = static_cast<AvahiServiceTypeBrowser*>(userdata);
        // Every event other than FOUND takes the failure and retry path.
        if (event != AVAHI_RESOLVER_FOUND) {
            self->handleResolveFailure(resolver, QString::fromUtf8(name));
            return;
        }
        AvahiResolvedService service;
        service.name = QString::fromUtf8(name);
        service.hostName = QString::fromUtf8(hostName);
        service.address = hostAddress(address, interfaceIndex);
        service.port = port;
        service.txt = entries(txt);
        service.isLocal = flags & AVAHI_LOOKUP_RESULT_LOCAL;
        self->handleResolved(resolver, std::move(service));
    }

    static void txt(AvahiRecordBrowser* monitor, AvahiIfIndex, AvahiProtocol, AvahiBrowserEvent event, const char*,
        uint16_t, uint16_t, const void* rdata, size_t size, AvahiLookupResultFlags, void* userdata)
    {
        // Only additions and removals of the record matter; other browser events are ignored.
        if (event == AVAHI_BROWSER_NEW || event == AVAHI_BROWSER_REMOVE)
            static_cast<AvahiServiceTypeBrowser*>(userdata)->handleTxt(
                monitor, entriesOfRecordData(rdata, size), event == AVAHI_BROWSER_NEW);
    }
};

AvahiServiceTypeBrowser::AvahiServiceTypeBrowser(AvahiConnection* connection, const QString& type, QObject* parent)
    : QObject(parent), m_connection(connection), m_type(type.toUtf8())
{
    // Example: "_x._tcp." becomes "_x._tcp"; every trailing dot is removed.
    while (m_type.endsWith('.'))
        m_type.chop(1);
    connect(m_connection, &AvahiConnection::ready, this, [this] {
        if (m_wanted)
            createBrowser();
    });
    connect(m_connection, &AvahiConnection::lost, this, [this] {
        // The daemon's objects are gone with the client (or withdrawn after a
        // collision): every service is forgotten and found again.
        if (m_connection->state() == AvahiConnection::State::Failed) {
            m_browser = nullptr;
            for (Known& known : m_known) {
                known.resolver = nullptr;
                known.txtMonitor = nullptr;
            }
        }
        forgetAll(true);
    });
    // The Avahi objects go with the connection's client, so only the pointers are dropped; the
    // destructor then has nothing left to free.
    connect(m_connection, &QObject::destroyed, this, [this] {
        m_browser = nullptr;
        for (Known& known : m_known) {
            known.resolver = nullptr;
            known.txtMonitor = nullptr;
        }
    });
}

AvahiServiceTypeBrowser::~AvahiServiceTypeBrowser()
{
    // The destructor emits no removals.
    forgetAll(false);
    if (m_browser)
        avahi_service_browser_free(m_browser);
}

void AvahiServiceTypeBrowser::start()
{
    // A second start() does nothing. When the connection is not ready yet, the ready signal
    // creates the browser later.
    if (m_wanted)
        return;
    m_wanted = true;
    if (m_connection->isReady())
        createBrowser();
}

void AvahiServiceTypeBrowser::stop()
{
    m_wanted = false;
    forgetAll(false);
    if (m_browser)
        avahi_service_browser_free(m_browser);
    m_browser = nullptr;
}

void AvahiServiceTypeBrowser::createBrowser()
{
    AvahiClient* client = m_connection->client();
    if (!client)
        return;
    // An old browser, such as one still alive after a collision, is freed before it is replaced.
    if (m_browser)
        avahi_service_browser_free(m_browser);
    m_browser = avahi_service_browser_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, m_type.constData(), nullptr,
        AvahiLookupFlags(0), &AvahiBrowserCallbacks::browse, this);
    if (!m_browser)
        KVLog::logSelf(KV_SELF, true, KVLogCondition::always(), "cannot browse for %@: %@",
            QString::fromUtf8(m_type), AvahiConnection::errorText(avahi_client_errno(client)));
}

void AvahiServiceTypeBrowser::forgetAll(bool emitRemovals)
{
    // The names are copied first, so that removals can be emitted after the table is emptied.
    const QStringList names = m_known.keys();
    for (Known& known : m_known)
        freeResolver(known);
    m_known.clear();
    if (emitRemovals)
        for (const QString& name : names)
            Q_EMIT serviceRemoved(name);
}

void AvahiServiceTypeBrowser::freeResolver(Known& known)
{
    if (known.resolver)
        avahi_service_resolver_free(known.resolver);
    known.resolver = nullptr;
    if (known.txtMonitor)
        avahi_record_browser_free(known.txtMonitor);
    known.txtMonitor = nullptr;
    // The TXT history is cleared as well, so a new monitor starts from nothing.
    known.txtRecords.clear();
}

void AvahiServiceTypeBrowser::handleNew(const QString& name, const Instance& instance, const QByteArray& domain)
{
    // A further sighting of a known name only adds its instance; no new signal is emitted and no
    // new resolution starts.
    auto it = m_known.find(name);
    if (it != m_known.end()) {
        if (!it->instances.contains(instance))
            it->instances << instance;
        return;
    }
    Known known;
    known.instances << instance;
    known.domain = domain;
    m_known.insert(name, known);
    // Found is emitted before resolving; the resolution arrives later through the callback.
    Q_EMIT serviceFound(name);
    resolve(name);
}

void AvahiServiceTypeBrowser::handleRemove(const QString& name, const Instance& instance)
{
    auto it = m_known.find(name);
    if (it == m_known.end())
        return;
    // Resolution runs through instances.first(), so removing that sighting restarts it on the next
    // one. Example: with [eth0/IPv4, eth0/IPv6], removing IPv4 leaves IPv6 first, and a new
    // resolver is made for it.
    const bool wasResolving = !it->instances.isEmpty() && it->instances.first() == instance;
    it->instances.removeAll(instance);
    // Only when the last sighting is gone is the service removed.
    if (it->instances.isEmpty()) {
        freeResolver(*it);
        m_known.erase(it);
        Q_EMIT serviceRemoved(name);
        return;
    }
    if (wasResolving) {
        freeResolver(*it);
        resolve(name);
    }
}

void AvahiServiceTypeBrowser::resolve(const QString& name)
{
    AvahiClient* client = m_connection->client();
    auto it = m_known.find(name);
    // Does nothing while the connection is not ready, or for an unknown name or one without
    // sightings.
    if (!client || it == m_known.end() || it->instances.isEmpty())
        return;
    // Any previous resolver and TXT monitor go first, together with the records they collected.
    freeResolver(*it);
    const Instance& instance = it->instances.first();
    // The address family of the query: an IPv4 sighting resolves to an IPv4 address.
    it->resolver = avahi_service_resolver_new(client, instance.interfaceIndex, instance.protocol,
        name.toUtf8().constData(), m_type.constData(), it->domain.constData(), instance.protocol,
        AvahiLookupFlags(0), &AvahiBrowserCallbacks::resolve, this);
    // A resolver that cannot be created goes through the failure path with a null resolver, using
    // the name given here.
    if (!it->resolver) {
        handleResolveFailure(nullptr, name);
        return;
    }
    char fullName[AVAHI_DOMAIN_NAME_MAX];
    // avahi_service_name_join returns 0 on success. Without a full name no TXT monitor is made,
    // and the TXT comes from the resolver alone.
    if (avahi_service_name_join(fullName, sizeof fullName, name.toUtf8().constData(), m_type.constData(),
            it->domain.constData())
        == 0)
        it->txtMonitor = avahi_record_browser_new(client, instance.interfaceIndex, instance.protocol, fullName,
            kClassIN, kTypeTXT, AvahiLookupFlags(0), &AvahiBrowserCallbacks::txt, this);
}

QString AvahiServiceTypeBrowser::nameOfResolver(AvahiServiceResolver* resolver) const
{
    for (auto it = m_known.cbegin(); it != m_known.cend(); ++it)
        if (it->resolver == resolver)
            return it.key();
    return QString();
}

void AvahiServiceTypeBrowser::handleResolved(AvahiServiceResolver* resolver, AvahiResolvedService service)
{
    // The resolver's own name is the one that counts (it was created for it).
    const QString name = nameOfResolver(resolver);
    // Empty when the resolver is no longer the current one for any name; its result is then
    // dropped.
    if (name.isEmpty())
        return;
    Known& known = m_known[name];
    service.name = name;
    // The watched record is newer than the resolver's when there is one.
    if (!known.txtRecords.isEmpty())
        service.txt = known.txtRecords.last();
    known.service = service;
    known.resolved = true;
    report(known);
}

void AvahiServiceTypeBrowser::handleTxt(AvahiRecordBrowser* monitor, const QByteArrayList& txt, bool added)
{
    for (Known& known : m_known) {
        if (known.txtMonitor != monitor)
            continue;
        // Removing and then appending moves a record already present to the end, so the newest
        // stays last. Example: [A] plus B gives [A, B]; removing A leaves [B], which equals
        // service.txt, so nothing is reported.
        known.txtRecords.removeAll(txt);
        if (added)
            known.txtRecords << txt;
        // Nothing is reported when the newest record is unchanged, and nothing before the first
        // resolution.
        if (known.txtRecords.isEmpty() || known.txtRecords.last() == known.service.txt)
            return;
        known.service.txt = known.txtRecords.last();
        if (known.resolved)
            report(known);
        return;
    }
}

void AvahiServiceTypeBrowser::report(Known& known)
{
    Q_EMIT serviceResolved(known.service);
}

void AvahiServiceTypeBrowser::handleResolveFailure(AvahiServiceResolver* resolver, const QString& reportedName)
{
    // A resolver that is no longer current gives an empty name, and its failure is ignored.
    const QString name = resolver ? nameOfResolver(resolver) : reportedName;
    if (name.isEmpty())
        return;
    // Without a client, the error reported is AVAHI_ERR_DISCONNECTED.
    const QString error = AvahiConnection::errorText(
        m_connection->client() ? avahi_client_errno(m_connection->client()) : AVAHI_ERR_DISCONNECTED);
    Q_EMIT resolveFailed(name, error);
    // Freed from the event loop, not inside its own callback; then tried again.
    QTimer::singleShot(0, this, [this, name, resolver] {
        auto it = m_known.find(name);
        // The free happens only if the same resolver is still current. For a resolver that could
        // not be created, both are null, so the entry is cleared.
        if (it == m_known.end() || it->resolver != resolver)
            return;
        freeResolver(*it);
    });
    // The retry runs only while no resolver is present, so a resolution started meanwhile (for
    // example by handleRemove) is left alone.
    QTimer::singleShot(m_retryDelayMs, this, [this, name] {
        auto it = m_known.find(name);
        if (it != m_known.end() && !it->resolver)
            resolve(name);
    });
}

void AvahiServiceTypeBrowser::reresolve()
{
    const QStringList names = m_known.keys();
    // Each resolve frees the old resolver and TXT monitor of its name before making new ones.
    for (const QString& name : names)
        resolve(name);
}
