/*
 * Keeps the local users' pictures: the own picture with its full hash, a disk cache keyed by hash,
 * and the fetches of other users' pictures. obtain queues a fetch unless that hash is already
 * running or waiting. startNext then starts queued fetches until maxConcurrentFetches are running.
 * Each BJHashedData reports success or failure to a lambda that stores the bytes in the cache,
 * removes the fetch and emits pictureArrived or pictureFailed. finished schedules the next
 * startNext through the event loop rather than calling it directly.
 */
#include "presence/BonjourPictures.h"

#include "presence/BJHash.h"
#include "presence/BJHashedData.h"
#include "presence/PresenceTraceKeys.h"

#include "KVFoundation/KVLog.h"
#include "KVFoundation/KVMainThread.h"

BonjourPictures::BonjourPictures(const QString& cacheFolder, const BJLimits& limits, QObject* parent)
    : QObject(parent), m_cache(cacheFolder), m_limits(limits)
{
}

BonjourPictures::~BonjourPictures() = default;

void BonjourPictures::setOwnPicture(const QByteArray& bytes)
{
    // Cleared first, so bytes that are too small or cannot be hashed leave no own picture and no
    // own hash.
    m_ownPicture.clear();
    m_ownHash.clear();
    // Fewer than kMinPictureBytes bytes, including an empty array from a null image, count as no
    // picture.
    if (bytes.size() < kMinPictureBytes)
        return;
    const BJHash hash(bytes, QString());
    if (hash.isEmpty()) {
        KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceBonjour), "no full hash for photo");
        return;
    }
    m_ownPicture = bytes;
    m_ownHash = hash.fullHash();
    m_cache.setData(bytes, m_ownHash);
}

QByteArray BonjourPictures::dataForHash(const QString& fullHash) const
{
    // An empty own hash matches nothing, not even an empty request, so peers get empty bytes when
    // there is no own picture.
    return !m_ownHash.isEmpty() && fullHash == m_ownHash ? m_ownPicture : QByteArray();
}

QByteArray BonjourPictures::cachedPicture(const QString& fullHash)
{
    return m_cache.dataForKey(fullHash);
}

void BonjourPictures::storePicture(const QString& fullHash, const QByteArray& bytes)
{
    if (fullHash.isEmpty()) {
        KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceBonjour), "no full hash!");
        return;
    }
    m_cache.setData(bytes, fullHash);
}

bool BonjourPictures::isObtaining(const QString& fullHash) const
{
    if (m_running.contains(fullHash))
        return true;
    // Waiting fetches are found by a linear scan of the queue; running ones are found by hash
    // lookup.
    return std::any_of(
        m_waiting.cbegin(), m_waiting.cend(), [&](const Waiting& waiting) { return waiting.fullHash == fullHash; });
}

void BonjourPictures::obtain(const QString& fullHash, const QHostAddress& address, quint16 port)
{
    if (fullHash.isEmpty()) {
        KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceBonjour), "no full hash for picture");
        return;
    }
    // Invalid identifiers and hashes already running or queued are dropped without a signal.
    if (!BJHash::isValidIdentifier(fullHash) || isObtaining(fullHash))
        return;
    m_waiting << Waiting { fullHash, address, port };
    startNext();
}

void BonjourPictures::startNext()
{
    // Fills only free slots. With a limit of 2, one running fetch and three waiting, one fetch
    // starts and two stay queued.
    while (!m_waiting.isEmpty() && m_running.size() < m_limits.maxConcurrentFetches) {
        const Waiting next = m_waiting.takeFirst();
        auto* picture = new BJHashedData(next.fullHash, next.address, next.port, m_limits, this);
        m_running.insert(next.fullHash, picture);
        // The picture is cached and its hash and bytes are copied before finished() removes the
        // fetch. The signal comes last, so a listener already sees isObtaining() false for this
        // hash.
        connect(picture, &BJHashedData::didObtainHashedData, this, [this](BJHashedData* done) {
            storePicture(done->fullHash(), done->foreignData());
            const QString hash = done->fullHash();
            const QByteArray bytes = done->foreignData();
            finished(done);
            Q_EMIT pictureArrived(hash, bytes);
        });
        connect(picture, &BJHashedData::failedObtainHashedData, this,
            [this, next](BJHashedData* failed, const QString&) {
                finished(failed);
                Q_EMIT pictureFailed(next.fullHash, next.address, next.port);
            });
        picture->obtainData();
    }
}

void BonjourPictures::finished(BJHashedData* picture)
{
    m_running.remove(picture->fullHash());
    // Deleted later, because this runs inside the fetch's own signal.
    picture->deleteLater();
    // Started from the event loop: a fetch that fails at once must not
    // recurse through the whole line.
    KVMainThread::post(this, [this] { startNext(); });
}
