#pragma once

// One published DNS-SD service (an Avahi entry group): name, type, port and
// TXT record. It registers whenever the daemon connection is ready, takes
// the alternative name Avahi proposes when another host already uses the
// name, and replaces the TXT record in place on every change.

#include <QByteArrayList>
#include <QObject>
#include <QString>

class AvahiConnection;
struct AvahiEntryGroup;

class AvahiServicePublisher : public QObject
{
    Q_OBJECT
public:
    explicit AvahiServicePublisher(AvahiConnection* connection, QObject* parent = nullptr);
    ~AvahiServicePublisher() override;

    // Starts publishing (now, or once the daemon is ready). The TXT entries
    // are "key=value" byte strings of at most 255 bytes each.
    void publish(const QString& name, const QString& type, quint16 port, const QByteArrayList& txt);
    // Replaces the TXT record; false when the daemon refused it (the
    // previous record then stays on the network).
    bool setTxt(const QByteArrayList& txt, QString* error = nullptr);
    void withdraw();

    // The name in use: the requested one, or Avahi's alternative after a
    // collision.
    const QString& name() const { return m_name; }
    bool isEstablished() const { return m_established; }

Q_SIGNALS:
    void established(const QString& name);
    // A collision made the service take a new name.
    void nameChanged(const QString& name);
    void failed(const QString& error);

private:
    static void groupCallback(AvahiEntryGroup* group, int state, void* userdata);
    void handleGroupState(AvahiEntryGroup* group, int state);
    void registerService();
    void resetGroup();
    void takeAlternativeName();

    AvahiConnection* m_connection;
    AvahiEntryGroup* m_group = nullptr;
    QString m_name;
    QString m_type;
    quint16 m_port = 0;
    QByteArrayList m_txt;
    bool m_wanted = false;
    bool m_established = false;
    // The service is in the group (added and committed).
    bool m_registered = false;
};
