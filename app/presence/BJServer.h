#pragma once

// The published side of one presence service: the picture port with its DNS-SD
// service, the TXT record on it, the open picture connections, and the
// recorder of the own records (when "TraceBonjour" is on).

#include "presence/BJEnvironment.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

class AvahiConnection;
class AvahiServicePublisher;
class BJConnection;
class BJRecorder;
class BJTcpServer;
class QTcpSocket;

class BJServer : public QObject
{
    Q_OBJECT
public:
    // The picture bytes for a full identifier, empty when there are none.
    using DataSource = std::function<QByteArray(const QString& fullHash)>;

    // serviceWithID:serviceType: null for a missing identifier or when the
    // picture port cannot be opened (logged).
    static std::unique_ptr<BJServer> serviceWithID(
        const QString& id, const QString& type, AvahiConnection* connection, const BJEnvironment& environment);
    ~BJServer() override;

    // The instance name (Avahi's alternative after a name collision).
    QString id() const;
    void setDataSource(DataSource source) { m_dataSource = std::move(source); }
    AvahiServicePublisher* service() const;
    quint16 port() const;
    int connectionCount() const { return int(m_connections.size()); }

    // Publishes the record with "id" added; a record without "name" is ignored.
    void setTxtInfo(const QVariantMap& record);
    const QVariantMap& txtInfo() const { return m_txtInfo; }
    void stop();

Q_SIGNALS:
    // The service took another name after a collision on the network.
    void idChanged(const QString& id);

private:
    BJServer(const QString& id, const QString& type, AvahiConnection* connection, const BJEnvironment& environment);
    bool start(QString* error);
    void acceptConnection(QTcpSocket* socket);
    void publish();

    QString m_id;
    QString m_type;
    BJEnvironment m_environment;
    BJTcpServer* m_tcpServer = nullptr;
    QList<BJConnection*> m_connections;
    QVariantMap m_txtInfo;
    std::unique_ptr<BJRecorder> m_recorder;
    DataSource m_dataSource;
    bool m_refusalReported = false;
};
