#pragma once

// The picture port of the presence service: a TCP server on a port the
// system chooses, published as a DNS-SD service of the given name and type
// once it listens. Accepted connections go to the owner.

#include <QObject>
#include <QString>

class AvahiConnection;
class AvahiServicePublisher;
class QTcpServer;
class QTcpSocket;

class BJTcpServer : public QObject
{
    Q_OBJECT
public:
    BJTcpServer(AvahiConnection* connection, const QString& name, const QString& type, QObject* parent = nullptr);
    ~BJTcpServer() override;

    // Listens (IPv4 and IPv6, any address) and publishes the service; false
    // with the reason when no socket could be bound.
    bool start(QString* error);
    void stop();

    quint16 port() const { return m_port; }
    const QString& name() const { return m_name; }
    const QString& type() const { return m_type; }
    AvahiServicePublisher* service() const { return m_service; }

Q_SIGNALS:
    void didReceiveConnection(QTcpSocket* socket);

private:
    AvahiConnection* m_connection;
    QString m_name;
    QString m_type;
    quint16 m_port = 0;
    QTcpServer* m_server = nullptr;
    AvahiServicePublisher* m_service = nullptr;
};
