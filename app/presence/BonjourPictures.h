#pragma once

// The pictures of the local users service: the own picture (PNG bytes and
// its identifier, served to peers), the picture cache, and the fetches of
// the colleagues' pictures, one per identifier and at most a few at once
// (the others wait in line).

#include "presence/BJCache.h"
#include "presence/BJLimits.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

class BJHashedData;

class BonjourPictures : public QObject
{
    Q_OBJECT
public:
    // Own pictures of this size or less count as none.
    static constexpr qsizetype kMinPictureBytes = 200;

    BonjourPictures(const QString& cacheFolder, const BJLimits& limits, QObject* parent = nullptr);
    ~BonjourPictures() override;

    // The own picture's bytes; stores them in the cache under their identifier.
    void setOwnPicture(const QByteArray& bytes);
    const QString& ownHash() const { return m_ownHash; }
    // What a peer gets for an identifier: the own picture, or nothing.
    QByteArray dataForHash(const QString& fullHash) const;

    // Non-empty bytes from the cache, else empty.
    QByteArray cachedPicture(const QString& fullHash);
    void storePicture(const QString& fullHash, const QByteArray& bytes);
    // Fetches the picture from the peer unless it is being fetched already.
    void obtain(const QString& fullHash, const QHostAddress& address, quint16 port);
    bool isObtaining(const QString& fullHash) const;
    int runningFetches() const { return int(m_running.size()); }

    BJCache& cache() { return m_cache; }

Q_SIGNALS:
    void pictureArrived(const QString& fullHash, const QByteArray& bytes);
    // The fetch from this peer failed (it may be had from another one).
    void pictureFailed(const QString& fullHash, const QHostAddress& address, quint16 port);

private:
    struct Waiting
    {
        QString fullHash;
        QHostAddress address;
        quint16 port;
    };
    void startNext();
    void finished(BJHashedData* picture);

    BJCache m_cache;
    BJLimits m_limits;
    QByteArray m_ownPicture;
    QString m_ownHash;
    QHash<QString, BJHashedData*> m_running;
    QList<Waiting> m_waiting;
};
