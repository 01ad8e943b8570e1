#pragma once

#include <QList>
#include <QObject>
#include <QTcpServer>

class QTcpSocket;
class SimPbx;
class SimRequestHandler;

// The PBX's listening port on 127.0.0.1. It can refuse new links (the port is
// closed, connecting fails at once), stall them (the port's accept queue is
// kept full, so that a connecting client waits until it gives up) or accept
// each new link and close it at once (a PBX that has no room for a session).
class SimServer : public QObject
{
    Q_OBJECT
public:
    SimServer(SimPbx* pbx, SimRequestHandler* requests, QObject* parent = nullptr);

    bool listen(quint16 port, QString* error);
    quint16 port() const { return m_port; }

    bool setRefusing(bool refuse, QString* error);
    bool setStalling(bool stall, QString* error);
    void setClosingAtOnce(bool close) { m_closingAtOnce = close; }

private:
    void acceptLinks();
    bool reopen(int backlog, QString* error);
    void releaseFillers();

    SimPbx* m_pbx;
    SimRequestHandler* m_requests;
    QTcpServer m_server;
    quint16 m_port = 0;
    int m_nextSessionId = 1;
    bool m_refusing = false;
    bool m_stalling = false;
    bool m_closingAtOnce = false;
    QList<QTcpSocket*> m_fillers;
};
