#pragma once

#include "orvane-pbx-sim/CommandRunner.h"

#include <QObject>
#include <QTcpServer>

// The control port: every client sends command lines and reads the "ok" or
// "error" answers; each client has its own command queue.
class ControlServer : public QObject
{
    Q_OBJECT
public:
    ControlServer(const CommandRunner::Simulator& simulator, QObject* parent = nullptr);

    bool listen(quint16 port, QString* error);
    quint16 port() const { return m_server.serverPort(); }

Q_SIGNALS:
    void quitRequested();

private:
    void acceptClients();

    CommandRunner::Simulator m_sim;
    QTcpServer m_server;
};
