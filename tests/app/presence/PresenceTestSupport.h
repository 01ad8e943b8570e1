#pragma once

// What the presence tests share: the Avahi daemons the test script starts
// (each host in a network namespace of its own, reached over its own D-Bus
// bus), entering a host's namespace, publishing a record on a host with
// avahi-publish, reading what a host's daemon sees with avahi-browse, and
// listening in another host's namespace.

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QHostAddress>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

class QTcpSocket;

namespace PresenceTest {

struct AvahiHost
{
    QString netns;
    QString bus;
    QString address;
    QString hostName; // without ".local"
    bool isValid() const { return !netns.isEmpty() && !bus.isEmpty(); }
};

// Host 'A' or 'B' from AVAHI_NETNS_X, AVAHI_BUS_X, AVAHI_ADDR_X, AVAHI_HOST_X.
AvahiHost host(char name);
// Moves the calling thread (and the processes and sockets it creates from
// then on) into the host's network namespace; the D-Bus system bus becomes
// the host's.
bool enterHost(const AvahiHost& host);

// A TCP server listening on any address of another host (a socket keeps
// the namespace it was made in); the calling thread returns to `home`.
std::unique_ptr<QTcpServer> listenOnHost(const AvahiHost& other, const AvahiHost& home);

// avahi-publish of one service on a host's daemon; withdrawn when destroyed.
class Published
{
public:
    Published(const AvahiHost& host, const QString& name, const QString& type, quint16 port,
        const QStringList& txt);
    ~Published();
    bool isEstablished() const { return m_established; }
    void withdraw();

private:
    std::unique_ptr<QProcess> m_process;
    bool m_established = false;
};

// One resolved service as avahi-browse -rpt on a host reports it.
struct Browsed
{
    QString name;
    QString address;
    quint16 port = 0;
    QVariantMap txt;
};
QList<Browsed> browse(const AvahiHost& host, const QString& type);

// Puts the test program into host A's namespace before the first test:
//   const auto* const kHostA = ::testing::AddGlobalTestEnvironment(new PresenceTest::EnterHostA);
class EnterHostA : public ::testing::Environment
{
public:
    void SetUp() override;
};

// A picture port in host B (the caller lives in host A) that counts its
// connections and requests and answers each complete request as told.
class PicturePeer
{
public:
    using Answer = std::function<void(QTcpSocket*, const QByteArray& request)>;
    explicit PicturePeer(Answer answer);
    quint16 port() const { return m_server->serverPort(); }
    int connections = 0;
    QList<QByteArray> requests;

private:
    std::unique_ptr<QTcpServer> m_server;
    Answer m_answer;
    QHash<QTcpSocket*, QByteArray> m_requests;
};
// Sends the bytes and closes.
PicturePeer::Answer serving(const QByteArray& bytes);

// A small head-and-shoulders portrait as PNG bytes.
QByteArray portraitPng(QColor background, QColor face);

// A service name unique to this run (services of earlier runs may linger
// for a few seconds in a daemon's cache).
QString uniqueName(const QString& base);

} // namespace PresenceTest
