#pragma once

// A picture announced by a peer, fetched from the peer's picture port: one
// TCP connection that sends the identifier and a zero byte and takes every
// byte until the peer closes. The bytes are taken only when they are the
// picture the identifier names (their SHA-1 digest gives the identifier),
// fit into the size limit and arrive within the time-out; otherwise the
// fetch fails and the connection is cut.

#include "presence/BJLimits.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTimer>

class QTcpSocket;

class BJHashedData : public QObject
{
    Q_OBJECT
public:
    BJHashedData(const QString& fullHash, const QHostAddress& address, quint16 port, const BJLimits& limits,
        QObject* parent = nullptr);
    ~BJHashedData() override;

    const QString& fullHash() const { return m_fullHash; }
    bool isObtained() const { return m_obtained; }
    const QByteArray& foreignData() const { return m_foreignData; }
    void setData(const QByteArray& data);

    // Starts the fetch unless the bytes are held or a fetch runs.
    void obtainData();

Q_SIGNALS:
    void didObtainHashedData(BJHashedData* picture);
    void failedObtainHashedData(BJHashedData* picture, const QString& error);

private:
    void readAvailable();
    void endOfStream();
    void fail(const QString& error);

    QString m_fullHash;
    QHostAddress m_address;
    quint16 m_port;
    BJLimits m_limits;
    QTcpSocket* m_socket = nullptr;
    QByteArray m_receivedData;
    QByteArray m_foreignData;
    QTimer m_timeout;
    bool m_obtained = false;
};
