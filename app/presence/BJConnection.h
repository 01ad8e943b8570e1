#pragma once

// Serves one accepted picture connection: reads the request (identifier and
// a zero byte), asks the data source for the picture and sends its bytes,
// then closes. A request that is too long, not an identifier, or not
// complete within the time-out gets the connection closed without data.

#include "presence/BJLimits.h"
#include "presence/BJPictureRequest.h"

#include <QObject>
#include <QTimer>

#include <functional>

class BJStreamFeeder;
class QTcpSocket;

class BJConnection : public QObject
{
    Q_OBJECT
public:
    // The picture bytes for an identifier, empty when there are none.
    using DataSource = std::function<QByteArray(const QString& identifier)>;

    // Takes ownership of the socket.
    BJConnection(QTcpSocket* socket, DataSource dataSource, const BJLimits& limits, QObject* parent = nullptr);
    ~BJConnection() override;

    QString peerAddress() const { return m_peerAddress; }

Q_SIGNALS:
    // The connection is closed; the server may delete this object.
    void terminated(BJConnection* connection);

private:
    void readRequest();
    void respond(const QByteArray& data);
    void finish();

    QTcpSocket* m_socket;
    DataSource m_dataSource;
    BJLimits m_limits;
    BJPictureRequest m_request;
    BJStreamFeeder* m_feeder = nullptr;
    QTimer m_timeout;
    QString m_peerAddress;
    bool m_didReceive = false;
    bool m_terminated = false;
};
