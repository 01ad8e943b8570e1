/*
 * Provides the fallback local users service and the libcanberra ring tone player. The null service
 * offers no contacts and only traces the call states it gets. The player creates its sound context
 * on the first playable file and keeps it until destroyed; after one failed creation it never
 * tries again.
 */
#include "controller/AppControllerServices.h"

#include "controller/ControllerTraceKeys.h"

#include "KVFoundation/KVLog.h"

#include <QFileInfo>

#include <canberra.h>

ContactList NullLocalUsersService::contacts() const
{
    return {};
}

void NullLocalUsersService::setNewRemoteCallInfo(const RemoteCallInfo& info)
{
    // Written only while the TraceBonjour default is on; otherwise the info is dropped silently.
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceBonjour),
        "local users are not available in this version: line state %d of %@ not published",
        int(info.callState()), info.serviceNumber());
}

CanberraRingTonePlayer::CanberraRingTonePlayer() = default;

CanberraRingTonePlayer::~CanberraRingTonePlayer()
{
    // The context exists only if a play() call created it successfully.
    if (m_context)
        ca_context_destroy(m_context);
}

void CanberraRingTonePlayer::play(const QString& path)
{
    if (!QFileInfo(path).isFile()) {
        KVLog::logSelf(KV_SELF, true, KVLogCondition::always(), "ring tone file not found: %@", path);
        return;
    }
    // m_failed makes a failed creation final, so later calls return without logging again.
    if (!m_context && !m_failed) {
        const int created = ca_context_create(&m_context);
        if (created != CA_SUCCESS) {
            m_context = nullptr;
            m_failed = true;
            KVLog::logSelf(KV_SELF, true, KVLogCondition::always(), "no sound system for the ring tone: %s",
                ca_strerror(created));
        }
    }
    if (!m_context)
        return;
    const QByteArray file = QFileInfo(path).absoluteFilePath().toLocal8Bit();
    const int played = ca_context_play(m_context, 0, CA_PROP_MEDIA_FILENAME, file.constData(),
        CA_PROP_EVENT_DESCRIPTION, "incoming call", nullptr);
    if (played != CA_SUCCESS)
        KVLog::logSelf(KV_SELF, true, KVLogCondition::always(), "could not play the ring tone %@: %s", path,
            ca_strerror(played));
}
