/*
 * Keeps one DNS-SD service registered with the Avahi daemon through a single entry group that
 * follows the connection's life. publish stores the name, type, port and TXT entries and sets the
 * wanted flag. registerService creates the group on demand, adds the service and commits it, and
 * takes Avahi's alternative name when the daemon reports a local collision. The group's state
 * callback reaches handleGroupState, which marks the service established, reports failures, or
 * defers a network collision to the event loop, where a new name is taken and registration
 * repeats. The connection's ready and lost signals re-register or drop the group, and resetGroup
 * frees it and clears both status flags.
 */
#include "presence/AvahiServicePublisher.h"

#include "presence/AvahiConnection.h"
#include "presence/PresenceTraceKeys.h"

#include "KVFoundation/KVLog.h"
#include "KVFoundation/KVMainThread.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>

namespace {

// The C string list of the entries, in their order; the caller frees it.
AvahiStringList* stringList(const QByteArrayList& entries)
{
    // avahi_string_list_add_arbitrary prepends, so walking the entries backwards leaves the first
    // one at the head. For entries a, b, c the list grows as c, then b c, then a b c. No entries
    // give a null list.
    AvahiStringList* list = nullptr;
    for (auto it = entries.crbegin(); it != entries.crend(); ++it)
        list = avahi_string_list_add_arbitrary(
            list, reinterpret_cast<const uint8_t*>(it->constData()), size_t(it->size()));
    return list;
}

// "_orvane_2._tcp." and "_orvane_2._tcp" name the same type; Avahi wants the latter.
QByteArray avahiType(const QString& type)
{
    QByteArray bytes = type.toUtf8();
    // Every trailing dot goes, so "x._tcp.." also becomes "x._tcp".
    while (bytes.endsWith('.'))
        bytes.chop(1);
    return bytes;
}

} // namespace

AvahiServicePublisher::AvahiServicePublisher(AvahiConnection* connection, QObject* parent)
    : QObject(parent), m_connection(connection)
{
    // publish before the daemon is ready only records the wish. This handler then registers on
    // each ready signal, including one after a daemon restart.
    connect(m_connection, &AvahiConnection::ready, this, [this] {
        if (m_wanted)
            registerService();
    });
    // A dead client took its groups with it; after a host-name collision
    // the group stays and registers again once the daemon runs.
    connect(m_connection, &AvahiConnection::lost, this, [this] {
        if (m_connection->state() == AvahiConnection::State::Failed)
            m_group = nullptr;
        else if (m_group)
            avahi_entry_group_reset(m_group);
        // In both cases the service counts as unregistered, so the next ready signal adds and
        // commits it again.
        m_established = false;
        m_registered = false;
    });
    // After this the group is forgotten rather than freed, so resetGroup in the destructor skips
    // avahi_entry_group_free.
    connect(m_connection, &QObject::destroyed, this, [this] { m_group = nullptr; });
}

AvahiServicePublisher::~AvahiServicePublisher()
{
    // Freeing the group also removes its entries from the daemon.
    resetGroup();
}

void AvahiServicePublisher::publish(const QString& name, const QString& type, quint16 port, const QByteArrayList& txt)
{
    // Any earlier registration is dropped first, so publishing again replaces the old service
    // instead of adding a second one to the group.
    resetGroup();
    m_name = name;
    m_type = type;
    m_port = port;
    m_txt = txt;
    m_wanted = true;
    // Otherwise the ready handler registers later, because m_wanted is now true.
    if (m_connection->isReady())
        registerService();
}

void AvahiServicePublisher::withdraw()
{
    // Cleared before the reset, so neither the ready handler nor a pending collision task
    // registers the service again.
    m_wanted = false;
    resetGroup();
}

void AvahiServicePublisher::resetGroup()
{
    if (m_group)
        avahi_entry_group_free(m_group);
    m_group = nullptr;
    m_established = false;
    m_registered = false;
}

bool AvahiServicePublisher::setTxt(const QByteArrayList& txt, QString* error)
{
    // Here true means only that the entries are stored. registerService sends them with the next
    // add.
    if (!m_group || !m_registered) {
        // Not registered (yet, or again): the record goes out with the registration.
        m_txt = txt;
        return true;
    }
    AvahiStringList* list = stringList(txt);
    const int result = avahi_entry_group_update_service_txt_strlst(m_group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
        AvahiPublishFlags(0), m_name.toUtf8().constData(), avahiType(m_type).constData(), nullptr, list);
    avahi_string_list_free(list);
    if (result < 0) {
        if (error)
            *error = AvahiConnection::errorText(result);
        return false;
    }
    // m_txt takes the new entries only after the daemon accepted them. On failure, a later
    // re-registration still sends the record that is on the network.
    m_txt = txt;
    return true;
}

void AvahiServicePublisher::registerService()
{
    AvahiClient* client = m_connection->client();
    if (!client)
        return;
    // An existing group, emptied by a collision reset, is reused. `this` becomes the userdata that
    // groupCallback casts back.
    if (!m_group) {
        m_group = avahi_entry_group_new(client,
            [](AvahiEntryGroup* group, AvahiEntryGroupState state, void* userdata) {
                groupCallback(group, int(state), userdata);
            },
            this);
        if (!m_group) {
            const QString error = AvahiConnection::errorText(avahi_client_errno(client));
            KVLog::logSelf(KV_SELF, true, KVLogCondition::always(), "cannot publish %@: %@", m_name, error);
            Q_EMIT failed(error);
            return;
        }
    }
    // Each local collision takes the next alternative name and tries again. After 20 collisions
    // the loop ends with m_registered still false.
    for (int attempt = 0; attempt < 20; ++attempt) {
        AvahiStringList* list = stringList(m_txt);
        const int added = avahi_entry_group_add_service_strlst(m_group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
            AvahiPublishFlags(0), m_name.toUtf8().constData(), avahiType(m_type).constData(), nullptr, nullptr,
            m_port, list);
        avahi_string_list_free(list);
        if (added == AVAHI_ERR_COLLISION) {
            // Another service of this daemon has the name already.
            takeAlternativeName();
            continue;
        }
        // Commit runs only when the add succeeded. A commit failure takes its error text from the
        // client's last error.
        if (added < 0 || avahi_entry_group_commit(m_group) < 0) {
            const QString error = AvahiConnection::errorText(added < 0 ? added : avahi_client_errno(client));
            KVLog::logSelf(KV_SELF, true, KVLogCondition::always(), "cannot publish %@: %@", m_name, error);
            // Freeing the group means the next publish or ready signal starts with a new one.
            // m_wanted stays set, so a later ready signal tries again.
            resetGroup();
            Q_EMIT failed(error);
            return;
        }
        m_registered = true;
        return;
    }
}

void AvahiServicePublisher::takeAlternativeName()
{
    // Avahi allocates the alternative name; it is copied into m_name and then released with
    // avahi_free.
    char* alternative = avahi_alternative_service_name(m_name.toUtf8().constData());
    const QString previous = m_name;
    m_name = QString::fromUtf8(alternative);
    avahi_free(alternative);
    KVLog::logSelf(KV_SELF, true, KVLogCondition::always(),
        "service name %@ is already in use on the network; publishing as %@", previous, m_name);
    // The reset empties the group so the next add starts from nothing. With m_registered false,
    // setTxt only stores entries until registration succeeds again.
    if (m_group)
        avahi_entry_group_reset(m_group);
    m_registered = false;
    Q_EMIT nameChanged(m_name);
}

void AvahiServicePublisher::groupCallback(AvahiEntryGroup* group, int state, void* userdata)
{
    // The C callback carries no object, so the publisher is recovered from the userdata passed in
    // registerService.
    static_cast<AvahiServicePublisher*>(userdata)->handleGroupState(group, state);
}

void AvahiServicePublisher::handleGroupState(AvahiEntryGroup* group, int state)
{
    // Events of a group other than the current one are ignored. While m_group is null, every event
    // is handled.
    if (group != m_group && m_group)
        return;
    switch (state) {
    case AVAHI_ENTRY_GROUP_ESTABLISHED:
        m_established = true;
        KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceBonjour), "%@", m_name);
        Q_EMIT established(m_name);
        break;
    case AVAHI_ENTRY_GROUP_COLLISION:
        // Another host published the name first: reset and try the next one
        // (from the event loop, not inside the group's own callback).
        m_established = false;
        // The posted task checks m_group and m_wanted again, because withdraw or a lost connection
        // may have run in between.
        KVMainThread::post(this, [this] {
            if (!m_group || !m_wanted)
                return;
            takeAlternativeName();
            registerService();
        });
        break;
    case AVAHI_ENTRY_GROUP_FAILURE: {
        m_established = false;
        const QString error
            = AvahiConnection::errorText(avahi_client_errno(avahi_entry_group_get_client(group)));
        KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceBonjour), "%@ failed: %@", m_name, error);
        Q_EMIT failed(error);
        break;
    }
    default:
        // Other states, such as uncommitted or registering, are only traced.
        KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceBonjour), "%@", m_name);
        break;
    }
}
